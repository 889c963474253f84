/*
 * Converts between UTF-8 and wide strings, one code point per wchar_t, and formats doubles. Both
 * decoding directions share decodeOne(): assignWideString() replaces malformed input and goes on,
 * while decodeUtf8() gives up at the first error.
 */
#include "shared/string_conv.h"

#include <charconv>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `pos`; returns the code point and advances `pos`,
// or returns nothing (leaving `pos`) when the sequence is malformed.
std::optional<char32_t> decodeOne(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    const size_t length = utf8SequenceLength(lead);
    // A byte from 0x80 up cannot stand alone, and a sequence cut off by the end of the text must
    // fail before its missing bytes are read.
    if (length == 1 || pos + length > text.size()) {
        return std::nullopt;
    }
    // Keeps the lead's payload bits. For E3 81 82 the mask is 0x0F, leaving 3; the loop then makes
    // 0xC1 and finally 0x3042.
    char32_t cp = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        const unsigned char cont = byte(pos + i);
        if ((cont & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Smallest code point each length may carry, indexed by length. It rejects overlong forms: E0
    // 80 80 decodes to 0, below 0x800.
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    pos += length;
    return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For example, U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::wstring toWideString(std::string_view text) {
    std::wstring wide;
    assignWideString(wide, text);
    return wide;
}

void assignWideString(std::wstring& wide, std::string_view text) {
    wide.clear();
    // Every code point takes at least one byte, so the byte count is enough room.
    wide.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        if (const auto cp = decodeOne(text, pos)) {
            wide.push_back(static_cast<wchar_t>(*cp));
        } else {
            wide.push_back(static_cast<wchar_t>(kReplacement));
            // Skips one byte only, so valid text right after a broken sequence survives: E3 81 41
            // gives two replacements and then "A".
            ++pos;
        }
    }
}

std::string toNarrowString(std::wstring_view text) {
    std::string narrow;
    assignNarrowString(narrow, text);
    return narrow;
}

void assignNarrowString(std::string& narrow, std::wstring_view text) {
    narrow.clear();
    narrow.reserve(text.size());
    for (const wchar_t c : text) {
        appendUtf8(narrow, static_cast<char32_t>(c));
    }
}

std::optional<std::wstring> decodeUtf8(std::string_view text, size_t* errorOffset) {
    std::wstring wide;
    wide.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = decodeOne(text, pos);
        if (!cp) {
            if (errorOffset != nullptr) {
                *errorOffset = pos;
            }
            return std::nullopt;
        }
        wide.push_back(static_cast<wchar_t>(*cp));
    }
    return wide;
}

std::string shortestNumberText(double value) {
    char buffer[32];  // the longest shortest form of a double is 24 characters
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. It adds no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
