#include "Src/bulletml/boost_xml_manager.h"

#include <optional>
#include <string>

#include "Src/bulletml/bulletml_node_manager.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

BoostContentHandler::BoostContentHandler(DocumentHandlerMakers makers)
    : makers_(std::move(makers)),
      handler_(make(true)),
      gmlName_(WNameId::intern(L"gml")),
      exbulletmlName_(WNameId::intern(L"exbulletml")) {}

BoostContentHandler::~BoostContentHandler() = default;

std::unique_ptr<XMLHandler_ii> BoostContentHandler::make(bool pattern) const {
    const auto& maker = pattern ? makers_.pattern : makers_.configuration;
    std::unique_ptr<XMLHandler_ii> handler = maker ? maker() : std::make_unique<XMLHandler_ii>();
    handler->setDocumentName(documentName_);
    return handler;
}

void BoostContentHandler::setDocumentName(std::wstring_view name) {
    documentName_ = name;
    handler_->setDocumentName(name);
}

void BoostContentHandler::startElement(std::wstring_view name,
                                       const XmlAttributeMap& attributes) {
    const WNameId handle = WNameId::intern(name);
    if (handle == gmlName_ && isPatternHandler_) {
        handler_.reset();
        handler_ = make(false);
        isPatternHandler_ = false;
    } else if (handle == exbulletmlName_ && !isPatternHandler_) {
        handler_.reset();
        handler_ = make(true);
        isPatternHandler_ = true;
    }
    for (const auto& [attributeName, value] : attributes) {
        handler_->addAttribute(attributeName.text(), value);
    }
    handler_->setPosition(position);
    const ReadingScope reading(handler_.get());
    handler_->startElement(name);
}

void BoostContentHandler::repeatedAttribute(std::wstring_view element, std::wstring_view attribute) {
    handler_->setPosition(position);
    writeDebugProblem("attribute " + toNarrowString(attribute) + " is given twice on <" +
                      toNarrowString(element) + "> at " + handler_->location() +
                      "; the last value is used");
}

void BoostContentHandler::endElement(std::wstring_view name) {
    handler_->setPosition(position);
    const ReadingScope reading(handler_.get());
    handler_->endElement(name);
}

void BoostContentHandler::characters(std::wstring_view text) {
    handler_->setPosition(position);
    const ReadingScope reading(handler_.get());
    handler_->characters(text);
}

BoostXMLManager::BoostXMLManager(DocumentTextSource source, DocumentHandlerMakers makers)
    : source_(std::move(source)),
      contentHandler_(std::make_unique<BoostContentHandler>(std::move(makers))) {}

BoostXMLManager::~BoostXMLManager() = default;

HRESULT BoostXMLManager::parse(std::wstring_view name, bool /*background*/) {
    const std::string* bytes = source_ ? source_(name) : nullptr;
    if (bytes == nullptr) {
        writeDebugLine(failureLine(__FILE__, __LINE__));
        writeDebugHResult(E_FAIL);
        // The reason last, so that the fatal path that follows names it.
        lastError_ = "XML document " + toNarrowString(name) + ": the text cannot be read";
        writeDebugProblem(lastError_);
        return E_FAIL;
    }
    return parseText(name, *bytes);
}

HRESULT BoostXMLManager::parseText(std::wstring_view name, std::string_view utf8) {
    lastError_.clear();
    if (utf8.size() > kMaxDocumentBytes) {
        return failWith("XML document " + toNarrowString(name) + ": " + std::to_string(utf8.size()) +
                        " bytes, more than the limit of " + std::to_string(kMaxDocumentBytes) + " bytes");
    }
    // A UTF-8 byte-order mark says what the text is already: it is skipped
    // (read as a character it would stop the reader at the first byte).
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        utf8.remove_prefix(3);
    }
    size_t badOffset = 0;
    const std::optional<std::wstring> text = decodeUtf8(utf8, &badOffset);
    if (!text) {
        return failWith("XML document " + toNarrowString(name) + ": not UTF-8 text at byte offset " +
                        std::to_string(badOffset));
    }
    contentHandler_->setDocumentName(name);
    const XmlParseResult result = parseXml(*text, *contentHandler_);
    if (!result.refused.empty()) {
        const TextPosition at = textPositionOf(*text, result.stopOffset);
        return failWith("XML document " + toNarrowString(name) + ": " + result.refused + " at line " +
                        std::to_string(at.line) + ", column " + std::to_string(at.column));
    }
    if (XMLHandler_ii* handler = getHandler()) {
        if (BulletML_Node_Manager* document = handler->getResult();
            document != nullptr && document->name_.empty()) {
            document->name_ = toNarrowString(name);
        }
    }
    if (result.endedInsideElement) {
        // Everything was read; only end tags were missing at the end.
        const TextPosition at = textPositionOf(*text, result.stopOffset);
        writeDebugProblem("XML document " + toNarrowString(name) + ": the text ends at line " +
                          std::to_string(at.line) + ", column " + std::to_string(at.column) +
                          " inside <" + toNarrowString(result.openElement) +
                          ">: its end tag is missing");
    } else if (!result.complete) {
        // What was read before the break stays in the document; the author
        // still gets to know where reading stopped.
        const TextPosition at = textPositionOf(*text, result.stopOffset);
        writeDebugProblem("XML document " + toNarrowString(name) + ": reading stopped at line " +
                       std::to_string(at.line) + ", column " + std::to_string(at.column) +
                       "; the rest is ignored");
    }
    return S_OK;
}

HRESULT BoostXMLManager::failWith(std::string line) {
    // The failure report in the log only: authors get the reason alone on
    // standard error, not this source line. The reason last, so that the
    // fatal path that follows names it.
    writeDebugLine(failureLine(__FILE__, __LINE__));
    writeDebugHResult(E_FAIL);
    writeDebugProblem(line);
    lastError_ = std::move(line);
    return E_FAIL;
}

void BoostXMLManager::clearHandler() {
    if (contentHandler_ && contentHandler_->getHandler() != nullptr) {
        contentHandler_->getHandler()->clear();
    }
}
