#pragma once
// The managers that others hold on to beyond their own pointer: the
// commands, the system variables and the game state reach them as their
// targets and views, the frame passes draw them, the device reset lets go of
// their buffers and makes them again, the archive worker loads sound through
// one of them. Start-up makes those joins as it makes each manager; the
// manager's release step undoes them right before the manager goes, so
// nothing reaches a deleted manager. Main thread only, except where stated.

#include <mutex>

#include "Src/script/script_binding.h"

class ArchivePreloadTarget;

// A script still holding the singleton sees no object from here on.
template <class T>
void deleteSingleton(T*& pointer) {
    script::forgetEngineObject(pointer);
    delete pointer;
    pointer = nullptr;
}

// Puts every manager that exists now into the command targets, system
// variable views and game-state services it serves (a slot left empty is an
// absent manager); called again as more of them exist. The sound commands'
// target is made for the sound-object manager found here.
void installManagerTargets();
// Each takes its manager out of every slot that still holds it (a slot that
// another target took over stays as it is); nothing without the manager.
void takeOutNetworkManager();
void takeOutInputManager();
void takeOutSoundObjectManager();
void takeOutScoreDataManager();
void takeOutReplayManager();
void takeOutCharacterManager();
// All of the above, and the asset requests' document source.
void takeOutManagerTargets();

// The mesh manager's shared buffers leave and return with a device reset.
void setMeshResetSteps(bool on);
// The sprite and laser buffers leave and return with a device reset.
void setDeviceResetSteps(bool on);
// The screen particles, also the particle commands' target.
void installParticleManager(bool on);
// The water surfaces.
void installWaterManager(bool on);
// The particle-effect manager on the device, its frame pass and its device
// reset steps (effects let go of the device first and come back last); off
// destroys all effects and releases the manager's reference.
void installEffectManager(bool on);

// Guards soundObjectManager's existence for the archive worker: a worker
// load runs to its end before the manager can go, and none starts after.
extern std::mutex soundManagerLifetime;

// What the archive worker and the document preloader load ahead (one for
// the process).
ArchivePreloadTarget& preloadTarget();
