// The demo's scripts share one global namespace: a global that two of them
// define is a fault that shows only when both are loaded (the one loaded
// last replaces the other for every caller). Each global function or value
// that a script defines at the top level is defined by one script only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Top-level definitions: "function Name(" and "Name = ..." at the start of
// a line (locals and nested definitions are indented or say "local").
std::map<std::string, int> globalsDefinedIn(const fs::path& file) {
    static const std::regex kFunction(R"(^function ([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    static const std::regex kValue(R"(^([A-Za-z_][A-Za-z0-9_]*)\s*=[^=])");
    std::map<std::string, int> names;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, kFunction) || std::regex_search(line, m, kValue)) {
            names.emplace(m[1].str(), number);
        }
    }
    return names;
}

TEST(DemoScripts, NoTwoScriptsDefineTheSameGlobal) {
    const fs::path folder = fs::path(MAROVIN_SOURCE_DIR) / "content" / "xtal" / "ver1.00";
    std::map<std::string, std::string> firstDefinition;
    int scripts = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".lua") {
            continue;
        }
        ++scripts;
        for (const auto& [name, line] : globalsDefinedIn(entry.path())) {
            const std::string where = entry.path().filename().string() + ":" + std::to_string(line);
            const auto [at, fresh] = firstDefinition.emplace(name, where);
            EXPECT_TRUE(fresh) << name << " is defined in " << at->second << " and in " << where;
        }
    }
    EXPECT_GE(scripts, 2);
}

}  // namespace
