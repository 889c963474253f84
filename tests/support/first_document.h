#pragma once
// The first document of a game configuration (init.xml) for the tests that
// make a game folder of their own: the text of its <exefile> element.

#include <string>

namespace test_support {

// Replaces the first document named in `config` with `document`; false
// when the configuration names none.
inline bool setFirstDocument(std::string& config, const std::string& document) {
    const std::string open = "<exefile>";
    const size_t at = config.find(open);
    const size_t end = at == std::string::npos ? at : config.find("</exefile>", at);
    if (end == std::string::npos) {
        return false;
    }
    config.replace(at + open.size(), end - at - open.size(), document);
    return true;
}

}  // namespace test_support
