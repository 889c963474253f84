#pragma once
// The word vocabularies of the `system` and `network` commands.
//
// Each command's text is one word; the word is looked up in its command's
// table (cmd_system.cpp, cmd_network.cpp) by exact, case-sensitive equality
// and the first equal entry acts. A word in no table does nothing. The lists
// below give the table words in matching order, for tools and tests.
//
// Main thread only.

#include <string_view>
#include <vector>

std::vector<std::string_view> systemCommandWords();
std::vector<std::string_view> networkCommandWords();
