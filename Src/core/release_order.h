#pragma once
// releaseAll: the one orderly shutdown.
//
// Called by the window's destruction, by the quit request of the idle step,
// by failed start-up steps and by every fatal stop on the main thread. It
// releases the managers in a fixed order, one log line each whether or not
// the manager existed, writes gameconfig.dat and drops the single-instance
// lock. It never fails and never ends the process (its callers do).
//
// Each manager is released by the function its subsystem registers for its
// step (`setReleaseStep`); a step without a function is a manager that does
// not exist, and only its line is written. A release function must delete its
// singleton and null the pointer, so that a second releaseAll finds nothing
// and only logs. Main thread only.

#include <functional>
#include <string_view>

enum class ReleaseStep {
    WaterManager,
    SharedData,
    RPGSaveManager,
    KeyConfigManager,
    MagicManager,
    RPGCharacterInfoManager,
    ClickableManager,
    BulletObjectManager,
    DSoundObjectManager,
    MeshManager,
    SpriteCircleManagerManager,
    SpriteManagerManager,
    ParticleManager,
    SpriteParticleManager,
    TextureManager,
    EffectManager,
    BMManager,  // destroyAllEffects, then one reference released
    D3DObject,
    DInputManager,
    StopDocumentLoaders,  // XMLManagerManager::stopLoaders (bounded joins)
    XMLManagerManager,
    NetworkManager,
    RPGGameInfo,
    GameInfo,  // its destructor writes textread.dat, score.dat, score2.dat
    GameInfo2,
    ScoreDataManager,
    NewReplayManager,
    // gameconfig.dat is written here
    FrameCounter,
    ArchiveManager,
    FreePools,  // raw blocks: sprites, runtimes, bullet objects, sound objects, selectables
    XtalManager,
    Count
};

// The log line of a step ("" for FreePools, which writes none).
std::string_view releaseLogLine(ReleaseStep step);

void setReleaseStep(ReleaseStep step, std::function<void()> release);
// Forgets every registered release function (tests).
void clearReleaseSteps();

// What releaseAll does besides the table: the single-instance lock's release
// and the cursor clip's. Installed by start-up.
void setReleaseLockHandler(std::function<void()> releaseLock);

void releaseAll();

// The first and last lines of the release log.
inline constexpr std::string_view kReleaseStartLine =
    "全てのマネージャー及びオブジェクトの開放を行います...";
inline constexpr std::string_view kReleaseEndLine = "開放処理が終了しました";
