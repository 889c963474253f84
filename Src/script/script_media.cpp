// Script functions of sound, effects, lights, camera and fog.
//
// Sounds are raw entries ("<name>.wav.raw" of the pack "raw") started as
// sound objects keyed by the bare name in wide form; a name's file text and
// keys are made once and kept, so starting a cached sound allocates nothing.
// Lights, camera and fog act on the Direct3D object; every change of them
// raises the camera-changed flag so the next frame draws the 3-D layer anew.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Src/sprites/bm_effect.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/runtime/game_info.h"
#include "Src/script/script_game_functions.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace script::media {

namespace {

// Carries out script calls for sound, effects, lights, camera and fog on the engine's singletons,
// doing nothing or giving a default when the one needed is missing. Sound calls turn a name into
// cached keys through soundName and then reach sound objects by key, by category or all together.
// Light, camera and fog-value changes go through changedScene, which raises the redraw flag, while
// the camera getters only read. The effect setters work on the BMEffect of the current object, so
// createBMEffect has to come before them.
constexpr int32_t kSoundTypeRaw = 1557;
// Limits sound and effect names alike. Longer names are cut, so two sound names that agree in
// their first 128 wide characters share a key.
constexpr size_t kMaxWideName = 128;

// What a sound name turns into, made on its first use.
struct SoundName {
    // Two keys keep loading ahead apart from playing: preloadSound marks fileKey as started and
    // playSound marks key, so the mark left by a preload is not the one a later start is checked
    // against.
    WNameId key;        // the bare name, wide: the sound objects' key
    WNameId fileKey;    // the file name, wide: the key of a load ahead
    NameId file;        // the file name, for the played-track table
};

// The reference points into the static map and stays valid as the map grows, because unordered_map
// does not move its elements and nothing is erased here. The map has no lock of its own and
// depends on the main-thread rule.
SoundName& soundName(std::string_view name) {
    static std::unordered_map<NameId, SoundName> names;
    const NameId id = scriptName(name);
    auto it = names.find(id);
    if (it == names.end()) {
        std::wstring wide = toWideString(name);
        wide.resize(std::min(wide.size(), kMaxWideName));
        // For a script name "theme" the file is "theme.wav.raw", key is made from "theme" and
        // fileKey from the file name. Only the wide forms are cut to kMaxWideName; the narrow file
        // name stays whole because playSound hands it to the manager for loading.
        const std::string file = std::string(name) + ".wav.raw";
        std::wstring wideFile = toWideString(file);
        wideFile.resize(std::min(wideFile.size(), kMaxWideName));
        it = names.emplace(id, SoundName{scriptWideName(wide), scriptWideName(wideFile), scriptName(file)})
                 .first;
    }
    return it->second;
}

// Bytes of one second of the track's own format.
uint32_t bytesPerSecond(const DSoundTrack& track) {
    // The product is formed in 64 bits and then capped, so a large format cannot wrap round to a
    // small rate. 44100 samples a second in blocks of 4 bytes give 176400.
    const uint64_t rate = static_cast<uint64_t>(track.waveFormat_.samplesPerSec) * track.waveFormat_.blockAlign;
    return static_cast<uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<uint32_t>::max()));
}

void setLoop(DSoundTrack& track, int32_t loop, int32_t loopStartSeconds) {
    // A negative start counts as 0. At 176400 bytes a second, a loop start of 10 seconds becomes
    // byte 1764000; a product beyond 32 bits is held at the maximum.
    const uint64_t seconds = loopStartSeconds > 0 ? static_cast<uint64_t>(loopStartSeconds) : 0;
    const uint64_t bytes = std::min<uint64_t>(seconds * bytesPerSecond(track), std::numeric_limits<uint32_t>::max());
    track.looping_ = loop;
    track.loopStart_ = static_cast<uint32_t>(bytes);
    // A track with a decoder holds the loop settings twice, and both copies have to agree.
    if (track.decoder_) {
        track.decoder_->loop_ = loop;
        track.decoder_->loopStart_ = track.loopStart_;
    }
}

template <class Visit>
void forEachSound(Visit visit) {
    if (soundObjectManager == nullptr) {
        return;
    }
    // The lock covers the whole walk, so visitors run while it is held. A visitor must not add to
    // or remove from objects_, which could invalidate the loop's iterators.
    std::lock_guard lock(soundObjectManager->mutex());
    for (DSoundObject* object : soundObjectManager->objects_) {
        if (object != nullptr) {
            visit(*object);
        }
    }
}

void fadeCategory(int32_t category, int32_t volume, int32_t frames, bool stop) {
    forEachSound([&](DSoundObject& object) {
        // Returning here skips one object only; the walk goes on with the next.
        if (object.category_ != category) {
            return;
        }
        if (stop) {
            object.fadeToAndStop(volume, frames);
        } else {
            object.fadeTo(volume, frames);
        }
    });
}

void setCeiling(int32_t category, int32_t level, int32_t SystemInfo::*saved) {
    // The level is converted once, so the manager and the saved setting get the same decibel
    // value. They are tested separately: without a sound manager the choice is still recorded in
    // the settings.
    const int32_t db = ceilingDb(level);
    if (soundObjectManager != nullptr) {
        soundObjectManager->setCategoryDb(category, db);
    }
    if (systemInfo != nullptr) {
        systemInfo->*saved = db;
    }
}

int32_t readCeiling(int32_t category, int32_t SystemInfo::*saved) {
    // The manager's value takes precedence over the saved one, and 100 is the answer when neither
    // exists. Because the level is kept as decibels, an odd level from 1 to 99 reads back one
    // lower: 99 returns as 98.
    if (soundObjectManager != nullptr) {
        return ceilingLevel(soundObjectManager->getCategoryDb(category));
    }
    return systemInfo != nullptr ? ceilingLevel(systemInfo->*saved) : 100;
}

// A script number as an int the way a C cast truncates it; 0 where that cast
// would be undefined (NaN, out of range).
int32_t truncated(float v) {
    // The range test is negated so that NaN, for which both comparisons are false, also ends in
    // the 0 branch. The upper bound is excluded because 2147483648 is one more than an int32_t can
    // hold.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

uint32_t fogColour(float r, float g, float b) {
    // Channels are truncated and masked, not clamped: 127.9 becomes 127, 300 becomes 44 and -1
    // becomes 255.
    const auto channel = [](float v) { return static_cast<uint32_t>(truncated(v)) & 0xFFu; };
    // Alpha is fixed at 255 in the top byte, followed by red, green and blue. Channels 255, 128
    // and 0 give 0xFFFF8000.
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// The Direct3D object with the camera-changed flag raised; null without one.
D3DObject* changedScene() {
    // The flag goes up before the caller makes its change, and it does so even when the new values
    // equal the old ones.
    if (d3dObject != nullptr) {
        d3dObject->cameraChanged_ = 1;
    }
    return d3dObject;
}

// Runs `change` on the Direct3D object with the camera-changed flag raised;
// nothing without one.
template <class Change>
void onScene(Change change) {
    if (D3DObject* scene = changedScene()) {
        change(*scene);
    }
}

BMEffect* currentEffect() {
    BulletObject* object = currentObject();
    // The cast gives null for an object without an effect and for one whose effect is of another
    // kind, so the setBM functions do nothing in both cases.
    return object != nullptr ? dynamic_cast<BMEffect*>(object->coldView().effect_) : nullptr;
}

}  // namespace

// ---- Sound -------------------------------------------------------------------------

int32_t ceilingDb(int32_t level) {
    // Integer halving gives steps of two levels: 100 becomes 0, while 50 and 51 both become -2500.
    // The sum is made in 64 bits so that an extreme level cannot overflow.
    const int64_t db = static_cast<int64_t>(level / 2) * 100 - 5000;
    // The bottom of the scale leaves the straight line: levels 0 and 1 and negative ones drop to
    // -10000, while level 2 is -4900.
    if (db <= -5000) {
        return -10000;
    }
    return db > 0 ? 0 : static_cast<int32_t>(db);
}

int32_t ceilingLevel(int32_t db) {
    // The clamp brings the -10000 of the lowest levels back to -5000, which gives level 0. -2500
    // gives 50, and as the division truncates towards zero, -150 gives 98.
    const int32_t clamped = std::clamp(db, -5000, 0);
    return clamped / 100 * 2 + 100;
}

void playSound(ScriptValue nameValue, int32_t bgm, int32_t loop, int32_t loopStart) {
    DSoundObjectManager* manager = soundObjectManager;
    if (manager == nullptr || !nameValue.isName()) {
        return;
    }
    // Held to the end of the function, so marking the name, adding the object and starting its
    // track form one step for others that take this mutex.
    std::lock_guard lock(manager->mutex());
    const std::string_view text = nameValue.text();
    const NameId bare = scriptName(text);
    // This is asked with the bare name before soundName runs, so a refused sound returns without
    // its file name and keys being made.
    if (manager->soundManager_ != nullptr && manager->soundManager_->isRestartAllowed(bare) == 0) {
        return;
    }
    const SoundName& name = soundName(text);
    // A 0 ends the call before an object is added, so there is nothing to undo.
    if (manager->markStarted(name.key) == 0) {
        return;
    }
    DSoundObject* object = manager->addObject();
    if (object == nullptr) {
        return;
    }
    // stopSound and changeVolume find the object by this key and the category fades by category_,
    // so both are filled in before the sound is loaded. A missing key would leave the sound out of
    // their reach.
    object->patternName_ = name.key;
    object->category_ = bgm != 0 ? kSoundCategoryMusic : kSoundCategoryEffect;
    object->setCategoryVolume(manager->getCategoryDb(object->category_));
    // The object has already been added to the manager, so on failure it is marked to vanish and
    // not deleted here.
    if (FAILED(manager->playSound(name.file.text(), kSoundTypeRaw, object))) {
        object->setVanish(1);
        return;
    }
    // Only music that was started successfully is noted, under its file name and not the bare
    // name.
    if (bgm != 0 && gameInfo != nullptr) {
        gameInfo->notePlayedTrack(name.file);
    }
    if (object->track_ == nullptr) {
        return;
    }
    // Loop settings and volume are in place before play, so the track does not begin with old
    // values.
    setLoop(*object->track_, loop, loopStart);
    object->setVolume(0);
    object->track_->play();
}

void playSoundBGM(ScriptValue name, int32_t loop, int32_t loopStart) { playSound(name, 1, loop, loopStart); }

void playSoundSE(ScriptValue name) { playSound(name, 0, 0, 0); }

void preloadSound(ScriptValue nameValue) {
    DSoundObjectManager* manager = soundObjectManager;
    if (manager == nullptr || !nameValue.isName()) {
        return;
    }
    std::lock_guard lock(manager->mutex());
    const std::string_view text = nameValue.text();
    if (manager->soundManager_ != nullptr && manager->soundManager_->isRestartAllowed(scriptName(text)) == 0) {
        return;
    }
    const SoundName& name = soundName(text);
    if (manager->markStarted(name.fileKey) == 0) {
        return;
    }
    DSoundObject* object = manager->addObject();
    if (object == nullptr) {
        return;
    }
    // The object carries fileKey, so stopSound and changeVolume called with the bare name pass it
    // by. It is marked to vanish whether or not the load succeeded, and no track is played from
    // here.
    object->patternName_ = name.fileKey;
    manager->playSound(name.file.text(), kSoundTypeRaw, object);
    object->setVanish(1);
}

void stopSound(ScriptValue name) {
    if (soundObjectManager != nullptr && name.isName()) {
        soundObjectManager->stopByKey(soundName(name.text()).key);
    }
}

void changeVolume(ScriptValue name, int32_t volume, int32_t frames) {
    if (soundObjectManager == nullptr || !name.isName()) {
        return;
    }
    // Looked up once before the walk. Each object that carries the key is faded, not just the
    // first one found.
    const WNameId key = soundName(name.text()).key;
    forEachSound([&](DSoundObject& object) {
        if (object.patternName_ == key) {
            object.fadeTo(volume, frames);
        }
    });
}

void changeAllVolume(int32_t volume, int32_t frames) {
    forEachSound([&](DSoundObject& object) { object.fadeTo(volume, frames); });
}

void changeBGMVolume(int32_t volume, int32_t frames) { fadeCategory(kSoundCategoryMusic, volume, frames, false); }

void changeBGMVolumeAndStop(int32_t volume, int32_t frames) {
    fadeCategory(kSoundCategoryMusic, volume, frames, true);
}

void changeSEVolume(int32_t volume, int32_t frames) { fadeCategory(kSoundCategoryEffect, volume, frames, false); }

void setMaxVolumeBGM(int32_t level) { setCeiling(kSoundCategoryMusic, level, &SystemInfo::bgmVolume_); }
void setMaxVolumeSE(int32_t level) { setCeiling(kSoundCategoryEffect, level, &SystemInfo::seVolume_); }
int32_t getMaxVolumeBGM() { return readCeiling(kSoundCategoryMusic, &SystemInfo::bgmVolume_); }
int32_t getMaxVolumeSE() { return readCeiling(kSoundCategoryEffect, &SystemInfo::seVolume_); }

void pauseAllSound() {
    forEachSound([](DSoundObject& object) { object.pause(); });
}

void restartAllSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->restartSound();
    }
}

void stopAllSound() {
    if (soundObjectManager != nullptr) {
        soundObjectManager->stopAll();
    }
}

// ---- Effects -------------------------------------------------------------------------

void createBMEffect(ScriptValue name) {
    BulletObject* object = currentObject();
    if (object == nullptr || bmManager == nullptr || !name.isName()) {
        return;
    }
    // Main thread only; reused so that an effect made in play allocates
    // nothing here.
    static std::wstring wide;
    assignWideString(wide, name.text());
    wide.resize(std::min(wide.size(), kMaxWideName));
    // From here on currentEffect finds the new effect through the current object, provided
    // creation succeeded.
    object->setEffect(bmManager->createEffect(wide));
}

void setBMEffect3D(int32_t on) {
    if (BMEffect* effect = currentEffect()) {
        effect->threeD_ = on;
    }
}

void setBMEffectRepeat(int32_t on) {
    if (BMEffect* effect = currentEffect()) {
        effect->repeat_ = on;
    }
}

// The three vector setters take doubles and narrow them to float, which keeps about seven
// significant digits. They change the view stored in the effect; setEye and its relatives change
// the Direct3D object's camera.
void setBMEye(double x, double y, double z) {
    if (BMEffect* effect = currentEffect()) {
        effect->eye_ = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
}

void setBMLookAt(double x, double y, double z) {
    if (BMEffect* effect = currentEffect()) {
        effect->lookAt_ = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
}

void setBMUpVec(double x, double y, double z) {
    if (BMEffect* effect = currentEffect()) {
        effect->up_ = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
}

void setBMPerspectiveFOV(float fov, float aspect, float nearZ, float farZ) {
    if (BMEffect* effect = currentEffect()) {
        effect->fieldOfView_ = fov;
        effect->aspect_ = aspect;
        effect->nearZ_ = nearZ;
        effect->farZ_ = farZ;
    }
}

// ---- Lights --------------------------------------------------------------------------

void setDirectionalLight(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.setDirectionalLightDirection(x, y, z); });
}

void setDirectionalLightColor(float a, float r, float g, float b) {
    if (D3DObject* scene = changedScene()) {
        // The scene call takes colour and direction together, so the stored direction is passed
        // back in; changing the colour then leaves the light pointing the same way.
        const auto& d = scene->lightDirection_;
        scene->setDirectionalLight(a, r, g, b, d.x, d.y, d.z);
    }
}

void setPointLightPos(float x, float y, float z, float att0, float att1, float att2, float range) {
    onScene([&](D3DObject& scene) { scene.setPointLightPos(x, y, z, att0, att1, att2, range); });
}

// The first argument is dropped, since the scene's point light call takes red, green and blue
// only.
void setPointLightColor(float /*a*/, float r, float g, float b) {
    onScene([&](D3DObject& scene) { scene.setPointLightColor(r, g, b); });
}

void setAmbientLight(float a, float r, float g, float b) {
    onScene([&](D3DObject& scene) { scene.setAmbientLight(a, r, g, b, 0); });
}

// ---- Camera --------------------------------------------------------------------------

void setEye(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.setEye(x, y, z); });
}

void setLookAt(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.setLookAt(x, y, z); });
}

void setUpVec(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.setUpVec(x, y, z); });
}

void addEye(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.addEye(x, y, z); });
}

void addLookAt(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.addLookAt(x, y, z); });
}

void addUpVec(float x, float y, float z) {
    onScene([&](D3DObject& scene) { scene.addUpVec(x, y, z); });
}

// Scripts give the frame count last, but the scene method wants it first. changeLookAt and
// changeUpVec swap it in the same way, while changeFog passes it last.
void changeEye(float x, float y, float z, int32_t frames) {
    onScene([&](D3DObject& scene) { scene.changeEye(frames, x, y, z); });
}

void changeLookAt(float x, float y, float z, int32_t frames) {
    onScene([&](D3DObject& scene) { scene.changeLookAt(frames, x, y, z); });
}

void changeUpVec(float x, float y, float z, int32_t frames) {
    onScene([&](D3DObject& scene) { scene.changeUpVec(frames, x, y, z); });
}

namespace {
// One member pointer picks the point and the other its axis, so the nine getters share a single
// null test. Without a Direct3D object the answer is 0.
float cameraValue(TransformManager::PointChange TransformManager::*point, float TransformManager::Vector3::*axis) {
    return d3dObject != nullptr ? (d3dObject->*point).current.*axis : 0.0f;
}
}  // namespace

float getEyeX() { return cameraValue(&TransformManager::eye_, &TransformManager::Vector3::x); }
float getEyeY() { return cameraValue(&TransformManager::eye_, &TransformManager::Vector3::y); }
float getEyeZ() { return cameraValue(&TransformManager::eye_, &TransformManager::Vector3::z); }
float getLookAtX() { return cameraValue(&TransformManager::lookAt_, &TransformManager::Vector3::x); }
float getLookAtY() { return cameraValue(&TransformManager::lookAt_, &TransformManager::Vector3::y); }
float getLookAtZ() { return cameraValue(&TransformManager::lookAt_, &TransformManager::Vector3::z); }
float getUpVecX() { return cameraValue(&TransformManager::up_, &TransformManager::Vector3::x); }
float getUpVecY() { return cameraValue(&TransformManager::up_, &TransformManager::Vector3::y); }
float getUpVecZ() { return cameraValue(&TransformManager::up_, &TransformManager::Vector3::z); }

// ---- Fog -----------------------------------------------------------------------------

namespace {
void switchFog(int32_t on) {
    if (d3dObject != nullptr) {
        // The stored switch and the call get the same number; changing one alone would let them
        // disagree.
        d3dObject->fogSwitch_ = on;
        d3dObject->setFogEnabled(on);
    }
}
}  // namespace

void enableFog() { switchFog(1); }
void disableFog() { switchFog(0); }

void setFog(float start, float end, float r, float g, float b) {
    // The fog object takes the packed colour ahead of the distances, the reverse of the script's
    // order. This sets the values directly, whereas changeFog also hands over a frame count.
    onScene([&](D3DObject& scene) { scene.fog_.set(fogColour(r, g, b), start, end); });
}

void changeFog(float start, float end, float r, float g, float b, int32_t frames) {
    onScene([&](D3DObject& scene) { scene.changeFog(fogColour(r, g, b), start, end, frames); });
}

}  // namespace script::media
