#pragma once
// Splitting of back-log text into display lines.

#include <string>
#include <vector>

// Appends `text` to `log` as lines: "**" ends a line (and is dropped), and a
// line also ends before the character at which its width has reached 52
// (characters count 1 or 2 as displayWidth says). Such a width break never
// splits a word of Latin text: when it would fall between two letters of a
// word (isWordLetter), the line ends at its last space or its last Japanese
// character instead, and a word longer than a whole line is split where it
// reaches the width. The spaces at a width
// break are dropped. Japanese text (kana, kanji, full- and half-width
// forms) breaks before any character. An empty text appends nothing.
void addBackLogText(std::vector<std::string>& log, const std::string& text);
