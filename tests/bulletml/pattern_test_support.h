#pragma once
// Reads pattern documents in memory for the reader and document tests.

#include <memory>
#include <string>
#include <string_view>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/disassembler.h"
#include "Src/bulletml/xml_handler_bulletml.h"
#include "Src/bulletml/xml_handler_gml.h"

// A loader's reader with the game's two document handlers.
class PatternReader {
public:
    PatternReader()
        : reader_(nullptr,
                  DocumentHandlerMakers{[] { return std::make_unique<XMLHandler_ii_BulletML>(); },
                                        [] { return std::make_unique<XMLHandler_ii_GML>(); }}) {}

    // Reads a pattern-document body, wrapped in <exbulletml>.
    BulletML_Node_Manager& read(std::string_view body) {
        readText("<exbulletml>" + std::string(body) + "</exbulletml>");
        return *document();
    }
    // Reads a whole document of any kind.
    void readText(std::string_view text) { reader_.parseText(L"test.xml", text); }
    BulletML_Node_Manager* document() const { return reader_.getHandler()->getResult(); }
    XMLHandler_ii* handler() const { return reader_.getHandler(); }
    // The listing of the whole tree below the root.
    std::string listing() const { return disassembleNodeTree(document()->root()); }
    void clear() { reader_.clearHandler(); }

private:
    BoostXMLManager reader_;
};

// The listing of a tree written line by line, for readable expectations.
inline std::string lines(std::initializer_list<std::string_view> all) {
    std::string out;
    for (const std::string_view line : all) {
        out += line;
        out += '\n';
    }
    return out;
}
