#pragma once
// The program's entry and start-up.
//
// runGame is the whole life of the game program: the single-instance guard,
// process preparation, the global objects in their fixed order, the
// score-server connection, the main window, the Direct3D object, the settings
// dialog, the game initialisation and the message loop whose idle branch runs
// the frames. Every way out after the guard goes through the orderly release
// (releaseAll). The program reads no command-line arguments.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/hresult.h"
#include "shared/online/deployment_settings.h"
#include "shared/system_info.h"

// The room the heap takes at once at launch, advised for huge pages
// (platform::os::reserveHugePageHeap): the managers and the graphics
// driver's first frame (its targets, buffers and compiled shaders) fit in it.
inline constexpr size_t kStartHeapBytes = size_t{192} << 20;

// The name the single-instance lock is taken under.
inline constexpr const char* kInstanceName = "Marovin";

// Exit code of the entry (0 on every orderly end).
int runGame();

// True when another instance holds the lock or it could not be taken.
bool acquireSingleInstance();
void releaseSingleInstance();

// The guard's outcome in full: only a lock held by another process means
// "another instance is running"; a lock that cannot be taken at all (no
// user-data folder, a read-only one) is a failure with the system's reason.
enum class InstanceCheck { ThisInstance, AnotherInstance, Failed };
InstanceCheck checkSingleInstance(std::string* reason = nullptr);

// A start-up that cannot go on before the log exists: the reason goes to the
// log when its folder can take it, to standard error and into a message box.
inline constexpr const char* kStartFailedCaption = "起動エラー";
void reportStartFailure(const std::string& reason);
// The notice of the fatal path (a content file the game cannot go on
// with): the reason, which names the file, on standard error ("Marovin: "
// first) and in a message box, before the orderly release.
inline constexpr const char* kFatalErrorCaption = "エラー";
void reportFatalError(const std::string& reason);

// At the end of a run whose log could not be written: this text and the
// log's path and reason, on standard error and in a message box.
inline constexpr const char* kLogFailedCaption = "ログエラー";
inline constexpr const char* kLogFailedText = "ログファイルに書き込めません: ";

// At the end of a run in which a user file could not be saved (a full disk,
// a file in the way): each save's log line on standard error, and one box
// that names them all, so that the player knows what was not kept.
inline constexpr const char* kSaveFailedCaption = "保存エラー";
inline constexpr const char* kSaveFailedText = "次のファイルを保存できませんでした。";

// Removes, below the user-data root, the temporaries that saves and replay
// commits of killed processes left (each logged with this text and its
// path below the root), and finishes a replay commit that was killed after
// its older file had moved away. Called by the start-up under the
// single-instance lock, before anything reads a user file.
inline constexpr const char* kStaleTemporaryRemoved = "残っていた一時ファイルを削除しました: ";
inline constexpr const char* kStagedReplayFinished = "中断されたリプレイの保存を完了しました: ";
void removeStaleUserTemporaries();

// Connects to the score server when the game is online: the whole start,
// waits included (beginNetworkStart, then finishNetworkStart).
void startNetwork();
// The network start in two halves, so that its waits run beside the window
// and device creation: the first starts the client, queues hello, identify
// and update information and wakes the client; the second sleeps what is
// left of 100 ms since that wake, wakes the client again, marks it connected
// and waits (at most 2 s) while a request awaits its reply. The second half
// does nothing when the first did not start a client.
void beginNetworkStart();
void finishNetworkStart();
HRESULT initDirect3DObject();
// 0 to continue, -1 to end the program.
int runSettingsStep();
// Resets the frame clock and enters full screen when asked. Connected, the
// clock restarts a second early (the first frame paces as after a second's
// pause) but nothing waits: the client's thread works on its replies while
// the frames run, and every frame wakes it.
void beginLoop();
// Pumps window messages, running a frame whenever none is waiting; returns
// the exit code when the loop ends.
int runMessageLoop();

// The main window's rectangle: centred on the desktop, before the frame is
// added.
Rect centredWindowRect(const Rect& desktop, int32_t width, int32_t height);
// The messages of a failing Direct3D start.
inline constexpr const char* kDirect3DFailedLog = "Direct3D の初期化に失敗しました";
inline constexpr const char* kDirect3DFailedCaption = "Direct3D 初期化エラー";
std::string direct3DFailureText(HRESULT hr);
