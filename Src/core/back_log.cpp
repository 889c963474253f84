#include "Src/core/back_log.h"

#include <algorithm>

#include "shared/string_conv.h"

namespace {

constexpr int kLineWidth = 52;

// One character of the text: where its bytes are, and what it counts.
struct Glyph {
    size_t pos = 0;
    size_t length = 0;
    char32_t code = 0;
    int width = 0;
};

Glyph glyphAt(std::string_view text, size_t pos) {
    Glyph glyph;
    glyph.pos = pos;
    glyph.length =
        std::min(utf8SequenceLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        glyph.code = lead;  // ASCII, the common case, without a conversion
    } else {
        const std::wstring wide = toWideString(text.substr(pos, glyph.length));
        glyph.code = wide.empty() ? U'?' : static_cast<char32_t>(wide[0]);
    }
    glyph.width = displayWidth(glyph.code);
    return glyph;
}

}  // namespace

void addBackLogText(std::vector<std::string>& log, std::string_view text, size_t maxLines) {
    // Drops the oldest lines in batches: amortised constant per line.
    const auto keep = [&log, maxLines](size_t limit) {
        if (log.size() > limit) {
            log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(log.size() - maxLines));
        }
    };
    const size_t batch = maxLines > SIZE_MAX / 2 ? SIZE_MAX : 2 * maxLines;
    const auto push = [&log, &keep, batch](std::string_view line) {
        log.emplace_back(line);
        keep(batch);
    };
    // The current line is text[start, pos); `width` counts it. `lastBreak`
    // is the latest position inside it where a width break may fall without
    // splitting a word (0 while there is none).
    size_t start = 0;
    size_t pos = 0;
    int width = 0;
    size_t lastBreak = 0;
    char32_t previous = U' ';

    // Ends the line at `end`, less its trailing spaces, and starts the next
    // one after the spaces that follow `end`.
    const auto breakAt = [&](size_t end) {
        size_t lineEnd = end;
        while (lineEnd > start && text[lineEnd - 1] == ' ') {
            --lineEnd;
        }
        push(text.substr(start, lineEnd - start));
        start = end;
        while (start < text.size() && text[start] == ' ') {
            ++start;
        }
        width = 0;
        lastBreak = 0;
        previous = U' ';
        for (size_t at = start; at < pos;) {
            const Glyph glyph = glyphAt(text, at);
            if (at > start && !(isWordLetter(previous) && isWordLetter(glyph.code))) {
                lastBreak = at;
            }
            width += glyph.width;
            previous = glyph.code;
            at += glyph.length;
        }
        if (pos < start) {
            pos = start;
        }
    };

    while (pos < text.size()) {
        if (text[pos] == '*' && pos + 1 < text.size() && text[pos + 1] == '*') {
            push(text.substr(start, pos - start));
            pos += 2;
            start = pos;
            width = 0;
            lastBreak = 0;
            previous = U' ';
            continue;
        }
        const Glyph glyph = glyphAt(text, pos);
        const bool midWord = isWordLetter(previous) && isWordLetter(glyph.code);
        if (width >= kLineWidth && pos > start) {
            // The line is full: end it here, or at its last break when here
            // would split a word (a word as long as the line is split).
            breakAt(midWord && lastBreak > start ? lastBreak : pos);
            continue;
        }
        if (pos > start && !midWord) {
            lastBreak = pos;
        }
        width += glyph.width;
        previous = glyph.code;
        pos += glyph.length;
    }
    if (start < text.size()) {
        push(text.substr(start));
    }
    keep(maxLines);
}
