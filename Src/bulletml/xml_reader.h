#pragma once
// The XML reader: the small XML subset that every game document is written
// in, turned into start, end and text events.
//
// Language (a PEG: alternatives tried left to right, a failed alternative
// consumes nothing; literals are case-sensitive; ws is one of space, tab,
// line feed, vertical tab, form feed, carriage return):
//
//   document := PI* ws* Doctype* Comment* ws* element* ws* Comment* ws*
//   element  := Comment | EmptyTag | StartTag content* EndTag
//   content  := element | Text
//   StartTag := "<" Name (S Attribute)* ">"
//   EmptyTag := "<" Name (S Attribute)* "/>"
//   EndTag   := "</" Name ">"
//   Attribute:= Name ws* "=" ws* '"' [^"]* '"'
//   Text     := [^<]+
//   Name     := (letter | "_") (letter | digit | "_")*      (ASCII letters, digits)
//   S        := ws+
//   PI       := "<?" [^>]* ">"
//   Comment  := "<!-" any text up to the first "->", then "->"
//   Doctype  := "<!DOCTYPE" [^>]* ">"
//
// Nothing is decoded (entity references reach the handler as written). An
// end tag must name the element it closes (ASCII case aside, as element
// names are compared everywhere): one that does not refuses the text (see
// XmlParseResult::refused), as a value past the limit does. Events
// are never taken back: the reader stops at the first place where the grammar cannot
// go on, everything before it has been delivered, the elements open there get
// no end event, and the rest is ignored. The result tells where it stopped so
// that the caller can tell the author.
//
// Text events: after a start or empty tag, only the first non-empty text run
// is delivered, and a run that is exactly CR LF is never delivered.
//
// Reading keeps all its state on the stack: parses on different threads with
// different sinks do not interfere. The reader itself does not recurse, but
// every later walk over a document's tree may (compiling, linking, listing):
// an element nested deeper than kMaxXmlDepth refuses the text, at that
// element's tag.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "Src/core/name_id.h"

// The attributes of one tag, by interned name; a repeated attribute keeps its
// last value.
using XmlAttributeMap = std::map<WNameId, std::wstring>;

// Line and column (both from 1) of a character offset, for messages.
struct TextPosition {
    size_t line = 1;
    size_t column = 1;
};

class XmlEventSink {
public:
    virtual ~XmlEventSink() = default;
    virtual void startElement(std::wstring_view name, const XmlAttributeMap& attributes) = 0;
    virtual void endElement(std::wstring_view name) = 0;
    virtual void characters(std::wstring_view text) = 0;
    // An attribute given more than once in one tag (its last value is the
    // one delivered), told before the tag's start event.
    virtual void repeatedAttribute(std::wstring_view /*element*/, std::wstring_view /*attribute*/) {}

    // Where the tag (or the text run) of the event being delivered begins;
    // the reader sets it before each event.
    TextPosition position;
};

// The limits of a document: its size in bytes (checked by the loaders before
// the text is decoded) and the length of one attribute value or text run in
// characters (checked by the reader). The game's own documents stay far
// below both; a document beyond them is refused, not read in part.
inline constexpr size_t kMaxDocumentBytes = size_t{32} << 20;
inline constexpr size_t kMaxXmlValueChars = size_t{1} << 20;
// Elements open around one element at most, that one counted (the game's own
// documents nest about ten deep).
inline constexpr size_t kMaxXmlDepth = 256;

struct XmlParseResult {
    // The whole text belonged to the language.
    bool complete = false;
    // Where the reader broke off (characters from the start); the text's
    // length when complete.
    size_t stopOffset = 0;
    // Not complete only because the text ended inside an element: nothing
    // but the end tags (and white space or comments) was missing. The name
    // of the innermost element left open.
    bool endedInsideElement = false;
    std::wstring openElement;
    // Set when the reader refused the text (a value past kMaxXmlValueChars,
    // an element nested deeper than kMaxXmlDepth, an end tag that does not
    // close the open element): why, and what was
    // expected. Everything before `stopOffset` was delivered; the document
    // must not be used.
    std::string refused;
};

// Reads the text up to its end or its first NUL character.
XmlParseResult parseXml(std::wstring_view text, XmlEventSink& sink);

TextPosition textPositionOf(std::wstring_view text, size_t offset);
