#include "Src/game/game_services.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Src/bulletml/xml_manager.h"
#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/fatal.h"
#include "Src/core/frame_counter.h"
#include "Src/core/object_pool.h"
#include "Src/core/shared_data_manager.h"
#include "Src/core/startup.h"
#include "Src/game/debug_screen.h"
#include "Src/game/game_managers.h"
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
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_state_lifecycle.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/stage_step.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_game_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/dsound_object.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/key_config.h"
#include "Src/sound_input/replay_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "Src/sprites/particle_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/scene_command_link.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "Src/sprites/sprite_pass_view.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "Src/sprites/text_texture.h"
#include "platform/input/input_backend.h"
#include "platform/os/environment.h"
#include "platform/os/hash_trace.h"
#include "platform/os/program_location.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/window.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

namespace {

// The folders looked at for the game's data when none was found; empty when
// it was (see enterGameFolder).
std::vector<std::string> gameFolderSearched;

// The game reads its packs from Contents/ of the working directory. Started
// from elsewhere, it goes to the game folder beside its executable: an
// install prefix's share/marovin (bin/Marovin) or a build tree's game/
// (Src/Marovin). Where none holds the packs, the folders looked at are kept
// for the message of readGameConfiguration.
void enterGameFolder() {
    // Paths in the environment (key timeline, screenshots, hash trace) are
    // taken from where the game was started, not from its data folder.
    platform::os::rememberStartDirectory();
    const char* const kMarker = "Contents/script";
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(here / kMarker, ec)) {
        return;
    }
    std::vector<std::string> tried = {ec ? std::string(".") : here.string()};
    if (const auto found = platform::os::findBesideExecutable({platform::os::installedDataFromPrograms(), "../game"}, kMarker, &tried)) {
        std::filesystem::current_path(*found, ec);
        if (!ec) {
            return;
        }
    }
    gameFolderSearched = std::move(tried);
}

}  // namespace

int runGameProgram(GameServices& services) {
    recordMainThread();
    enterGameFolder();
    installShellServices(&services);
    const int exitCode = runGame();
    platform::ui::shutdownVideo();
    return exitCode;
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
    installManagerTargets();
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

namespace {

// The game font's decoded bytes, read once and shared by the debug font and
// the game's text (a face of several megabytes is neither decoded nor
// copied twice). A missing or broken entry takes the fatal path.
std::shared_ptr<const std::vector<uint8_t>> gameFontBytes() {
    static std::shared_ptr<const std::vector<uint8_t>> bytes;
    if (bytes == nullptr) {
        bytes = loadCompressedArchiveEntryShared("texture", kGameFontEntry);
    }
    return bytes;
}

}  // namespace

void GameServices::createArchiveManager() {
    ::createArchiveManager();
    // The game font is decoded while the window and the device are made;
    // its one read serves the debug font and the game's text.
    archiveManager->prefetchCompressedEntry("texture", kGameFontEntry, 1);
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
    if (!gameFolderSearched.empty()) {
        std::string places;
        for (const std::string& folder : gameFolderSearched) {
            places += (places.empty() ? "" : ", ") + folder;
        }
        fatalStop("ゲームのデータ (Contents/script) が見つかりません。探した場所: " + places);
    }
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

// ---- Score-server client ----

void GameServices::createNetworkManager() {
    networkManager = new NetworkManager();
    installManagerTargets();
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

// ---- The game initialisation's steps (Src/game/init_game.h runs them) ----

namespace {

void setPool(GameInitHooks& h, PoolStep step, std::function<void()> prefill) {
    h.pools[static_cast<size_t>(step)] = std::move(prefill);
}

void setManager(GameInitHooks& h, ManagerStep step, std::function<void()> create) {
    h.managers[static_cast<size_t>(step)] = std::move(create);
}

// The object pools, filled ahead so that a steady frame allocates nothing.
void wirePools(GameInitHooks& h) {
    setPool(h, PoolStep::Sprite,
            [] { SpriteAllocator::instance().prefill(pool_sizes::kSpritePrefill); });
    setPool(h, PoolStep::SpriteCircle,
            [] { SpriteCircleAllocator::instance().prefill(pool_sizes::kSpriteCirclePrefill); });
    setPool(h, PoolStep::SpriteRing,
            [] { SpriteRingAllocator::instance().prefill(pool_sizes::kSpriteRingPrefill); });
    setPool(h, PoolStep::BMLRuntime,
            [] { BMLRuntimeAllocator::instance().prefill(pool_sizes::kBMLRuntimePrefill); });
    setPool(h, PoolStep::BulletObject,
            [] { BulletObjectAllocator::instance().prefill(pool_sizes::kBulletObjectPrefill); });
    setPool(h, PoolStep::DSoundObject,
            [] { DSoundObjectAllocator::instance().prefill(pool_sizes::kDSoundObjectPrefill); });
    setPool(h, PoolStep::SelectableObject, [] {
        SelectableObjectAllocator::instance().prefill(pool_sizes::kSelectableObjectPrefill);
    });
    setPool(h, PoolStep::BulletMLNode, [] {
        BulletML_Node_Allocator::instance().prefillConstructed(pool_sizes::kBulletMLNodePrefill);
    });
    setPool(h, PoolStep::LaserObject, [] { prefillLaserPool(); });
    setPool(h, PoolStep::LaserSprite,
            [] { LaserSpriteAllocator::instance().prefill(pool_sizes::kLaserSpritePrefill); });
    setPool(h, PoolStep::Mesh, [] { MeshAllocator::instance().prefill(pool_sizes::kMeshPrefill); });
    setPool(h, PoolStep::LaserSpriteEntry, [] {
        LaserSpriteEntryAllocator::instance().prefill(pool_sizes::kLaserSpriteEntryPrefill);
    });
}

// The debug font (on the game font's face, from the "texture" pack) and
// the capability table the system variables read.
void finishDevice() {
    // Programs are built on their first draw, not here: building all
    // of them costs a third of the start-up on a software rasteriser.
    d3dObject->debugFontFace_ = [] { return gameFontBytes(); };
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
    static GameDebugOverlay debugOverlay;
    framePasses.debugOverlay = &debugOverlay;
}

void createInputManager() {
    inputManager = new DInputManager();
    inputManager->init();
    installManagerTargets();
}

void createReplayManager() {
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
    installManagerTargets();
    replayManager->init();
    if (xmlManagerManager != nullptr) {
        // The loaders read the published text, never the manager.
        xmlManagerManager->setReplayVersionSource(
            [text = replayManager->versionText()] { return text->get(); });
    }
}

void createSoundManager() {
    {
        std::lock_guard lifetime(soundManagerLifetime);
        soundObjectManager = new DSoundObjectManager();
    }
    installManagerTargets();
    if (archiveManager != nullptr) {
        archiveManager->setPreloadTarget(&preloadTarget());
    }
}

void wireDeviceInputReplayAndSound(GameInitHooks& h) {
    h.createDevice = [](int32_t colour, int32_t vsync) {
        return d3dObject->createDevice(colour != 0, vsync != 0);
    };
    h.finishDevice = &finishDevice;
    h.createInput = &createInputManager;
    h.createReplay = &createReplayManager;
    h.createSound = &createSoundManager;
    // The saved volumes, and for each category the level they fall on.
    h.setCategoryDb = [](int32_t category, int32_t db) {
        soundObjectManager->applySavedVolume(category, db);
    };
}

void createSpriteManager() {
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
}

void createMeshManager() {
    meshManager = new MeshManager(makeDeviceMeshDevice());
    setMeshResetSteps(true);
    framePasses.meshes = meshManager;
    // The scene and mesh commands stage the 3-D layer through this.
    static SceneCommands sceneCommands;
    setSceneCommandTarget(&sceneCommands);
}

void createObjectManager() {
    // The object model reaches the game state and the runtime pool
    // through this host from the first object on.
    static GameObjectHost host;
    setObjectHost(&host);
    bulletObjectManager = new BulletObjectManager();
    laserLists = new LaserObjectLists();
    bulletObjectManager->setLaserLists(laserLists);
}

// The managers in the table's order (ManagerStep); the frame counter reads
// the frame clock's environment from `services`.
void wireManagers(GameInitHooks& h, const FrameClockEnvironment* services) {
    setManager(h, ManagerStep::TextureManager, [] { textureManager = new TextureManager(); });
    setManager(h, ManagerStep::SpriteManagerManager, &createSpriteManager);
    setManager(h, ManagerStep::MeshManager, &createMeshManager);
    setManager(h, ManagerStep::SpriteCircleManagerManager,
               [] { spriteCircleManagerManager = new SpriteCircleManagerManager(); });
    setManager(h, ManagerStep::SpriteRingManagerManager,
               [] { spriteRingManagerManager = new SpriteRingManagerManager(); });
    setManager(h, ManagerStep::LaserSpriteManagerManager, [] {
        laserSpriteManagerManager = new LaserSpriteManagerManager();
        spriteManagerManager->lasers_ = laserSpriteManagerManager;
    });
    setManager(h, ManagerStep::FrameCounter, [services] {
        frameCounter = new FrameCounter();
        frameCounter->setEnvironment(services);
    });
    setManager(h, ManagerStep::BulletObjectManager, &createObjectManager);
    setManager(h, ManagerStep::ClickableManager, [] { clickableManager = new ClickableManager(); });
    setManager(h, ManagerStep::EffectManager, [] { effectManager = new EffectManager(); });
    // The particle effects: last of the managers, on the device.
    setManager(h, ManagerStep::BMManager, [] { installEffectManager(true); });
    setManager(h, ManagerStep::SpriteParticleManager,
               [] { spriteParticleManager = new SpriteParticleManager(); });
    setManager(h, ManagerStep::ParticleManager, [] { installParticleManager(true); });
    setManager(h, ManagerStep::WaterManager, [] { installWaterManager(true); });
    h.initParticles = [] { particleManager->init(); };
    // The scripts' database lives to the end of the process (its destructor
    // closes the connection); it starts without one until openDatabase.
    setManager(h, ManagerStep::DBManager, [] {
        static DBManager database;
        dbManager = &database;
    });
    h.openDatabase = [] { return dbManager->open(":memory:"); };
    // The role-playing state: characters (with the party), progress, magic,
    // then the save slots, which scan the save folder at once.
    setManager(h, ManagerStep::RPGCharacterInfoManager, [] {
        rpgCharacterInfoManager = new RPGCharacterInfoManager();
        installManagerTargets();
    });
    setManager(h, ManagerStep::RPGGameInfo, [] { rpgGameInfo = new RPGGameInfo(); });
    setManager(h, ManagerStep::MagicManager,
               [] { magicManager = new MagicManager(*rpgCharacterInfoManager); });
    setManager(h, ManagerStep::RPGSaveManager, [] {
        rpgSaveManager = new RPGSaveManager(*rpgCharacterInfoManager, *rpgGameInfo,
                                            systemInfo->getBaseDir() + "UserData/savedata/");
    });
    setManager(h, ManagerStep::KeyConfigManager, [] {
        keyConfigManager = new KeyConfigManager();
        keyConfigManager->checkFile();
    });
    setManager(h, ManagerStep::DebugScreen, [] {
        if (debugScreen == nullptr) {
            debugScreen = new DebugScreen();  // kept to the end of the process
        }
    });
}

// The shared-data block is published only when the game configuration
// asks for it ("shareddatamgr").
void mapSharedData() {
    if (systemInfo->sharedDataEnabled_ != 0 && sharedDataManager == nullptr) {
        sharedDataManager = new SharedDataManager();
        if (!sharedDataManager->mapSharedData()) {
            writeDebugLine("VellisEngineMapFile を作成できませんでした");
        }
    }
}

void wireScripts(GameInitHooks& h) {
    h.mapSharedData = &mapSharedData;
    h.registerScriptFunctions = [] {
        script::registerScriptFunctions();
        script::sys::setHdrTargetFactory(&::createHdrRenderTargets);
    };
    h.registerScriptClasses = [] { script::registerScriptClasses(); };
}

// The render state, the game font and the frame's render targets.
void wireRenderAndFont(GameInitHooks& h) {
    // The game font from the "texture" pack; a missing entry is fatal there.
    h.readFont = [] { return gameFontBytes(); };
    h.setDefaultRenderState = [] { d3dObject->setDefaultRenderState(); };
    // The fog and projection words of the documents.
    static RenderLink renderLink;
    commandTargets.render = &renderLink;
    h.registerFont = [](const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
        registerTextFont(bytes);
    };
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
}

}  // namespace

HRESULT GameServices::initGame(bool colour16, bool verticalSync) {
    GameInitHooks& h = gameInitHooks();
    wirePools(h);
    wireDeviceInputReplayAndSound(h);
    wireManagers(h, this);
    wireScripts(h);
    wireRenderAndFont(h);
    wireSceneSwitch();
    return ::initGame(colour16 ? 1 : 0, verticalSync ? 1 : 0);
}
