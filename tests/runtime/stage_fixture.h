#pragma once
// A headless stage for the runtime tests: the stage runner over a document
// given inline, with the debug log in this test process's user-data root.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/game_info.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "tools/stage_runner.h"

class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        debugInfo = new DebugInfo(systemInfo->getBaseDir(), "debug.txt");
    }

    void TearDown() override {
        runner_.reset();
        delete debugInfo;
        debugInfo = nullptr;
        delete systemInfo;
        systemInfo = nullptr;
    }

    // Reads `body` inside <exbulletml> and starts its "top" action.
    void load(const std::string& body, const StageRunner::Options& options = {}) {
        runner_ = std::make_unique<StageRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->loadDocument("<exbulletml>" + body + "</exbulletml>", &error))
            << error;
        ASSERT_TRUE(runner_->start("top", &error)) << error;
    }

#ifdef MAROVIN_DEMO_SCRIPT_DIR
    // Reads the demo's stage_demo.xml from its content folder, with a player
    // fixed at (512, 500), without starting it (in the suites that are given
    // the content folder).
    void loadDemoStage() {
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_demo.xml", &error);
        ASSERT_TRUE(text.has_value()) << error;
        StageRunner::Options options;
        options.player = std::make_pair(512.0f, 500.0f);
        runner_ = std::make_unique<StageRunner>(options);
        ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    }
#endif

    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            runner_->step();
        }
    }

    double global(const char* name) const { return gameInfo->getGlobalVar(name); }

    std::vector<BulletObject*> listed(IntBulletObjectManager& list) const {
        std::vector<BulletObject*> out;
        for (BulletObject* o : list.objects()) {
            if (o != nullptr) {
                out.push_back(o);
            }
        }
        return out;
    }
    std::vector<BulletObject*> bullets() const { return listed(*manager().bulletmgr_); }
    std::vector<BulletObject*> enemies() const { return listed(*manager().enemymgr_); }
    BulletObjectManager& manager() const { return runner_->objects(); }
    BulletObject& top() const { return *runner_->topObject(); }
    ExBulletML_Runtime& topRuntime() const {
        return *static_cast<ExBulletML_Runtime*>(runner_->topObject()->runtime_);
    }

    std::string logText() const {
        std::ifstream in(systemInfo->getBaseDir() + "UserData/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<StageRunner> runner_;
};

// A number as the recording fakes of the command tests print it: the
// stream's default form (6 significant digits).
inline std::string num(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
