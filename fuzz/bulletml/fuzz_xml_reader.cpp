// Any bytes as a document: UTF-8 decoding, the reader, the content handler
// and the handler base must neither crash nor hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/xml_reader.h"

namespace {

class CheckingSink : public XmlEventSink {
public:
    void startElement(std::wstring_view name, const XmlAttributeMap& attributes) override {
        if (name.empty()) __builtin_trap();  // names are never empty
        for (const auto& entry : attributes) {
            if (entry.first.empty()) __builtin_trap();
        }
        ++open;
    }
    void endElement(std::wstring_view name) override {
        if (name.empty()) __builtin_trap();
    }
    void characters(std::wstring_view text) override {
        if (text.empty() || text == L"\r\n") __builtin_trap();
    }
    size_t open = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static BoostXMLManager manager(nullptr);
    manager.parseText(L"fuzz.xml", bytes);
    manager.clearHandler();

    // The reader alone over the bytes widened one to one (no UTF-8 rules).
    std::wstring wide(bytes.begin(), bytes.end());
    CheckingSink sink;
    const XmlParseResult result = parseXml(wide, sink);
    if (result.stopOffset > wide.size()) __builtin_trap();
    return 0;
}
