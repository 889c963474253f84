#pragma once
// The global script functions that reach the game as a whole: sound,
// effects, lights, camera and fog (script_media.cpp); system, documents and
// saves (script_system.cpp). script_functions.def binds them by these names.
//
// Every function acts on the engine singletons of the moment and does
// nothing (or answers its kind's default) while the one it needs does not
// exist. Main thread only.

#include <cstdint>

#include "Src/script/script_binding.h"
#include "base/hresult.h"

namespace script::media {

// ---- Sound -------------------------------------------------------------------
void playSound(ScriptValue name, int32_t bgm, int32_t loop, int32_t loopStart);
void playSoundBGM(ScriptValue name, int32_t loop, int32_t loopStart);
void playSoundSE(ScriptValue name);
void preloadSound(ScriptValue name);
void stopSound(ScriptValue name);
void changeVolume(ScriptValue name, int32_t volume, int32_t frames);
void changeAllVolume(int32_t volume, int32_t frames);
void changeBGMVolume(int32_t volume, int32_t frames);
void changeBGMVolumeAndStop(int32_t volume, int32_t frames);
void changeSEVolume(int32_t volume, int32_t frames);
void setMaxVolumeBGM(int32_t level);
void setMaxVolumeSE(int32_t level);
int32_t getMaxVolumeBGM();
int32_t getMaxVolumeSE();
void pauseAllSound();
void restartAllSound();
void stopAllSound();

// The volume ceiling of a level 0..100, in hundredths of a decibel, and the
// level of a volume.
int32_t ceilingDb(int32_t level);
int32_t ceilingLevel(int32_t db);

// ---- Effects of the current object -------------------------------------------
void createBMEffect(ScriptValue name);
void setBMEffect3D(int32_t on);
void setBMEffectRepeat(int32_t on);
void setBMEye(double x, double y, double z);
void setBMLookAt(double x, double y, double z);
void setBMUpVec(double x, double y, double z);
void setBMPerspectiveFOV(float fov, float aspect, float nearZ, float farZ);

// ---- Lights ------------------------------------------------------------------
void setDirectionalLight(float x, float y, float z);
void setDirectionalLightColor(float a, float r, float g, float b);
void setPointLightPos(float x, float y, float z, float att0, float att1, float att2, float range);
void setPointLightColor(float a, float r, float g, float b);
void setAmbientLight(float a, float r, float g, float b);

// ---- Camera ------------------------------------------------------------------
void setEye(float x, float y, float z);
void setLookAt(float x, float y, float z);
void setUpVec(float x, float y, float z);
void addEye(float x, float y, float z);
void addLookAt(float x, float y, float z);
void addUpVec(float x, float y, float z);
void changeEye(float x, float y, float z, int32_t frames);
void changeLookAt(float x, float y, float z, int32_t frames);
void changeUpVec(float x, float y, float z, int32_t frames);
float getEyeX();
float getEyeY();
float getEyeZ();
float getLookAtX();
float getLookAtY();
float getLookAtZ();
float getUpVecX();
float getUpVecY();
float getUpVecZ();

// ---- Fog ---------------------------------------------------------------------
void enableFog();
void disableFog();
void setFog(float start, float end, float r, float g, float b);
void changeFog(float start, float end, float r, float g, float b, int32_t frames);

}  // namespace script::media

namespace script::sys {

// ---- Scripts and documents ---------------------------------------------------
void loadXtal(ScriptValue name);
void clearXtal();
void loadXML(ScriptValue name);
void loadAsyncXML(ScriptValue name);

// ---- Game state --------------------------------------------------------------
void switchPause();
void setPause(int32_t on);
int32_t getPause();
void enablePause(int32_t on);
int32_t getEnablePause();
void setLock(int32_t key);
int32_t getLock(int32_t key);
void releaseLock(int32_t key);
void setCutinMode(int32_t mode);
int32_t getCutinMode();
void setInterruptIconMode(int32_t mode);
void enableBattleCollision();
void disableBattleCollision();
void setMyCollection(int32_t key);
int32_t getMyCollection(int32_t key);
int32_t getMyStr();
int32_t getPlaytime(int32_t part);
void resetPlaytime();
void systemCommand(ScriptValue command);
void setReDrawNeeded(int32_t on);
int32_t getReDrawNeeded();

// One decimal digit of a play time of `seconds` (capped at 999:59:59):
// part 0 the hundreds of hours ... part 6 the units of seconds; 0 otherwise.
int32_t playtimeDigit(uint32_t seconds, int32_t part);

// ---- Chapter flags -----------------------------------------------------------
void setChapterFlag(int32_t chapter, int32_t no, int32_t value);
void addChapterFlag(int32_t chapter, int32_t no, int32_t value);
int32_t getChapterFlag(int32_t chapter, int32_t no);
void setChapter(int32_t chapter);
int32_t getChapter();
void resetAllChapterFlag();

// ---- Keyboard configuration --------------------------------------------------
int32_t isKeyboardConfigInitNeeded();
void setKeyboardConfigEntryTarget(int32_t index, int32_t part, int32_t value);
void setKeyboardConfigEntryAction(int32_t index, int32_t part, int32_t value);
void setKeyboardConfigEntrySlot(int32_t index, int32_t part, int32_t value);
int32_t getKeyboardConfigEntryTarget(int32_t index, int32_t part);
int32_t getKeyboardConfigEntryAction(int32_t index, int32_t part);
int32_t getKeyboardConfigEntrySlot(int32_t index, int32_t part);
void setKeyboardKeyToKeyTable(int32_t position, int32_t value);
void saveKeyboardConfig();
void loadKeyboardConfig();

// ---- Debug output ------------------------------------------------------------
void debugPrint(ScriptValue text);
void debugPrintln(ScriptValue text);

// ---- Window and device -------------------------------------------------------
void adjustWindowPosition();
void resetScreenDevice();
void changeScreenMode();
void resetScreenDeviceAndRenderTarget();
// What ResetScreenDeviceAndRenderTarget calls to make the render targets of
// the highest background quality (installed by the game).
void setHdrTargetFactory(HRESULT (*factory)());

// ---- Saves -------------------------------------------------------------------
void saveData(int32_t slot, int32_t unused);
void loadData(int32_t slot, int32_t unused);
ScriptResult getSaveDataInfo(int32_t slot);
int32_t getLatestSaveDataNum();
int32_t getLatestManualSaveDataNum();

}  // namespace script::sys
