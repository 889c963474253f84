#pragma once
// Splitting of back-log text into display lines.

#include <string>
#include <vector>

// Appends `text` to `log` as lines: "**" ends a line (and is dropped), and a
// line also ends before the character at which its width has reached 52
// (characters count 1 or 2 as displayWidth says). An empty text appends
// nothing.
void addBackLogText(std::vector<std::string>& log, const std::string& text);
