#pragma once
// Splitting of back-log text into display lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lines the script back log keeps: a message history of hundreds of pages.
// Past it the oldest lines go.
inline constexpr size_t kBackLogLineCap = 10000;

// Appends `text` to `log` as lines: "**" ends a line (and is dropped), and a
// line also ends before the character at which its width has reached 52
// (characters count 1 or 2 as displayWidth says). Such a width break never
// splits a word of Latin text: when it would fall between two letters of a
// word (isWordLetter), the line ends at its last space or its last Japanese
// character instead, and a word longer than a whole line is split where it
// reaches the width. The spaces at a width
// break are dropped. Japanese text (kana, kanji, full- and half-width
// forms) breaks before any character. An empty text appends nothing.
// When the log holds more than `maxLines` lines, the oldest are dropped
// (also while one long text is cut, so a huge text never holds more than
// twice that many).
void addBackLogText(std::vector<std::string>& log, std::string_view text, size_t maxLines = SIZE_MAX);
