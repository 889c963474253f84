#pragma once
// What the `system`, `network` and money commands drive in the subsystems
// built above the runtime.
//
// The replay manager, the input manager, the score data, the sound objects,
// the renderer with its meshes and textures, the role-playing party and the
// score-server client sit above this module in the link graph, so the
// commands reach them through the controls declared here. Each of those
// subsystems implements its control and installs it in `commandTargets` at
// start-up (and clears it at shutdown). A control that is not installed is an
// absent manager: the words that act on it do nothing, as the game does when
// such a manager was never created.
//
// Every method has an empty default, so a control implements only what its
// subsystem has. The replay manager's state that the game state reads (its
// existence and mode) stays in gameStateServices.replay.
//
// Thread rule: main thread only, like the commands.

#include <cstdint>

#include "Src/runtime/uint128.h"
#include "base/hresult.h"

class NetworkRequestQueue;

// The replay manager (`NewReplayManager`).
class ReplayControl {
public:
    virtual ~ReplayControl() = default;
    // 0 record, 1 playback, 2 playback then record.
    virtual void setMode(int32_t /*mode*/) {}
    // -1: no slot selected.
    virtual void setSelectedSlot(int32_t /*slot*/) {}
    virtual void setRestart(int32_t /*on*/) {}
    virtual void startReplay() {}
    virtual void endReplay() {}
    // The results are the manager's own (the commands ignore them).
    virtual HRESULT commitReplay(int32_t /*slot*/) { return S_OK; }
    virtual int32_t commitReplayAuto() { return 0; }
    virtual int32_t commitHiscoreReplay() { return 0; }
    virtual void loadAllReplay() {}
    virtual HRESULT selectReplay(int32_t /*slot*/) { return S_OK; }
    virtual int32_t clearReplay() { return 0; }
    // The player frees slot n: its files go to the old-replay folder and the
    // listing forgets it, so the slot is free for the next run's replay.
    virtual int32_t removeReplay(int32_t /*slot*/) { return 0; }
};

// The input manager (`DInputManager`).
class InputControl {
public:
    virtual ~InputControl() = default;
    virtual void setInputEnabled(int32_t /*on*/) {}
    virtual void resetReplay() {}
    virtual void clearKeyState() {}
    virtual void saveKeyConfig() {}
    virtual void clearKeyConfig() {}
};

// The score data (`ScoreDataManager`).
class ScoreDataControl {
public:
    virtual ~ScoreDataControl() = default;
    virtual void setHiscoreInfo() {}
    virtual void commitStageScore() {}
    virtual void clearSidebar() {}
    virtual void updateScore() {}
    // 0 written, 1 when the file could not be written.
    virtual int32_t writeScoreFile() { return 0; }
    virtual void updateScoreName() {}
    // The online replay the result screens chose (three ints) and its stage.
    virtual void setOnlineReplay(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
    virtual void setOnlineReplayStage(int32_t /*stage*/) {}
    virtual void requestOnlineReplay(int32_t /*a0*/, int32_t /*a1*/) {}
};

// The sound-object manager (`DSoundObjectManager`) and its sound manager.
class SoundControl {
public:
    virtual ~SoundControl() = default;
    // Pauses every sound object.
    virtual void pauseAll() {}
    virtual void restartSound() {}
    virtual void vanishSound() {}
    // Deletes the long (music) tracks.
    virtual void clearBgm() {}
    // Adds delta to the level of category 0 (effects) or 1 (music); returns
    // the new level.
    virtual int32_t addCategoryLevel(int32_t /*category*/, int32_t /*delta*/) { return 0; }
    // The category's volume in hundredths of a decibel (what SystemInfo
    // saves).
    virtual int32_t categoryVolume(int32_t /*category*/) const { return 0; }
};

// The renderer, its fog, render targets and transforms, and the texture and
// mesh managers.
class RenderControl {
public:
    virtual ~RenderControl() = default;
    // The current fog's enabled flag, then RenderManager::setFogEnabled.
    virtual void setFogEnabled(int32_t /*on*/) {}
    // RenderManager::setRenderTargetEnabled (index, on).
    virtual void setRenderTargetEnabled(int32_t /*index*/, int32_t /*on*/) {}
    // RenderTarget::setPreview (on) on render target 1 when it exists, then
    // TransformManager::setDefaultProjection.
    virtual void setFullDraw(int32_t /*on*/) {}
    // TextureManager::clearBumpModes.
    virtual void clearBumpModes() {}
    // MeshManager::removeVisibleMeshes.
    virtual void removeVisibleMeshes() {}
    // MeshManager::destroyAllMeshes.
    virtual void destroyAllMeshes() {}
};

// The role-playing party's common values (`RPGPartyCommonInfo`).
class PartyControl {
public:
    virtual ~PartyControl() = default;
    virtual UInt128 money() const { return UInt128{}; }
    // Stores the amount and rebuilds its decimal digits.
    virtual void setMoneyValue(const UInt128& /*money*/) {}
};

// The network manager (`NetworkManager`) as the `network` command sees it.
class ScoreServerLink {
public:
    virtual ~ScoreServerLink() = default;
    // The socket client's request queue; null while the manager has no
    // client, which queues nothing.
    virtual NetworkRequestQueue* requestQueue() = 0;
};

// The installed controls; null: that subsystem is absent (for `network`:
// online play is off).
struct CommandTargets {
    ReplayControl* replay = nullptr;
    InputControl* input = nullptr;
    ScoreDataControl* scores = nullptr;
    SoundControl* sound = nullptr;
    RenderControl* render = nullptr;
    PartyControl* party = nullptr;
    ScoreServerLink* network = nullptr;
    // The `system` word "exit": null runs the orderly release (releaseAll)
    // and ends the process with exit code 0; when set, it is called with 0
    // instead of both (tests install a recorder).
    void (*exitProcess)(int code) = nullptr;
};

extern CommandTargets commandTargets;
