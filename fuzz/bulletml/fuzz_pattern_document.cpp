// Any bytes as a pattern or configuration document read by the game's
// handlers, then linked leniently and listed: nothing may crash or hang. A
// value that does not compile takes the fatal stop, which here unwinds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/disassembler.h"
#include "Src/bulletml/xml_handler_bulletml.h"
#include "Src/bulletml/xml_handler_gml.h"
#include "Src/core/fatal.h"
#include "shared/system_info.h"

namespace {

struct FatalSeen {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SystemInfo info;
    static const bool setUp = [] {
        systemInfo = &info;
        setFatalOverride([] { throw FatalSeen{}; });
        return true;
    }();
    (void)setUp;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BoostXMLManager reader(
        nullptr, DocumentHandlerMakers{[] { return std::make_unique<XMLHandler_ii_BulletML>(); },
                                       [] { return std::make_unique<XMLHandler_ii_GML>(); }});
    try {
        reader.parseText(L"fuzz.xml", bytes);
    } catch (const FatalSeen&) {
        return 0;
    }
    if (BulletML_Node_Manager* document = reader.getHandler()->getResult()) {
        document->lenient_ = 1;
        document->resolveReferences();
        (void)disassembleNodeTree(document->root());
    }
    return 0;
}
