#pragma once
// A stage of scripted objects: every object's exec hook calls three engine
// functions (SetSpeed, ChangeDirectionAim, AddLocalVar) each frame. Shared
// by the steady-frame allocation test and bench_script_objects.
//
// Needs the process's SystemInfo and DebugInfo (the runner logs). Main
// thread only; one scene at a time.

#include <memory>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/script/xtal_manager.h"
#include "tools/stage_runner.h"

class ScriptedObjectsScene {
public:
    static constexpr const char* kScript = R"(
function mover(i)
  return function()
    SetSpeed(1 + i % 3)
    ChangeDirectionAim(i % 90, 30)
    AddLocalVar('age', 1)
  end
end
-- n objects on a grid in the middle of the screen.
function populate(n)
  for i = 1, n do
    CreateBulletObject(212 + (i % 50) * 12, 88 + (i // 50) * 10, 'mover', i)
  end
end
)";

    ScriptedObjectsScene() {
        runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
        std::string error;
        runner_->loadDocument("<exbulletml><action label=\"top\"><wait>-1</wait></action></exbulletml>", &error);
        runner_->start("top", &error);
        runner_->loadScripts({{"objects.lua", kScript}});
    }

    // Creates n scripted objects from the top object.
    void populate(int n) { run("populate(" + std::to_string(n) + ")"); }
    // Runs Lua at top level with the top object current.
    void run(const std::string& code) {
        runner_->objects().current_ = runner_->topObject();
        xtalManager->loadText("scene", code);
    }
    void step() { runner_->step(); }
    StageRunner& runner() { return *runner_; }
    int objectCount() { return runner_->objects().plainobjectmgr_->count(); }

private:
    std::unique_ptr<StageRunner> runner_;
};
