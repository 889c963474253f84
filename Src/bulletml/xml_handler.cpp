#include "Src/bulletml/xml_handler.h"

#include "shared/string_conv.h"

namespace {

constexpr wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

thread_local const XMLHandler_ii* readingHandler = nullptr;

}  // namespace

std::string documentLocation(std::string_view document, size_t line, size_t column) {
    return (document.empty() ? std::string("(unnamed)") : std::string(document)) + ", line " +
           std::to_string(line) + ", column " + std::to_string(column);
}

std::string XMLHandler_ii::location() const {
    return documentLocation(toNarrowString(documentName_), position_.line, position_.column);
}

std::string readingLocation() { return readingHandler != nullptr ? readingHandler->location() : std::string(); }

ReadingScope::ReadingScope(const XMLHandler_ii* handler) : previous_(readingHandler) { readingHandler = handler; }

ReadingScope::~ReadingScope() { readingHandler = previous_; }

std::wstring lowerElementName(std::wstring_view name) {
    std::wstring lower(name);
    for (wchar_t& c : lower) {
        c = asciiLower(c);
    }
    return lower;
}

void XMLHandler_ii::startElement(std::wstring_view name) {
    elementName_ = lowerElementName(name);
    elementHandle_ = WNameId::intern(elementName_);
}

void XMLHandler_ii::endElement(std::wstring_view) { clearAttributes(); }

void XMLHandler_ii::addAttribute(std::wstring_view name, std::wstring_view value) {
    attributes_[WNameId::intern(name)] = std::wstring(value);
}

const std::wstring& XMLHandler_ii::getAttribute(std::wstring_view name) const {
    if (attributes_.empty()) {
        return emptyValue_;
    }
    const auto it = attributes_.find(WNameId::intern(name));
    return it != attributes_.end() ? it->second : emptyValue_;
}

void XMLHandler_ii::clearAttributes() { attributes_.clear(); }

void XMLHandler_ii::characters(std::wstring_view) {}

bool XMLHandler_ii::isSection(WNameId lowerName) const { return elementHandle_ == lowerName; }

bool XMLHandler_ii::isElement(std::wstring_view name) const {
    return equalsNoCaseW(name, elementName_);
}

bool XMLHandler_ii::equalsNoCaseW(std::wstring_view a, std::wstring_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    const std::string narrowA = toNarrowString(a);
    const std::string narrowB = toNarrowString(b);
    return equalsNoCase(narrowA.c_str(), narrowB.c_str());
}

bool XMLHandler_ii::equalsNoCaseA(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

bool XMLHandler_ii::equalsNoCase(const char* a, const char* b) const {
    bool bEnded = false;
    for (; *a != '\0'; ++a) {
        const char cb = bEnded ? '\0' : *b;
        if (cb == '\0') {
            bEnded = true;
        } else {
            ++b;
        }
        if (*a != cb && asciiUpper(*a) != asciiUpper(cb)) {
            return false;
        }
    }
    return true;
}

bool XMLHandler_ii::isBlankText(std::wstring_view text) {
    return text == L" " || text == L"\n" || text == L"\r\n" || text == L"\t";
}
