/*
 * Reads a wide-character document in one forward pass and reports its tags and text runs to an
 * XmlEventSink. parseXml cuts the text at the first NUL and runs a fresh Reader over the rest;
 * run() takes the prologue, then calls element() until it fails or the text ends. The methods
 * share the cursor pos_, and two kinds of stop are kept apart: fail() notes the furthest place
 * where the grammar broke, refuse() notes a limit passed or a wrong end tag. Names and text reach
 * the sink as views into the caller's text, so a sink that keeps them depends on that text staying
 * alive.
 */
#include "Src/bulletml/xml_reader.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A name of the text for a message (names are ASCII by the grammar).
std::string narrow(std::wstring_view name) {
    std::string out;
    out.reserve(name.size());
    for (const wchar_t c : name) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Element names are told apart without regard to ASCII case, as the
// documents' vocabulary does.
bool sameNameNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Only A to Z are folded; other characters have to match exactly.
    const auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// A fixed set of six characters, so the answer does not depend on the locale as iswspace would. A
// no-break or ideographic space is ordinary text here.
constexpr bool isWs(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}
constexpr bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
constexpr bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
constexpr bool isNameStart(wchar_t c) { return isLetter(c) || c == L'_'; }
constexpr bool isNameChar(wchar_t c) { return isNameStart(c) || isDigit(c); }

// One parse of one text. Nothing resets the cursor, the break point or the open names, so a second
// run() would go on from the state the first one left.
class Reader {
public:
    Reader(std::wstring_view text, XmlEventSink& sink) : s_(text), sink_(sink) {}

    XmlParseResult run() {
        // The prologue loops skip no white space between two items of the same kind. A second "<?"
        // after a line feed is therefore not taken here, and tag() later breaks at its '?'.
        while (pi()) {
        }
        skipWs();
        while (doctype()) {
        }
        while (comment()) {
        }
        skipWs();
        // element() accepts no leading white space. With "<a/> <b/>" the loop ends at the space,
        // offset 4; the skipping below moves on to 5, and the text is reported as incomplete
        // there.
        while (pos_ < s_.size()) {
            const size_t before = pos_;
            if (!element()) {
                pos_ = before;  // the failed iteration of element* consumes nothing
                break;
            }
        }
        // Tested before completeness: pos_ may have been put back to the start of the element by
        // now, and only refusedAt_ still knows the place of the refusal.
        if (!refused_.empty()) {
            XmlParseResult result;
            result.stopOffset = refusedAt_;
            result.refused = refused_;
            return result;
        }
        skipWs();
        while (comment()) {
        }
        skipWs();
        XmlParseResult result;
        result.complete = pos_ == s_.size();
        // pos_ is back at the start of the failed element, so the furthest break is the more
        // useful place. For "<a>hi" pos_ is 0 and breakAt_ is 5, and 5 is reported.
        result.stopOffset = result.complete ? pos_ : (breakAt_ > pos_ ? breakAt_ : pos_);
        if (!result.complete && breakAt_ == s_.size() && endedInside_) {
            result.endedInsideElement = true;
            // Copied, because the result may outlive the text that the view points into.
            result.openElement = std::wstring(openAtEnd_);
        }
        return result;
    }

private:
    // `at` must not be past the end of the text, or substr throws. Exactly at the end it yields an
    // empty view, which equals none of the literals used here.
    bool startsWith(size_t at, std::wstring_view literal) const {
        return s_.substr(at, literal.size()) == literal;
    }

    // Stops the reading for good: nothing after `at` is delivered.
    void refuse(size_t at, std::string why) {
        // The first refusal stands; its reason and place are not overwritten by another.
        if (refused_.empty()) {
            refused_ = std::move(why);
            refusedAt_ = at;
        }
    }

    // The sink's position of the event at `offset`. Events come in text
    // order, so the count goes on from the last event's.
    void locate(size_t offset) {
        // Counting on from the last event keeps the whole parse linear in the length of the text;
        // only an offset that lies further back starts again from the top. A carriage return takes
        // up a column like other characters.
        if (offset < locatedAt_) {
            locatedAt_ = 0;
            located_ = TextPosition{};
        }
        for (; locatedAt_ < offset && locatedAt_ < s_.size(); ++locatedAt_) {
            if (s_[locatedAt_] == L'\n') {
                ++located_.line;
                located_.column = 1;
            } else {
                ++located_.column;
            }
        }
        sink_.position = located_;
    }

    // Keeps the furthest break of the parse, and returns false so that callers can fail and return
    // in one statement.
    bool fail(size_t at) {
        if (at > breakAt_) {
            breakAt_ = at;
        }
        return false;
    }

    void skipWs() {
        while (pos_ < s_.size() && isWs(s_[pos_])) {
            ++pos_;
        }
    }

    // "<?" [^>]* ">"
    bool pi() { return delimited(L"<?"); }
    // "<!DOCTYPE" [^>]* ">"
    bool doctype() { return delimited(L"<!DOCTYPE"); }

    bool delimited(std::wstring_view opener) {
        if (!startsWith(pos_, opener)) {
            return false;
        }
        // The first '>' ends the item, even inside quotes or brackets, so a doctype with an
        // internal subset ends at the first '>' within it.
        const size_t close = s_.find(L'>', pos_ + opener.size());
        if (close == std::wstring_view::npos) {
            return fail(pos_);
        }
        pos_ = close + 1;
        return true;
    }

    // "<!-" ... "->"
    bool comment() {
        if (!startsWith(pos_, L"<!-")) {
            return false;
        }
        // The search starts behind the three opening characters, so they cannot serve as part of
        // the closing mark: "<!-->" is a whole comment, while "<!->" is still open.
        const size_t close = s_.find(L"->", pos_ + 3);
        if (close == std::wstring_view::npos) {
            return fail(pos_);
        }
        pos_ = close + 2;
        return true;
    }

    // Name at `at`; its end, or `at` when there is none.
    size_t nameEnd(size_t at) const {
        if (at >= s_.size() || !isNameStart(s_[at])) {
            return at;
        }
        size_t end = at + 1;
        while (end < s_.size() && isNameChar(s_[end])) {
            ++end;
        }
        return end;
    }

    // Name ws* "=" ws* '"' [^"]* '"' at `at`; the end, or npos.
    size_t attribute(size_t at) {
        const size_t nameStop = nameEnd(at);
        if (nameStop == at) {
            return std::wstring_view::npos;
        }
        size_t p = nameStop;
        while (p < s_.size() && isWs(s_[p])) {
            ++p;
        }
        if (p >= s_.size() || s_[p] != L'=') {
            return std::wstring_view::npos;
        }
        ++p;
        while (p < s_.size() && isWs(s_[p])) {
            ++p;
        }
        if (p >= s_.size() || s_[p] != L'"') {
            return std::wstring_view::npos;
        }
        const size_t close = s_.find(L'"', p + 1);
        if (close == std::wstring_view::npos) {
            return std::wstring_view::npos;
        }
        // For "abc" in quotes close - p - 1 is 3; a value of exactly kMaxXmlValueChars still
        // passes. The npos leaves tag() standing at the white space before this attribute, so the
        // tag fails and delivers no event.
        if (close - p - 1 > kMaxXmlValueChars) {
            refuse(p + 1, "an attribute value is longer than the limit of " +
                              std::to_string(kMaxXmlValueChars) + " characters");
            return std::wstring_view::npos;
        }
        attributes_.emplace_back(s_.substr(at, nameStop - at), s_.substr(p + 1, close - p - 1));
        return close + 1;
    }

    enum class Tag { Failed, Start, Empty };

    // "<" Name (S Attribute)* (">" | "/>"), delivering its events.
    Tag tag() {
        const size_t tagStart = pos_;
        const size_t nameStart = pos_ + 1;
        const size_t nameStop = nameEnd(nameStart);
        if (nameStop == nameStart) {
            fail(nameStart);
            return Tag::Failed;
        }
        // Attributes are gathered first and handed over only after the closing mark has been
        // found, so a tag that breaks halfway delivers nothing.
        attributes_.clear();
        size_t p = nameStop;
        for (;;) {
            size_t q = p;
            while (q < s_.size() && isWs(s_[q])) {
                ++q;
            }
            // Without white space no further attribute can begin, as at the c of <a b="1"c="2">.
            if (q == p) {
                break;
            }
            const size_t end = attribute(q);
            // p still stands before the white space that was skipped. "<a >" therefore fails at
            // the space, since the grammar allows none before the closing mark.
            if (end == std::wstring_view::npos) {
                break;
            }
            p = end;
        }
        Tag kind;
        if (startsWith(p, L"/>")) {
            kind = Tag::Empty;
            pos_ = p + 2;
        } else if (startsWith(p, L">")) {
            kind = Tag::Start;
            pos_ = p + 1;
        } else {
            fail(p);
            return Tag::Failed;
        }
        const std::wstring_view name = s_.substr(nameStart, nameStop - nameStart);
        // open_ holds the elements around this one. With 256 of them open this would be the 257th,
        // and an empty tag is counted like a start tag.
        if (open_.size() >= kMaxXmlDepth) {
            refuse(tagStart, "<" + narrow(name) + "> nests deeper than the limit of " +
                                 std::to_string(kMaxXmlDepth) + " elements");
            return Tag::Failed;
        }
        // The map is reused by the next tag, so a sink has to copy the attributes it wants to
        // keep.
        map_.clear();
        textDelivered_ = false;
        locate(tagStart);
        for (const auto& [attrName, value] : attributes_) {
            // `second` is false when the name was already in the map; the later value has replaced
            // the earlier one by then. The position is set above, so this report carries it too.
            if (!map_.insert_or_assign(WNameId::intern(attrName), std::wstring(value)).second) {
                sink_.repeatedAttribute(name, attrName);
            }
        }
        sink_.startElement(name, map_);
        if (kind == Tag::Empty) {
            sink_.endElement(name);
        } else {
            open_.push_back(name);
        }
        return kind;
    }

    // "</" Name ">"
    bool endTag() {
        const size_t nameStart = pos_ + 2;
        const size_t nameStop = nameEnd(nameStart);
        if (nameStop == nameStart) {
            return fail(nameStart);
        }
        if (!startsWith(nameStop, L">")) {
            return fail(nameStop);
        }
        const std::wstring_view name = s_.substr(nameStart, nameStop - nameStart);
        if (!open_.empty() && !sameNameNoCase(name, open_.back())) {
            refuse(pos_, "end tag </" + narrow(name) + "> where </" + narrow(open_.back()) +
                             "> was expected");
            return false;
        }
        locate(pos_);
        pos_ = nameStop + 1;
        if (!open_.empty()) {
            open_.pop_back();
        }
        // The sink gets the name as the end tag spells it, which may differ in case from the start
        // event's.
        sink_.endElement(name);
        return true;
    }

    void text() {
        const size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != L'<') {
            ++pos_;
        }
        const std::wstring_view run = s_.substr(start, pos_ - start);
        // Checked before the filter below, so an overlong run refuses the text even where it would
        // not have been delivered.
        if (run.size() > kMaxXmlValueChars) {
            refuse(start, "a text run is longer than the limit of " + std::to_string(kMaxXmlValueChars) +
                              " characters");
            return;
        }
        // Only a tag clears textDelivered_, an end tag does not: in "<a><b>x</b>y</a>" x is
        // delivered and y is dropped. A CR LF run leaves the flag alone, so text after a following
        // comment still gets through.
        if (textDelivered_ || run.empty() || run == L"\r\n") {
            return;
        }
        textDelivered_ = true;
        locate(start);
        sink_.characters(run);
    }

    // One element of element* (a comment counts), read without recursion:
    // `depth` counts the start tags still waiting for their end tag.
    bool element() {
        size_t depth = 0;
        for (;;) {
            // "</" and "<!-" are tried before the plain '<', because tag() expects a name there
            // and would fail on both. At depth 0 an end tag does fall through to tag() and fails
            // at its '/'.
            if (depth > 0 && startsWith(pos_, L"</")) {
                if (!endTag()) {
                    return false;
                }
                if (--depth == 0) {
                    return true;
                }
                continue;
            }
            if (startsWith(pos_, L"<!-")) {
                if (!comment()) {
                    return false;
                }
                if (depth == 0) {
                    return true;
                }
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == L'<') {
                const Tag kind = tag();
                if (kind == Tag::Failed) {
                    return false;
                }
                if (kind == Tag::Start) {
                    ++depth;
                } else if (depth == 0) {
                    return true;
                }
                continue;
            }
            // Text outside an element is not part of the language; inside one, only the end of the
            // text leads here.
            if (depth == 0 || pos_ >= s_.size()) {
                if (depth > 0 && !open_.empty()) {
                    // The text ends inside an element.
                    endedInside_ = true;
                    openAtEnd_ = open_.back();
                }
                return fail(pos_);
            }
            text();
            // text() returns nothing, so its refusal has to be picked up here, or the loop would
            // go on delivering events.
            if (!refused_.empty()) {
                return false;
            }
        }
    }

    std::wstring_view s_;
    XmlEventSink& sink_;
    size_t pos_ = 0;
    size_t breakAt_ = 0;
    bool textDelivered_ = false;
    std::string refused_;
    size_t refusedAt_ = 0;
    // The names of the start tags still waiting for their end tag.
    std::vector<std::wstring_view> open_;
    bool endedInside_ = false;
    std::wstring_view openAtEnd_;
    size_t locatedAt_ = 0;
    TextPosition located_;
    std::vector<std::pair<std::wstring_view, std::wstring_view>> attributes_;
    XmlAttributeMap map_;
};

}  // namespace

XmlParseResult parseXml(std::wstring_view text, XmlEventSink& sink) {
    const size_t nul = text.find(L'\0');
    const size_t length = nul == std::wstring_view::npos ? text.size() : nul;
    XmlParseResult result = Reader(text.substr(0, length), sink).run();
    // The Reader saw only the part before the NUL and may call it complete. stopOffset then
    // already equals the NUL's offset, so just the flag is corrected.
    if (result.complete && length != text.size()) {
        result.complete = false;  // a NUL ends the document early
    }
    return result;
}

TextPosition textPositionOf(std::wstring_view text, size_t offset) {
    TextPosition position;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == L'\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}
