#pragma once
// XMLHandler_ii: base of the document handlers that the XML reader feeds.
//
// Calling order per element (the reader guarantees it): addAttribute for each
// attribute of the start tag, then startElement; at most one characters for
// the first text run; the same for child elements; then endElement.
//
// The base keeps the attributes and the lower-cased name of the element being
// read. Attribute names are case-sensitive; element names are compared
// without regard to case. One handler is used by one parse at a time.

#include <map>
#include <string>
#include <string_view>

#include "Src/bulletml/xml_reader.h"
#include "Src/core/name_id.h"

class BulletML_Node_Manager;

class XMLHandler_ii {
public:
    XMLHandler_ii() = default;
    virtual ~XMLHandler_ii() = default;
    XMLHandler_ii(const XMLHandler_ii&) = delete;
    XMLHandler_ii& operator=(const XMLHandler_ii&) = delete;

    // The document built by the handler; null in the base (and for the
    // game-configuration handler).
    virtual BulletML_Node_Manager* getResult() { return nullptr; }

    // Stores the name lower-cased (ASCII letters) and its interned handle.
    virtual void startElement(std::wstring_view name);
    // Forgets the element's attributes; the name is not used by the base.
    virtual void endElement(std::wstring_view name);
    // Interns the name (case kept) and stores the value, replacing an
    // earlier value of the same name.
    virtual void addAttribute(std::wstring_view name, std::wstring_view value);
    // The stored value, or an empty text that lives as long as the handler.
    virtual const std::wstring& getAttribute(std::wstring_view name) const;
    virtual void clearAttributes();
    virtual void characters(std::wstring_view text);

    // Whether the element last started has this (lower-case, interned) name.
    virtual bool isSection(WNameId lowerName) const;
    // Whether the element last started has this name, in any case.
    virtual bool isElement(std::wstring_view name) const;

    // Case-insensitive (ASCII) comparisons; texts of different lengths are
    // never equal. Any length is accepted.
    virtual bool equalsNoCaseW(std::wstring_view a, std::wstring_view b) const;
    virtual bool equalsNoCaseA(std::string_view a, std::string_view b) const;
    // Each position of `a` equals the same position of `b` directly or after
    // toupper; positions of `a` past the end of `b` compare with NUL.
    virtual bool equalsNoCase(const char* a, const char* b) const;

    // Throws away what the handler built; nothing in the base.
    virtual void clear() {}

    // Text the handlers ignore: exactly " ", "\n", "\r\n" or "\t".
    static bool isBlankText(std::wstring_view text);

    const std::wstring& elementName() const { return elementName_; }
    WNameId elementHandle() const { return elementHandle_; }
    const std::map<WNameId, std::wstring>& attributes() const { return attributes_; }

    // The name of the document being read, for messages; empty when unknown.
    void setDocumentName(std::wstring_view name) { documentName_ = name; }
    const std::wstring& documentName() const { return documentName_; }
    // Where the event being handled is (the content handler sets it before
    // each event).
    void setPosition(TextPosition position) { position_ = position; }
    TextPosition position() const { return position_; }
    // "<document>, line L, column C" of the event being handled.
    std::string location() const;

private:
    std::wstring documentName_;
    TextPosition position_;
    std::map<WNameId, std::wstring> attributes_;
    std::wstring elementName_;
    WNameId elementHandle_;
    std::wstring emptyValue_;
};

// "<document>, line L, column C" ("(unnamed)" for an empty name).
std::string documentLocation(std::string_view document, size_t line, size_t column);

// The location of the event that the parse running on this thread is
// handling; empty outside a parse. For messages of code that the handlers
// call (the expression compiler).
std::string readingLocation();

// Marks `handler` as the one this thread delivers events to, for
// readingLocation, until the scope ends.
class ReadingScope {
public:
    explicit ReadingScope(const XMLHandler_ii* handler);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    const XMLHandler_ii* previous_;
};

// ASCII lower-casing of an element name (any length).
std::wstring lowerElementName(std::wstring_view name);
