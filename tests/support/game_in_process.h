#pragma once
// The real game run inside this process, headless (SDL's offscreen video,
// the dummy audio driver), from the built demo game folder, with hooks
// around every drawn frame: for the whole-game tests and benchmarks that
// measure inside the program (heap allocations, frame times). The game's
// globals live once per process: one run per process.
//
// The run plays the configuration's first document without a key pressed,
// online with no server to answer (MAROVIN_SCORE_SERVER, unless set, points
// at a closed port), at the chosen quality, 60 drawn frames per second
// whatever a frame costs (one logic step per drawn frame). On the
// hand-driven clock the run is the same on every machine; on the real
// clock the frame wait is left out, so frames follow each other at once and
// the profiler sections time real work.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "Src/core/manager_gate.h"
#include "Src/game/game_services.h"
#include "platform/os/clock.h"
#include "platform/ui/message_pump.h"
#include "shared/system_info.h"

namespace test_support {

struct GameInProcessOptions {
    std::string gameDir;      // the built game folder (holds Contents/)
    uint32_t frames = 600;    // drawn frames before the game closes itself
    int32_t quality = 3;      // 0 to 3, as the settings dialog sets it
    bool manualClock = true;  // else the real clock without the frame wait
    // The 3-D layer is drawn again every frame, not only when something
    // in it moved.
    bool redraw3DEveryFrame = false;
};

class GameInProcess final : public GameServices {
public:
    explicit GameInProcess(GameInProcessOptions options) : options_(std::move(options)) {}

    // Called before each frame's drawing, and after each presented frame
    // with the number of frames presented so far (1 after the first).
    std::function<void()> beforeRender;
    std::function<void(uint32_t)> afterPresent;

    // Runs the game to its end; answers its exit code. When the game ends
    // with threads still running on its globals the process ends here.
    int run() {
        namespace fs = std::filesystem;
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("MAROVIN_SCORE_SERVER", "127.0.0.1:1", 0);
        std::error_code ignored;
        if (std::getenv("XDG_DATA_HOME") == nullptr) {
            scratch_ = fs::temp_directory_path() /
                       ("marovin_game_in_process_" + std::to_string(::getpid()));
            fs::remove_all(scratch_, ignored);
            ::setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
        }
        const fs::path userData = fs::path(std::getenv("XDG_DATA_HOME")) / "NIVREX" / "UserData";
        fs::create_directories(userData, ignored);
        std::ofstream(userData / "nodialog.txt").put('\n');
        fs::current_path(options_.gameDir);
        platform::ui::setFrameLimit(options_.frames);

        std::unique_ptr<platform::os::ManualClock> clock;
        if (options_.manualClock) {
            clock = std::make_unique<platform::os::ManualClock>(0);
        }
        const int exitCode = runGameProgram(*this);
        clock.reset();
        if (!scratch_.empty()) {
            fs::remove_all(scratch_, ignored);
        }
        if (threadsKeptAlive()) {
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
        return exitCode;
    }

    HRESULT initGame(bool colour16, bool verticalSync) override {
        SystemInfo& info = *systemInfo;
        info.quality_ = options_.quality;
        info.drawBg_ = options_.quality > 0 ? 1 : 0;
        info.force60fps_ = 1;
        info.vsyncMode_ = 0;
        info.dontWaitFrame_ = options_.manualClock ? 0 : 1;
        return GameServices::initGame(colour16, verticalSync);
    }

    void render() override {
        if (options_.redraw3DEveryFrame) {
            markMeshRedrawNeeded();
        }
        if (beforeRender) {
            beforeRender();
        }
        GameServices::render();
    }

    void present() override {
        GameServices::present();
        ++presented_;
        if (afterPresent) {
            afterPresent(presented_);
        }
    }

private:
    GameInProcessOptions options_;
    std::filesystem::path scratch_;
    uint32_t presented_ = 0;
};

}  // namespace test_support
