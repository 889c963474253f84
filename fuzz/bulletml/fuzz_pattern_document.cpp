// Any bytes as a pattern or configuration document read by the game's
// handlers, then linked leniently and listed: nothing may crash or hang,
// however deep the input nests (its mutator builds deep nesting). A
// value that does not compile takes the fatal stop, which here unwinds.
//
// One reader serves every input, as one loader serves every document in the
// game: its pattern handler is cleared before each parse (a reader left on
// the configuration handler is made anew), so an input sees nothing of the
// one before and the set-up is paid once, not per input.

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
#include "fuzz/bulletml/deep_nesting_mutator.h"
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
    // Never destroyed: its nodes go back to pools that static destruction
    // may already have taken down.
    static auto& kept = *new std::unique_ptr<BoostXMLManager>;
    if (kept == nullptr || !kept->getContentHandler()->isPatternHandler()) {
        kept = std::make_unique<BoostXMLManager>(
            nullptr, DocumentHandlerMakers{[] { return std::make_unique<XMLHandler_ii_BulletML>(); },
                                           [] { return std::make_unique<XMLHandler_ii_GML>(); }});
    } else {
        kept->clearHandler();
    }
    BoostXMLManager& reader = *kept;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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

// Deep nesting now and then (fuzz/bulletml/deep_nesting_mutator.h).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return fuzz_support::mutateWithDeepNesting(data, size, maxSize, seed);
}
