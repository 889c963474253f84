#include "Src/core/back_log.h"

#include "shared/string_conv.h"

namespace {
constexpr int kLineWidth = 52;
}  // namespace

void addBackLogText(std::vector<std::string>& log, const std::string& text) {
    size_t start = 0;
    int width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '*' && pos + 1 < text.size() && text[pos + 1] == '*') {
            log.push_back(text.substr(start, pos - start));
            pos += 2;
            start = pos;
            width = 0;
            continue;
        }
        if (width >= kLineWidth) {
            log.push_back(text.substr(start, pos - start));
            start = pos;
            width = 0;
        }
        const size_t length = std::min(utf8SequenceLength(static_cast<unsigned char>(text[pos])),
                                       text.size() - pos);
        const std::wstring wide = toWideString(std::string_view(text).substr(pos, length));
        width += displayWidth(wide.empty() ? U'?' : static_cast<char32_t>(wide[0]));
        pos += length;
    }
    if (start < text.size()) {
        log.push_back(text.substr(start));
    }
}
