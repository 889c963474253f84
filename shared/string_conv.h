#pragma once
// Conversions between narrow (UTF-8) and wide (UTF-32) text, and the display
// width rule that stands in for Shift-JIS byte counts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 to UTF-32. A byte sequence that is not UTF-8 becomes U+FFFD for each
// offending byte; use decodeUtf8 where such input must be rejected.
std::wstring toWideString(std::string_view text);
// The same into `wide` (its old text replaced), which keeps its capacity: a
// caller converting often reuses one buffer.
void assignWideString(std::wstring& wide, std::string_view text);

// UTF-32 to UTF-8. A value that is not a Unicode scalar value becomes U+FFFD.
std::string toNarrowString(std::wstring_view text);
// The same into `narrow` (its old text replaced), which keeps its capacity.
void assignNarrowString(std::string& narrow, std::wstring_view text);

// Strict UTF-8 decoding: the text, or nothing with `errorOffset` set to the
// byte offset of the first malformed sequence (overlong forms, surrogates and
// values above U+10FFFF count as malformed).
std::optional<std::wstring> decodeUtf8(std::string_view text, size_t* errorOffset = nullptr);

// The shortest decimal text that reads back as exactly `value` ("64", "0.5",
// "1e+20", "-0"); the one spelling of numbers in generated names and listings.
std::string shortestNumberText(double value);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Width of one character as the game counts text: 1 for what Shift-JIS writes
// in one byte (ASCII and half-width katakana), 2 for anything else.
constexpr int displayWidth(char32_t c) {
    return (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) ? 1 : 2;
}

// A letter of a word that spaces separate (Latin and the other scripts
// below the CJK blocks): a line breaks between two of them only inside a
// word longer than the whole line. Spaces, control characters, kana, kanji
// and full- and half-width forms (U+2E80 on) allow a break beside them.
constexpr bool isWordLetter(char32_t c) { return c > U' ' && c < 0x2E80; }

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a byte
// that cannot start one, so that walks always advance).
constexpr size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}
