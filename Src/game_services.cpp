#include "Src/game_services.h"

#include <cstdio>
#include <mutex>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/document_services.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/fatal.h"
#include "Src/core/manager_gate.h"
#include "Src/core/frame_counter.h"
#include "Src/core/object_pool.h"
#include "Src/core/release_order.h"
#include "Src/core/startup.h"
#include "Src/core/shared_data_manager.h"
#include "Src/game/debug_screen.h"
#include "Src/game/game_wiring.h"
#include "Src/game/init_game.h"
#include "Src/game/scene_switch.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/laser_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/objects/selectable_object.h"
#include "Src/progress/db_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/network_manager.h"
#include "Src/progress/online_update.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"
#include "Src/progress/score_data_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/render/water.h"
#include "Src/sprites/bm_effect.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/particle_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/scene_command_link.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "Src/sprites/sprite_pass_view.h"
#include "Src/sprites/text_texture.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_state_lifecycle.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/particle_commands.h"
#include "Src/runtime/sound_commands.h"
#include "Src/runtime/stage_step.h"
#include "Src/runtime/step_state_hash.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_game_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/script_rpg_classes.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/key_config.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/bulletml/document_services.h"
#include "Src/sound_input/dsound_object.h"
#include "Src/sound_input/sound_object_manager.h"
#include "platform/input/input_backend.h"
#include "platform/os/hash_trace.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

// A script still holding the singleton sees no object from here on.
template <class T>
void deleteSingleton(T*& pointer) {
    script::forgetEngineObject(pointer);
    delete pointer;
    pointer = nullptr;
}

// A manager's two steps of a device reset (empty functions remove them).
void setResetPair(ResetStep lost, ResetStep restored, std::function<void()> onLost,
                  std::function<void()> onRestored) {
    if (d3dObject != nullptr) {
        d3dObject->resetHooks_[static_cast<size_t>(lost)] = std::move(onLost);
        d3dObject->resetHooks_[static_cast<size_t>(restored)] = std::move(onRestored);
    }
}

// The mesh manager's shared buffers leave and return with a device reset.
void setMeshResetSteps(bool on) {
    if (on) {
        setResetPair(ResetStep::MeshBuffersRelease, ResetStep::MeshBuffersCreate,
                     [] { meshManager->releaseBuffers(); }, [] { meshManager->createBuffers(); });
    } else {
        setResetPair(ResetStep::MeshBuffersRelease, ResetStep::MeshBuffersCreate, nullptr, nullptr);
    }
}

// The sprite and laser buffers leave and return with a device reset.
void setDeviceResetSteps(bool on) {
    if (d3dObject == nullptr) {
        return;
    }
    auto step = [](ResetStep s) -> std::function<void()>& {
        return d3dObject->resetHooks_[static_cast<size_t>(s)];
    };
    if (!on) {
        for (const ResetStep s : {ResetStep::SpriteBuffersRelease, ResetStep::SpriteBuffersCreate,
                                  ResetStep::LaserBuffersRelease, ResetStep::LaserBuffersCreate}) {
            step(s) = nullptr;
        }
        return;
    }
    step(ResetStep::SpriteBuffersRelease) = [] { spriteManagerManager->releaseBuffers(); };
    step(ResetStep::SpriteBuffersCreate) = [] { spriteManagerManager->createBuffers(); };
    step(ResetStep::LaserBuffersRelease) = [] {
        if (laserSpriteManagerManager != nullptr) {
            laserSpriteManagerManager->releaseBuffers();
        }
    };
    step(ResetStep::LaserBuffersCreate) = [] {
        if (laserSpriteManagerManager != nullptr) {
            laserSpriteManagerManager->createBuffers();
        }
    };
}


// Makes a manager that a frame pass draws and whose device buffers leave
// and return around a device reset, or undoes all of that.
template <class T, class View>
void installPassManager(bool on, T*& manager, View*& view, ResetStep lost, ResetStep restored,
                        std::function<void()> onLost, std::function<void()> onRestored) {
    if (on) {
        manager = new T();
        view = manager;
        setResetPair(lost, restored, std::move(onLost), std::move(onRestored));
        return;
    }
    setResetPair(lost, restored, nullptr, nullptr);
    view = nullptr;
    deleteSingleton(manager);
}

// The screen particles, also the particle commands' target.
void installParticleManager(bool on) {
    installPassManager(
        on, particleManager, framePasses.particles, ResetStep::ParticleBuffersRelease,
        ResetStep::ParticleBuffersCreate, [] { particleManager->releaseBuffers(); },
        [] { particleManager->createBuffers(); });
    setParticleCommandTarget(particleManager);
}

// The water surfaces.
void installWaterManager(bool on) {
    installPassManager(on, waterManager, framePasses.water, ResetStep::WaterLost,
                       ResetStep::WaterReset, [] { waterManager->onLostDevice(); },
                       [] { waterManager->onResetDevice(); });
}

// Makes the particle-effect manager on the device and hooks it into the
// frame passes and the device reset (effects let go of the device first and
// come back last), or undoes that: all effects destroyed, the manager's
// reference released.
void installEffectManager(bool on) {
    if (on) {
        bmManager = new BMManager(d3dDevice);
        framePasses.effects = &bmPassView();
        setResetPair(ResetStep::EffectMiddlewareLost, ResetStep::EffectMiddlewareRestore,
                     [] { bmManager->onDeviceLost(); }, [] { bmManager->onDeviceRestored(); });
        return;
    }
    if (bmManager == nullptr) {
        return;
    }
    setResetPair(ResetStep::EffectMiddlewareLost, ResetStep::EffectMiddlewareRestore, nullptr,
                 nullptr);
    framePasses.effects = nullptr;
    bmManager->destroyAllEffects();
    std::exchange(bmManager, nullptr)->release();
}

// Guards soundObjectManager's existence for the archive worker: a worker
// load runs to its end before the manager can go, and none starts after.
std::mutex soundManagerLifetime;

// What the archive worker and the document preloader load ahead.
class GamePreloadTarget final : public ArchivePreloadTarget {
public:
    // Worker thread: the batch of the image is made (its texture loaded) and
    // hidden on the main thread, which owns the batches.
    void preloadImage(const std::string& name) override {
        runOnMainThread([name] { prepareSpriteBatch(name); });
    }
    // Worker thread: one holder object per load, bound to the raw entry's
    // track; the holder vanishes in the next frame, the track stays cached.
    void preloadSound(const std::string& name) override {
        std::lock_guard lifetime(soundManagerLifetime);
        if (soundObjectManager == nullptr) {
            return;
        }
        std::lock_guard lock(soundObjectManager->mutex());
        if (DSoundObject* holder = soundObjectManager->createObject()) {
            soundObjectManager->loadSound(name, kSoundTypeRaw, holder);
        }
    }
};

GamePreloadTarget& preloadTarget() {
    static GamePreloadTarget target;
    return target;
}


}  // namespace

GameServices::GameServices() {
    // The managers of the built subsystems release themselves at their steps;
    // WIRE: the others register theirs with setReleaseStep (ReleaseStep::...).
    setReleaseStep(ReleaseStep::DSoundObjectManager, [] {
        if (archiveManager != nullptr) {
            archiveManager->setPreloadTarget(nullptr);
        }
        setSoundCommandTarget(nullptr);
        std::lock_guard lifetime(soundManagerLifetime);
        deleteSingleton(soundObjectManager);
    });
    setReleaseStep(ReleaseStep::EffectManager, [] { deleteSingleton(effectManager); });
    setReleaseStep(ReleaseStep::BMManager, [] { installEffectManager(false); });
    setReleaseStep(ReleaseStep::SpriteParticleManager,
                   [] { deleteSingleton(spriteParticleManager); });
    setReleaseStep(ReleaseStep::ParticleManager, [] { installParticleManager(false); });
    setReleaseStep(ReleaseStep::MeshManager, [] {
        setMeshResetSteps(false);
        framePasses.meshes = nullptr;
        setSceneCommandTarget(nullptr);
        deleteSingleton(meshManager);
    });
    setReleaseStep(ReleaseStep::WaterManager, [] { installWaterManager(false); });
    setReleaseStep(ReleaseStep::SpriteCircleManagerManager, [] {
        deleteSingleton(spriteCircleManagerManager);
        deleteSingleton(spriteRingManagerManager);
    });
    // The laser layers go with the sprite pass that draws them, before it.
    setReleaseStep(ReleaseStep::SpriteManagerManager, [] {
        setDeviceResetSteps(false);
        framePasses.sprites = nullptr;
        setImageCommandTarget(nullptr);
        deleteSingleton(laserSpriteManagerManager);
        deleteSingleton(spriteManagerManager);
    });
    setReleaseStep(ReleaseStep::TextureManager, [] { deleteSingleton(textureManager); });
    setReleaseStep(ReleaseStep::D3DObject, [] {
        if (systemVariableSources.deviceCaps != nullptr && d3dObject != nullptr &&
            systemVariableSources.deviceCaps == &d3dObject->capsView()) {
            systemVariableSources.deviceCaps = nullptr;
        }
        if (debugScreen != nullptr) {
            debugScreen->setDrawer(nullptr);
        }
        framePasses.debugOverlay = nullptr;
        deleteSingleton(d3dObject);
    });
    setReleaseStep(ReleaseStep::DInputManager, [] {
        deleteSingleton(inputManager);
        platform::input::closeSystemInput();
    });
    setReleaseStep(ReleaseStep::KeyConfigManager, [] { deleteSingleton(keyConfigManager); });
    setReleaseStep(ReleaseStep::NetworkManager, [] { deleteSingleton(networkManager); });
    setReleaseStep(ReleaseStep::ScoreDataManager, [] {
        takeOutScoreDataManager();
        deleteSingleton(scoreDataManager);
    });
    setReleaseStep(ReleaseStep::NewReplayManager, [] {
        takeOutReplayManager();
        deleteSingleton(replayManager);
        platform::os::closeHashTrace();
    });
    setReleaseStep(ReleaseStep::XtalManager, [] {
        scriptFileLoader = nullptr;
        deleteSingleton(xtalManager);
    });
    setReleaseStep(ReleaseStep::SharedData, [] {
        if (sharedDataManager != nullptr) {
            sharedDataManager->releaseSharedData();
        }
        deleteSingleton(sharedDataManager);
    });
    setReleaseStep(ReleaseStep::ClickableManager, [] { deleteSingleton(clickableManager); });
    setReleaseStep(ReleaseStep::RPGSaveManager, [] {
        if (rpgSaveManager != nullptr) {
            for (int32_t slot = 0; slot < RPGSaveManager::kSlots; ++slot) {
                script::forgetEngineObject(rpgSaveManager->getSaveDataInfo(slot));
            }
        }
        deleteSingleton(rpgSaveManager);
    });
    setReleaseStep(ReleaseStep::MagicManager, [] { deleteSingleton(magicManager); });
    // The save and magic managers went before it (they hold references);
    // the links answer like an absent manager from here on.
    setReleaseStep(ReleaseStep::RPGCharacterInfoManager, [] {
        if (rpgCharacterInfoManager != nullptr) {
            script::forgetCharacterRecords(*rpgCharacterInfoManager);
        }
        deleteSingleton(rpgCharacterInfoManager);
    });
    setReleaseStep(ReleaseStep::RPGGameInfo, [] { deleteSingleton(rpgGameInfo); });
    setReleaseStep(ReleaseStep::BulletObjectManager, [] {
        // A run with a frame limit (tests and smoke runs) records where the
        // scene ended, so that two runs can be compared.
        if (bulletObjectManager != nullptr && platform::ui::frameLimit() != 0) {
            char line[64];
            std::snprintf(line, sizeof line, "Object state hash = %016llx",
                          static_cast<unsigned long long>(bulletObjectManager->stateHash()));
            writeDebugLine(line);
        }
        if (bulletObjectManager != nullptr) {
            bulletObjectManager->setLaserLists(nullptr);
        }
        deleteSingleton(bulletObjectManager);
        deleteSingleton(laserLists);
    });
    setReleaseStep(ReleaseStep::StopDocumentLoaders, [] {
        if (xmlManagerManager != nullptr && !xmlManagerManager->stopLoaders()) {
            noteThreadsKeptAlive();
        }
        // From here on a loader still running reaches no manager: the ones
        // it reads through are released below.
        closeManagerGate();
    });
    setReleaseStep(ReleaseStep::XMLManagerManager, [] { destroyXMLManagerManager(); });
    // The game state's shutdown writes its files and deletes both objects.
    setReleaseStep(ReleaseStep::GameInfo, [] {
        if (gameInfo != nullptr) {
            script::forgetEngineObject(gameInfo);
            releaseGameState();
        }
    });
    setReleaseStep(ReleaseStep::FrameCounter, [] { deleteSingleton(frameCounter); });
    setReleaseStep(ReleaseStep::ArchiveManager, [] { destroyArchiveManager(); });
    // Raw blocks in their order: sprites, runtimes, bullet objects, sound
    // objects, selectables (the pools of later subsystems join here).
    setReleaseStep(ReleaseStep::FreePools, [] {
        clearSubsystemLinks();
        SpriteAllocator::instance().freeAll();
        BMLRuntimeAllocator::instance().freeAll();
        BulletObjectAllocator::instance().freeAll();
        DSoundObjectAllocator::instance().freeAll();
        SelectableObjectAllocator::instance().freeAll();
    });
}

// ---- Start-up ----

void GameServices::registerSystemVariables() {
    ::registerSystemVariables();
    installSystemVariableReaders();
}

void GameServices::createGameState() {
    ::createGameState();
    gameStateServices.frameNumber = [] {
        return frameCounter != nullptr ? frameCounter->frameNumber : 0u;
    };
}

void GameServices::createScoreData() {
    scoreDataManager = new ScoreDataManager();
    installSubsystemLinks();
}

void GameServices::initGameState() {
    ::initGameState();
}

void GameServices::loadScoreData() {
    // A missing score2.dat reads the machine identity and sets "_firstboot".
    scoreDataManager->readScoreFile();
    scoreDataManager->loadCache();
}

namespace {

// The game-configuration reader's way to the script manager.
class ScriptManagerLoader final : public ScriptFileLoader {
public:
    void load(const std::string& scriptName) override {
        if (xtalManager != nullptr) {
            xtalManager->load(scriptName);
        }
    }
};

}  // namespace

void GameServices::createScriptManager() {
    static ScriptManagerLoader loader;
    xtalManager = new XtalManager();
    xtalManager->initialize();
    scriptFileLoader = &loader;
}

void GameServices::createArchiveManager() {
    ::createArchiveManager();
    // The game font is decoded while the window and the device are made:
    // the debug font and the game's text both read it.
    archiveManager->prefetchCompressedEntry("texture", kGameFontEntry, 2);
}

void GameServices::createDocumentLoaders() {
    createXMLManagerManager();
    // Preloading and the debug-screen registration of every document.
    installPreloadServices();
    // A fatal error on a loader thread closes the main window; the program
    // then releases everything in order and ends with the error's code.
    setMainWindowCloseRequest(
        [](int exitCode) { platform::ui::destroyWindowFromAnyThread(exitCode); });
}

void GameServices::readGameConfiguration() {
    // Fills SystemInfo and queues the first scene's document; fatal when the
    // document cannot be read.
    xmlManagerManager->parseNow(L"init.xml");
}

void GameServices::packLooseFolders() {
    // Results are not checked: a pack that could not be written stays as it was.
    if (systemInfo->imgArchive_ != 0) {
        packArchiveCompressed("texture");
        packArchive("mesh");
        packArchive("bm");
    }
    if (systemInfo->soundArchive_ != 0) {
        packArchive("sound");
    }
}

HRESULT GameServices::initGame(bool colour16, bool verticalSync) {
    // WIRE: the pools, managers and render calls of the subsystems that are
    // not built yet join gameInitHooks() at their steps.
    GameInitHooks& h = gameInitHooks();
    auto pool = [&h](PoolStep step, std::function<void()> prefill) {
        h.pools[static_cast<size_t>(step)] = std::move(prefill);
    };
    pool(PoolStep::Sprite,
         [] { SpriteAllocator::instance().prefill(pool_sizes::kSpritePrefill); });
    pool(PoolStep::SpriteCircle,
         [] { SpriteCircleAllocator::instance().prefill(pool_sizes::kSpriteCirclePrefill); });
    pool(PoolStep::SpriteRing,
         [] { SpriteRingAllocator::instance().prefill(pool_sizes::kSpriteRingPrefill); });
    pool(PoolStep::BMLRuntime,
         [] { BMLRuntimeAllocator::instance().prefill(pool_sizes::kBMLRuntimePrefill); });
    pool(PoolStep::BulletObject,
         [] { BulletObjectAllocator::instance().prefill(pool_sizes::kBulletObjectPrefill); });
    pool(PoolStep::DSoundObject,
         [] { DSoundObjectAllocator::instance().prefill(pool_sizes::kDSoundObjectPrefill); });
    pool(PoolStep::SelectableObject, [] {
        SelectableObjectAllocator::instance().prefill(pool_sizes::kSelectableObjectPrefill);
    });
    pool(PoolStep::BulletMLNode, [] {
        BulletML_Node_Allocator::instance().prefillConstructed(pool_sizes::kBulletMLNodePrefill);
    });
    pool(PoolStep::LaserObject, [] { prefillLaserPool(); });
    pool(PoolStep::LaserSprite,
         [] { LaserSpriteAllocator::instance().prefill(pool_sizes::kLaserSpritePrefill); });
    pool(PoolStep::Mesh, [] { MeshAllocator::instance().prefill(pool_sizes::kMeshPrefill); });
    pool(PoolStep::LaserSpriteEntry, [] {
        LaserSpriteEntryAllocator::instance().prefill(pool_sizes::kLaserSpriteEntryPrefill);
    });
    h.createDevice = [](int32_t colour, int32_t vsync) {
        return d3dObject->createDevice(colour != 0, vsync != 0);
    };
    // The debug font (on the game font's face, from the "texture" pack) and
    // the capability table the system variables read.
    h.finishDevice = [] {
        // Programs are built on their first draw, not here: building all
        // of them costs a third of the start-up on a software rasteriser.
        d3dObject->debugFontFace_ = [] {
            return loadCompressedArchiveEntry("texture", kGameFontEntry);
        };
        d3dObject->createDebugFont();
        systemVariableSources.deviceCaps = &d3dObject->capsView();
        if (debugScreen == nullptr) {
            debugScreen = new DebugScreen();  // kept to the end of the process
        }
        debugScreen->setDrawer(
            [](int32_t x, int32_t y, const std::string& text, uint32_t colour) -> HRESULT {
                return d3dObject != nullptr ? d3dObject->drawDebugText(x, y, text, colour) : E_FAIL;
            });
        // The frame's debug overlay draws the watch list first.
        static DebugOverlayLink debugOverlay;
        framePasses.debugOverlay = &debugOverlay;
    };
    h.createInput = [] {
        inputManager = new DInputManager();
        inputManager->init();
        installSubsystemLinks();
    };
    h.createReplay = [] {
        replayManager = new NewReplayManager();
        // A stage start lets the shot, option and bomb system objects stop
        // their main actions while in revenge.
        replayManager->stageStartHook_ = [] {
            for (BulletObject* object : {systemObjects.shot1, systemObjects.optionSystem, systemObjects.bomb1}) {
                if (object != nullptr) {
                    object->runMainInRevenge_ = 0;
                }
            }
        };
        installSubsystemLinks();
        replayManager->init();
        if (xmlManagerManager != nullptr) {
            // The loaders read the published text, never the manager.
            xmlManagerManager->setReplayVersionSource(
                [text = replayManager->versionText()] { return text->get(); });
        }
    };
    h.createSound = [] {
        {
            std::lock_guard lifetime(soundManagerLifetime);
            soundObjectManager = new DSoundObjectManager();
        }
        installSubsystemLinks();
        if (archiveManager != nullptr) {
            archiveManager->setPreloadTarget(&preloadTarget());
        }
    };
    // The saved volumes, and for each category the level they fall on.
    h.setCategoryDb = [](int32_t category, int32_t db) {
        soundObjectManager->applySavedVolume(category, db);
    };
    auto manager = [&h](ManagerStep step, std::function<void()> create) {
        h.managers[static_cast<size_t>(step)] = std::move(create);
    };
    manager(ManagerStep::TextureManager, [] { textureManager = new TextureManager(); });
    manager(ManagerStep::SpriteManagerManager, [] {
        spriteManagerManager = new SpriteManagerManager();
        spriteManagerManager->lasers_ = laserSpriteManagerManager;
        setDeviceResetSteps(true);
        // The frame pipeline draws the sprite layers through this view.
        framePasses.sprites = &spriteManagerPassView();
        // The image commands make their pictures through these batches.
        static SpriteImageCommands imageCommands;
        setImageCommandTarget(&imageCommands);
        // Circles, rings and sprite particles join the layers in the sprite
        // pass's stream.
        static StageSpriteLayers layers(spriteManagerManager->stream());
        spriteManagerManager->extras_ = &layers;
    });
    manager(ManagerStep::MeshManager, [] {
        meshManager = new MeshManager(makeDeviceMeshDevice());
        setMeshResetSteps(true);
        framePasses.meshes = meshManager;
        // The scene and mesh commands stage the 3-D layer through this.
        static SceneCommands sceneCommands;
        setSceneCommandTarget(&sceneCommands);
    });
    manager(ManagerStep::SpriteCircleManagerManager,
            [] { spriteCircleManagerManager = new SpriteCircleManagerManager(); });
    manager(ManagerStep::SpriteRingManagerManager,
            [] { spriteRingManagerManager = new SpriteRingManagerManager(); });
    manager(ManagerStep::LaserSpriteManagerManager, [] {
        laserSpriteManagerManager = new LaserSpriteManagerManager();
        spriteManagerManager->lasers_ = laserSpriteManagerManager;
    });
    manager(ManagerStep::FrameCounter, [this] {
        frameCounter = new FrameCounter();
        frameCounter->setEnvironment(this);
    });
    manager(ManagerStep::BulletObjectManager, [] {
        // The object model reaches the game state and the runtime pool
        // through this host from the first object on.
        static GameObjectHost host;
        setObjectHost(&host);
        bulletObjectManager = new BulletObjectManager();
        laserLists = new LaserObjectLists();
        bulletObjectManager->setLaserLists(laserLists);
    });
    manager(ManagerStep::ClickableManager, [] { clickableManager = new ClickableManager(); });
    manager(ManagerStep::EffectManager, [] { effectManager = new EffectManager(); });
    // The particle effects: last of the managers, on the device.
    manager(ManagerStep::BMManager, [] { installEffectManager(true); });
    manager(ManagerStep::SpriteParticleManager,
            [] { spriteParticleManager = new SpriteParticleManager(); });
    manager(ManagerStep::ParticleManager, [] { installParticleManager(true); });
    manager(ManagerStep::WaterManager, [] { installWaterManager(true); });
    h.initParticles = [] { particleManager->init(); };
    // The scripts' database lives to the end of the process (its destructor
    // closes the connection); it starts without one until openDatabase.
    manager(ManagerStep::DBManager, [] {
        static DBManager database;
        dbManager = &database;
    });
    h.openDatabase = [] { return dbManager->open(":memory:"); };
    // The role-playing state: characters (with the party), progress, magic,
    // then the save slots, which scan the save folder at once.
    manager(ManagerStep::RPGCharacterInfoManager, [] {
        rpgCharacterInfoManager = new RPGCharacterInfoManager();
        installSubsystemLinks();
    });
    manager(ManagerStep::RPGGameInfo, [] { rpgGameInfo = new RPGGameInfo(); });
    manager(ManagerStep::MagicManager,
            [] { magicManager = new MagicManager(*rpgCharacterInfoManager); });
    manager(ManagerStep::RPGSaveManager, [] {
        rpgSaveManager = new RPGSaveManager(*rpgCharacterInfoManager, *rpgGameInfo,
                                            systemInfo->getBaseDir() + "UserData/savedata/");
    });
    manager(ManagerStep::KeyConfigManager, [] { keyConfigManager = new KeyConfigManager(); });
    manager(ManagerStep::DebugScreen, [] {
        if (debugScreen == nullptr) {
            debugScreen = new DebugScreen();  // kept to the end of the process
        }
    });
    // The shared-data block is published only when the game configuration
    // asks for it ("shareddatamgr").
    h.mapSharedData = [] {
        if (systemInfo->sharedDataEnabled_ != 0 && sharedDataManager == nullptr) {
            sharedDataManager = new SharedDataManager();
            if (!sharedDataManager->mapSharedData()) {
                writeDebugLine("VellisEngineMapFile を作成できませんでした");
            }
        }
    };
    h.registerScriptFunctions = [] {
        script::registerScriptFunctions();
        script::sys::setHdrTargetFactory(&::createHdrRenderTargets);
    };
    h.registerScriptClasses = [] { script::registerScriptClasses(); };
    // The game font from the "texture" pack; a missing entry is fatal there.
    h.readFont = [] {
        const std::vector<uint8_t> bytes = loadCompressedArchiveEntry("texture", kGameFontEntry);
        return std::string(bytes.begin(), bytes.end());
    };
    h.setDefaultRenderState = [] { d3dObject->setDefaultRenderState(); };
    // The fog and projection words of the documents.
    static RenderLink renderLink;
    commandTargets.render = &renderLink;
    h.registerFont = [](const std::string& bytes) { registerTextFont(bytes); };
    // The frame's render targets in the display's formats, and its
    // full-screen quads.
    h.createRenderTarget = [](int32_t id, int32_t width, int32_t height, int32_t kind) {
        return d3dObject->createRenderTarget(id, width, height, kind, d3dObject->backBufferFormat_,
                                             d3dObject->depthFormat_, 1);
    };
    h.renderTargetExists = [](int32_t id) { return d3dObject->getRenderTarget(id) != nullptr; };
    h.prepareBlurTarget = [](int32_t id) {
        RenderTarget* target = d3dObject->getRenderTarget(id);
        target->previewBlendKind_ = 1;
        target->previewColour_ = {255, 255, 255, 255};
        d3dObject->setRenderTargetEnabled(id, 1);
    };
    h.createRenderSprite = [](int32_t id, float width, float height) {
        d3dObject->createRenderSprite(id, width, height);
    };
    wireSceneSwitch();
    return ::initGame(colour16 ? 1 : 0, verticalSync ? 1 : 0);
}

void GameServices::wireSceneSwitch() {
    SceneSwitchHooks& h = sceneSwitchHooks();
    h.collectScriptsFull = [] {
        if (xtalManager != nullptr) {
            xtalManager->collectFull();
            // Every scene starts the scripts' random sequence afresh too.
            xtalManager->seedRandom(0);
        }
    };
    h.clearDebugScreen = [] {
        if (debugScreen != nullptr) {
            debugScreen->clear();
        }
    };
    h.resetGameState = [] {
        if (gameInfo != nullptr) {
            gameInfo->resetForSceneSwitch();
        }
    };
    h.swapLoaders = [] { xmlManagerManager->swapLoaders(); };
    h.reloadDocuments = [] { return xmlManagerManager->reloadDocumentsNow(); };
    h.freeDocuments = [] { xmlManagerManager->freeDocuments(); };
    h.enableInput = [] {
        if (inputManager != nullptr) {
            inputManager->inputEnabled_ = 1;
        }
    };
    h.execBullet = [this] { execBullet(); };
    h.startRuntimeAt = [](WNameId label) -> ObjectRuntime* { return ::startRuntimeAt(label); };
    h.startTopRuntime = []() -> ObjectRuntime* { return ::startTopRuntime(); };
    h.findItemNodes = [] { ::findItemNodes(); };
    h.clearClickGroups = [] {
        if (bulletObjectManager != nullptr) {
            bulletObjectManager->clearClickObjects();
        }
    };
    h.clearCancelFunctions = [] {
        if (clickableManager != nullptr) {
            clickableManager->clearCancelFunctions();
        }
    };
    wireGameStateSceneHooks(h);
    h.stopSounds = [] {
        if (soundObjectManager != nullptr) {
            soundObjectManager->stopAll();
            soundObjectManager->vanishSound();
            soundObjectManager->clearBgm();
        }
    };
    h.resetTrackUseCounts = [] {
        if (soundObjectManager != nullptr) {
            soundObjectManager->resetTrackUseCounts();
        }
    };
    // The document's preload claims its tracks again; the others go.
    h.activateDocument = [] {
        xmlManagerManager->activateCurrentDocument();
        if (textureManager != nullptr) {
            textureManager->purgeUnused();
        }
        if (soundObjectManager != nullptr) {
            soundObjectManager->releaseUnusedTracks();
        }
    };
    // Textures the new scene hands out again count anew; the ones it does not
    // claim are purged once its document is preloaded.
    h.clearWaterAndEffects = [] {
        if (waterManager != nullptr) {
            waterManager->clear();
        }
        if (bmManager != nullptr) {
            bmManager->destroyAllEffects();
        }
    };
    h.clearSpritesTexturesEffects = [] {
        if (spriteManagerManager != nullptr) {
            spriteManagerManager->clear();
        }
        // Ring batches outlive the scene; their rings leave with their owners.
        if (spriteCircleManagerManager != nullptr) {
            spriteCircleManagerManager->clear();
        }
        if (textureManager != nullptr) {
            textureManager->resetUseCounts();
            textureManager->resetIdCounter();
        }
        if (effectManager != nullptr) {
            effectManager->clear();
        }
    };
    // Every particle is free again; the groups keep their set-up.
    h.clearMeshesAndParticles = [] {
        if (meshManager != nullptr) {
            meshManager->destroyAllMeshes();
            meshManager->clearGroups();
        }
        if (particleManager != nullptr) {
            particleManager->clear();
        }
        if (spriteParticleManager != nullptr) {
            spriteParticleManager->clear();
        }
    };
    h.resetCameraAndLights = [] {
        if (d3dObject != nullptr) {
            d3dObject->resetSceneCamera();
        }
    };
    // Both magic tables inactive, calculation on.
    h.resetMagic = [] {
        if (magicManager != nullptr) {
            magicManager->resetAll();
        }
    };
    // WIRE: sprites and meshes join here as their subsystems land.
}

// ---- Score-server client ----

void GameServices::createNetworkManager() {
    networkManager = new NetworkManager();
    installSubsystemLinks();
}
bool GameServices::networkManagerExists() const {
    return networkManager != nullptr;
}
bool GameServices::networkConnected() const {
    return networkManager != nullptr && networkManager->connected_ != 0;
}
void GameServices::setNetworkConnected(bool connected) {
    if (networkManager != nullptr) {
        networkManager->connected_ = connected ? 1 : 0;
    }
}
void GameServices::startNetworkClient(const std::string& host, uint16_t port) {
    if (networkManager != nullptr) {
        networkManager->start(host, port);
    }
}
void GameServices::updateScoreName() {
    if (scoreDataManager != nullptr) {
        scoreDataManager->updateScoreName();
    }
}
void GameServices::queueNetworkRequest(int32_t code) {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->queueRequest(code);
    }
}
void GameServices::wakeNetworkClient() {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->wake();
    }
}
void GameServices::awaitNetworkClient(uint32_t guardMs) {
    if (networkManager != nullptr) {
        networkManager->awaitClient(guardMs);
    }
}
std::optional<int32_t> GameServices::networkClientState() const {
    if (networkManager == nullptr || networkManager->socket_ == nullptr) {
        return std::nullopt;
    }
    return networkManager->socket_->state();
}
bool GameServices::newerVersionAvailable() const {
    return networkManager != nullptr && networkManager->socket_ != nullptr &&
           networkManager->socket_->updateAvailable();
}
int32_t GameServices::downloadPatch() {
    return ::downloadPatch();
}
void GameServices::stopNetworkClient() {
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        networkManager->socket_->stop();
    }
}

// ---- Direct3D object ----

HRESULT GameServices::initDirect3D() {
    d3dObject = new D3DObject();
    return d3dObject->initDirect3D();
}
bool GameServices::direct3DExists() const {
    return d3dObject != nullptr;
}
bool GameServices::direct3DWindowed() const {
    return d3dObject == nullptr || d3dObject->windowed_ != 0;
}
void GameServices::toggleWindowed() {
    if (d3dObject != nullptr) {
        d3dObject->toggleWindowed();
    }
}
void GameServices::resetDevice() {
    if (d3dObject != nullptr) {
        d3dObject->reset(false);
    }
}
std::vector<DisplayModeEntry> GameServices::displayModes(bool fullScreen) const {
    if (d3dObject == nullptr) {
        return {};
    }
    return d3dObject->modeEntries(!fullScreen);
}

// ---- The frame ----

bool GameServices::frameDevicesReady() const {
    return d3dObject != nullptr && d3dObject->hasDevice() && inputManager != nullptr;
}
bool GameServices::objectManagerExists() const {
    return bulletObjectManager != nullptr;
}
void GameServices::clearEnemyQueryCache() {
    bulletObjectManager->beginLogicStep();
}
void GameServices::kickLoaders() {
    if (xmlManagerManager != nullptr) {
        xmlManagerManager->kickLoaders();
    }
}
bool GameServices::sceneSwitchPending() {
    return xmlManagerManager != nullptr && xmlManagerManager->testSceneSwitch();
}
void GameServices::switchScene() {
    const HRESULT hr = ::switchScene();
    if (FAILED(hr)) {
        fatalStop();
    }
}
void GameServices::execBullet() { bulletObjectManager->execBullet(); }
void GameServices::execCollision() { bulletObjectManager->execCollision(); }
void GameServices::afterLogicStep() {
    // The per-step trace of a running stage (MAROVIN_HASH_TRACE). A paused
    // step is no step of the stage: nothing of the stage moves in it and a
    // recording keeps no keys of it, so a stage paused while recorded and its
    // playback count the same steps.
    if (gamePaused()) {
        return;
    }
    if (replayManager == nullptr || !replayManager->noteLogicStep() || !platform::os::hashTraceEnabled()) {
        return;
    }
    const uint64_t objects =
        bulletObjectManager != nullptr ? bulletObjectManager->stateHash(BulletObjectManager::Ids::Omitted) : 0;
    platform::os::writeHashTrace(replayManager->stageNumber(), replayManager->stageStep(),
                                 stepStateHash(objects, gameInfo, gameInfo2));
}
void GameServices::mouseStep() { mouseStep_.run(); }
void GameServices::markMeshRedrawNeeded() {
    if (meshManager != nullptr) {
        meshManager->setRebuild();
    }
}

void GameServices::applyPauseToggle() {
    if (gameInfo != nullptr) {
        gameInfo->applyPauseToggle();
    }
}
bool GameServices::gameStateExists() const {
    return gameInfo != nullptr;
}
bool GameServices::gamePaused() const {
    return gameInfo != nullptr && gameInfo->paused_ != 0;
}
bool GameServices::playerMovementEnabled() const {
    return gameInfo == nullptr || gameInfo->playerMoveEnabled_ != 0;
}
bool GameServices::cutinOrInterruptMode() const {
    return gameInfo != nullptr && (gameInfo->cutinMode_ != 0 || gameInfo->interruptIconMode_ != 0);
}
bool GameServices::replayStageActive() const {
    return replayManager != nullptr && replayManager->isActive();
}
bool GameServices::gameInPlay() const {
    return gameInfo != nullptr && gameInfo->inPlay_ != 0;
}
void GameServices::countPlayFrame() {
    gameInfo->countPlayFrame();
}
void GameServices::decayPRate() {
    gameInfo->decayPRate();
}
void GameServices::stepSupporterFrame() {
    gameInfo->stepSupporterFrame();
}

std::optional<std::pair<float, float>> GameServices::playerCentre() const {
    if (bulletObjectManager == nullptr || bulletObjectManager->player_ == nullptr) {
        return std::nullopt;
    }
    return std::pair{static_cast<float>(bulletObjectManager->getPlayerCx()),
                     static_cast<float>(bulletObjectManager->getPlayerCy())};
}

void GameServices::recordPlayerStepStart() { bulletObjectManager->recordPlayerStepStart(); }

std::optional<double> GameServices::globalDifficulty() const {
    if (gameInfo == nullptr) {
        return std::nullopt;
    }
    return gameInfo->getGlobalVarById(game_var::difficulty);
}

void GameServices::dumpGameVariables() {
    if (gameInfo != nullptr) {
        gameInfo->dumpVars();
    }
}
void GameServices::lightScriptCollection() {
    if (xtalManager != nullptr) {
        xtalManager->collectLight();
    }
}
bool GameServices::soundManagerExists() const {
    return soundObjectManager != nullptr;
}
void GameServices::updateSound() {
    // One hold of the sound lock for the whole step: the archive worker's
    // loads wait for it.
    std::lock_guard lock(soundObjectManager->mutex());
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("SoundDecode");
    }
    soundObjectManager->update();
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("SoundDecode");
    }
    soundObjectManager->sweep();
}
void GameServices::render() {
    if (d3dObject != nullptr) {
        d3dObject->render();
    }
}
void GameServices::present() {
    if (d3dObject != nullptr) {
        d3dObject->present();
    }
}
void GameServices::updateWithoutDraw() {
    if (d3dObject != nullptr) {
        d3dObject->updateWithoutDraw();
    }
}
void GameServices::updateInput() {
    if (inputManager != nullptr) {
        inputManager->update();
    }
}

// ---- Window procedure ----

void GameServices::pauseAllSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->pauseAll();
    }
}
void GameServices::restartSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->restartSound();
    }
}

// ---- Release and crash report ----

void GameServices::saveRunningReplay(bool afterCrash) {
    // The crash handlers and the release commit the same way as
    // "commitreplayauto": end the stage, write the next free slot.
    (void)afterCrash;
    if (replayManager != nullptr) {
        replayManager->commitReplayAuto();
    }
}

// ---- Frame clock environment ----

bool GameServices::replayExists() const {
    return replayManager != nullptr;
}
bool GameServices::replayActive() const {
    return replayManager != nullptr && replayManager->isActive();
}
bool GameServices::replayPlayingBack() const {
    return replayManager != nullptr && replayManager->isPlayingBack();
}
int32_t GameServices::replaySpeed() const {
    return replayManager != nullptr ? replayManager->speedFactor_ : 1;
}

int runGameProgram(GameServices& services) {
    recordMainThread();
    installShellServices(&services);
    const int exitCode = runGame();
    platform::ui::shutdownVideo();
    return exitCode;
}
