#pragma once
// The content handler that routes reader events to a document handler, and
// the document loader's parse entry.
//
// BoostContentHandler keeps one current document handler (owned). It starts
// with a bullet-pattern handler; an element named `gml` (case-sensitive, at
// any depth) switches it to a game-configuration handler and a later
// `exbulletml` element back to a new bullet-pattern handler. The handler
// stays in place from one document to the next.
//
// Thread rule: one content handler belongs to one loader and is used by one
// parse at a time; parses of different loaders may run on different threads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Src/bulletml/xml_handler.h"
#include "Src/bulletml/xml_reader.h"
#include "base/hresult.h"

// Makers of the two document handlers. The document readers install theirs;
// a maker left empty makes a plain XMLHandler_ii, which ignores everything.
struct DocumentHandlerMakers {
    std::function<std::unique_ptr<XMLHandler_ii>()> pattern;        // `exbulletml`
    std::function<std::unique_ptr<XMLHandler_ii>()> configuration;  // `gml`
};

class BoostContentHandler : public XmlEventSink {
public:
    explicit BoostContentHandler(DocumentHandlerMakers makers = {});
    ~BoostContentHandler() override;

    XMLHandler_ii* getHandler() const { return handler_.get(); }
    // 1 while the current handler is the bullet-pattern handler.
    bool isPatternHandler() const { return isPatternHandler_; }

    // Switches the handler by element name (see above), hands it the
    // attributes in map order, then the start of the element.
    void startElement(std::wstring_view name, const XmlAttributeMap& attributes) override;
    void endElement(std::wstring_view name) override;
    void characters(std::wstring_view text) override;
    // One line naming the attribute, the element and where.
    void repeatedAttribute(std::wstring_view element, std::wstring_view attribute) override;

    // The document being read; the current handler and every handler it is
    // switched to get the name for their messages.
    void setDocumentName(std::wstring_view name);

private:
    std::unique_ptr<XMLHandler_ii> make(bool pattern) const;

    std::wstring documentName_;

    DocumentHandlerMakers makers_;
    std::unique_ptr<XMLHandler_ii> handler_;
    bool isPatternHandler_ = true;
    WNameId gmlName_;
    WNameId exbulletmlName_;
};

// Where a loader gets a document's stored bytes (UTF-8) by name; null when it
// cannot be read. The loader owner provides it (the archive reader with its
// text cache).
using DocumentTextSource = std::function<const std::string*(std::wstring_view name)>;

// One document loader's reader: its content handler and the parse entry.
class BoostXMLManager {
public:
    BoostXMLManager(DocumentTextSource source, DocumentHandlerMakers makers = {});
    virtual ~BoostXMLManager();
    BoostXMLManager(const BoostXMLManager&) = delete;
    BoostXMLManager& operator=(const BoostXMLManager&) = delete;

    // Reads the named document into the current handler. S_OK after a parse,
    // whatever the grammar accepted (a document that breaks off is logged
    // once with the position where reading stopped); E_FAIL when the text
    // cannot be read or is not UTF-8 (logged with the document and offset).
    // `background` is the loader owner's business (which loader it called);
    // the events go to this loader's content handler.
    virtual HRESULT parse(std::wstring_view name, bool background);

    // Parses a text already in memory (the same rules; `name` for messages).
    // A text past kMaxDocumentBytes, or with a value past kMaxXmlValueChars,
    // is refused with E_FAIL and a log line naming the limit.
    HRESULT parseText(std::wstring_view name, std::string_view utf8);
    // The log line of the last failed parse (empty after a success).
    const std::string& lastError() const { return lastError_; }

    BoostContentHandler* getContentHandler() const { return contentHandler_.get(); }
    XMLHandler_ii* getHandler() const {
        return contentHandler_ ? contentHandler_->getHandler() : nullptr;
    }
    // Discards what the current handler built.
    void clearHandler();

private:
    HRESULT failWith(std::string line);

    DocumentTextSource source_;
    std::unique_ptr<BoostContentHandler> contentHandler_;
    std::string lastError_;
};
