#pragma once
// A script manager over a scratch game folder: scripts are written into the
// pack "xtal\ver1.00" under their entry names, the manager is started and
// the engine's functions registered, and standard output can be read back.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/script/script_functions.h"
#include "Src/script/xtal_manager.h"
#include "tests/core/archive_test_support.h"

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        createArchiveManager();
        xtalManager = new XtalManager();
        xtalManager->initialize();
        script::registerScriptFunctions();
        lastScriptErrorText.clear();
    }
    void TearDown() override {
        if (capturing_) {
            ::testing::internal::GetCapturedStdout();
        }
        delete xtalManager;
        xtalManager = nullptr;
        destroyArchiveManager();
    }

    XtalManager& manager() { return *xtalManager; }
    platform::script::Runtime& runtime() { return xtalManager->runtime(); }

    // Writes the scripts (name -> text) into the pack, replacing it.
    void pack(const std::vector<std::pair<std::string, std::string>>& scripts) {
        const std::string pack = "xtal\\ver1.00";
        const std::string folder = archive::packFolder(pack);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : scripts) {
            archive_test::writeBytes(folder + "/" + name + "o", archive_test::bytesOf(text));
        }
        std::string error;
        ASSERT_EQ(archive::packFolder(folder, folder, archive::PackMode::Scrambled, &error), S_OK) << error;
        if (archiveManager != nullptr) {
            archiveManager->forgetPack(pack);
        }
    }

    // Runs Lua text at top level under a chunk name.
    void run(const std::string& text, const std::string& name = "test") { manager().loadText(name, text); }

    // The global's value as a number (nil: NaN).
    double number(const std::string& global) {
        platform::script::ScriptRef value = runtime().global(global);
        const std::string text = runtime().text(value);
        return value.empty() ? std::nan("") : std::stod(text);
    }
    std::string text(const std::string& global) { return runtime().text(runtime().global(global)); }

    void captureOutput() {
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    std::string output() {
        capturing_ = false;
        return ::testing::internal::GetCapturedStdout();
    }

    archive_test::ArchiveFolder folder_;

private:
    bool capturing_ = false;
};
