#pragma once
// The engine singletons that the game-wide script functions and the manager
// classes reach, over a scratch game folder: sound on the pull device with
// raw entries, the game state, the object and click managers, the key
// configuration, the role-playing state with its save folder, the magic
// manager, the in-memory database, a Direct3D object without a device, and
// the script manager with every function and class registered.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/core/archive_packer.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/progress/db_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/render/d3d_object.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_binding.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/key_config.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/system_info.h"
#include "tests/sound_input/track_rig.h"

// An object host that says whether a mouse device exists.
class MouseHost final : public ObjectHost {
public:
    bool mouseDeviceExists() const override { return mouse; }
    bool mouse = false;
};

class GameScriptTest : public ::testing::Test {
protected:
    // Entries of the pack "raw" and scripts of the pack "xtal\ver1.00",
    // added by a fixture before SetUp packs them.
    virtual void addContent(sound_test::SoundFolder& folder) {
        folder.addRaw("music.wav.raw", sound_synth::tone(440.0, 1.0, 44100, 2, 6000.0));
        folder.addRaw("mono.wav.raw", sound_test::toneMs(500));
        folder.addRaw("fx.wav.raw", sound_test::toneMs(200));
    }
    std::vector<std::pair<std::string, std::string>> scripts_;

    void SetUp() override {
        setObjectHost(&host_);
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        addContent(rig_.folder());
        rig_.folder().pack();
        packScripts();
        xtalManager = new XtalManager();
        xtalManager->initialize();
        script::registerScriptFunctions();
        script::registerScriptClasses();
        soundObjectManager = new DSoundObjectManager();
        soundObjectManager->applySavedVolume(0, -500);
        soundObjectManager->applySavedVolume(1, -500);
        gameInfo = new GameInfo();
        bulletObjectManager = new BulletObjectManager();
        clickableManager = new ClickableManager();
        keyConfigManager = new KeyConfigManager();
        rpgCharacterInfoManager = new RPGCharacterInfoManager();
        rpgGameInfo = new RPGGameInfo();
        rpgSaveManager = new RPGSaveManager(*rpgCharacterInfoManager, *rpgGameInfo, saveFolder());
        magicManager = new MagicManager(*rpgCharacterInfoManager);
        dbManager = new DBManager();
        ASSERT_TRUE(dbManager->open(":memory:"));
        d3dObject = new D3DObject(adapter_);
    }
    void TearDown() override {
        if (capturing_) {
            ::testing::internal::GetCapturedStdout();
        }
        deleteAll(d3dObject, dbManager, magicManager, rpgSaveManager, keyConfigManager, clickableManager, bulletObjectManager, gameInfo,
                  soundObjectManager);
        delete rpgGameInfo;
        rpgGameInfo = nullptr;
        delete rpgCharacterInfoManager;
        rpgCharacterInfoManager = nullptr;
        delete xtalManager;
        xtalManager = nullptr;
        delete systemInfo;
        systemInfo = nullptr;
        setObjectHost(nullptr);
    }

    template <class... T>
    static void deleteAll(T*&... pointers) {
        ((delete pointers, pointers = nullptr), ...);
    }

    std::string saveFolder() const { return systemInfo->getBaseDir() + "UserData/savedata/"; }

    platform::script::Runtime& runtime() { return xtalManager->runtime(); }
    void run(const std::string& text) { xtalManager->loadText("test", text); }
    double number(const std::string& global) {
        platform::script::ScriptRef value = runtime().global(global);
        return value.empty() ? std::nan("") : std::stod(runtime().text(value));
    }
    std::string text(const std::string& global) { return runtime().text(runtime().global(global)); }

    // One game frame of sound: the clock, the mix, the manager's frame step.
    void soundFrame() {
        rig_.folder().clock().advance(16);
        mix_.resize(706 * 2);
        soundObjectManager->soundManager_->device()->mix(mix_.data(), 706);
        soundObjectManager->update();
        soundObjectManager->sweep();
        ++rig_.frames().frameNumber;
    }
    std::vector<DSoundObject*> sounds() {
        return {soundObjectManager->objects_.begin(), soundObjectManager->objects_.end()};
    }

    void captureOutput() {
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    std::string output() {
        capturing_ = false;
        return ::testing::internal::GetCapturedStdout();
    }

    sound_test::TrackRig rig_;
    MouseHost host_;
    platform::gfx::ScriptedAdapter adapter_;

private:
    void packScripts() {
        const std::string pack = "xtal\\ver1.00";
        const std::string folder = archive::packFolder(pack);
        std::filesystem::create_directories(folder);
        for (const auto& [name, source] : scripts_) {
            archive_test::writeBytes(folder + "/" + name + "o", archive_test::bytesOf(source));
        }
        std::string error;
        ASSERT_EQ(archive::packFolder(folder, folder, archive::PackMode::Scrambled, &error), S_OK) << error;
    }

    std::vector<int16_t> mix_;
    bool capturing_ = false;
};
