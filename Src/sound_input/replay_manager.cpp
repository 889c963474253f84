/*
 * Records a play stage by stage, keeps the replays found on disk by slot and feeds one of them
 * back to the game. startReplay opens a stage and endReplay closes it, with mode_ deciding whether
 * the input devices and the frame counter supply streams or gather them. A finished stage goes
 * into recording_, which the commit methods turn into file bytes and write out. loadAllReplay
 * fills replays_ from the replay folder, and playback_ shares one of those objects once a slot is
 * selected. The display getters read from replays_ and give a fixed answer for a slot that is not
 * listed.
 */
#include "Src/sound_input/replay_manager.h"

#include <algorithm>
#include <cstdio>

#include "Src/core/frame_counter.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/sound_input/input_manager.h"
#include "platform/os/clock.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

NewReplayManager* replayManager = nullptr;

namespace {

// The slot of a "replay<n>_*.rpy" name (n in canonical decimal), or 0.
int32_t slotOfName(const std::string& name) {
    constexpr std::string_view prefix = "replay";
    constexpr std::string_view suffix = ".rpy";
    // The shortest name that passes has 12 characters: the prefix, one digit, the underscore and
    // the suffix. The length is tested first, so the subtraction in the suffix comparison cannot
    // wrap below zero.
    if (name.size() < prefix.size() + 2 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    const size_t underscore = name.find('_', prefix.size());
    // At most four digits are let through, which keeps n at 9999 or less and the sum below far
    // from overflowing.
    if (underscore == std::string::npos || underscore == prefix.size() || underscore - prefix.size() > 4 ||
        underscore + suffix.size() > name.size()) {
        return 0;
    }
    int32_t n = 0;
    for (size_t i = prefix.size(); i < underscore; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        n = n * 10 + (name[i] - '0');
    }
    if (name[prefix.size()] == '0' || n < 1 || n > NewReplayManager::kSlots) {
        return 0;
    }
    return n;
}

// Game variables are read as floating-point values and cut to whole numbers; without a game state
// each of them counts as 0.
int32_t varInt(const char* name) { return gameInfo != nullptr ? truncToInt32(gameInfo->getVar(name)) : 0; }

// init takes a positive value as the slot to play back, and the automatic commits do nothing when
// it is 0. Missing settings count as 0.
int32_t replaySetting() { return systemInfo != nullptr ? systemInfo->replaySlot_ : 0; }

// On false, root is left as it was, and the folder getters below fall back to a path relative to
// the working directory.
bool userDataRoot(std::string& root) {
    if (systemInfo == nullptr) {
        return false;
    }
    root = systemInfo->getBaseDir() + "UserData/";
    return true;
}

// Digit n (units first) of a 128-bit value; 0 outside 0 … limit.
uint32_t digitOf(const UInt128& v, int32_t n, int32_t limit) {
    if (n < 0 || n > limit) {
        return 0;
    }
    return static_cast<uint32_t>(GameInfo2::getDigit(v, n));
}

}  // namespace

NewReplayManager::NewReplayManager() = default;
NewReplayManager::~NewReplayManager() = default;

std::string NewReplayManager::replayFolder() const {
    std::string root;
    return userDataRoot(root) ? root + "replay/" : std::string("UserData/replay/");
}
std::string NewReplayManager::oldReplayFolder() const {
    std::string root;
    return userDataRoot(root) ? root + "oldreplay/" : std::string("UserData/oldreplay/");
}
std::string NewReplayManager::hiscoreFolder() const {
    std::string root;
    return userDataRoot(root) ? root + "hiscorereplay/" : std::string("UserData/hiscorereplay/");
}

std::string NewReplayManager::slotFileName(int32_t slot, const std::string& dateText) const {
    return replayFolder() + "replay" + std::to_string(slot) + "_" + dateText + ".rpy";
}

// Every field after the year has a fixed width, so for four-digit years the text order of two
// dates is also their time order: 15 March 2024, 08:05:09 becomes 20240315080509.
std::string NewReplayManager::makeDateText() const {
    const platform::os::LocalTime t = platform::os::localTimeNow();
    char text[32];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// Looks at the folder itself and not at replays_, so files that failed to load are found too.
// Needs a slot of 1 or more, because 0 is what slotOfName answers for names of any other kind.
std::vector<std::string> NewReplayManager::slotEntries(int32_t slot, bool withFolders) const {
    std::vector<std::string> found;
    const std::string folder = replayFolder();
    for (const std::string& name : platform::os::listDirectory(folder)) {
        if (slotOfName(name) == slot && (withFolders || !platform::os::isDirectory(folder + name))) {
            found.push_back(name);
        }
    }
    return found;
}

// The pointer stays owned by replays_ and is good only until that entry is replaced or erased, so
// use it at once and do not keep it.
const NewReplayData* NewReplayManager::listed(int32_t slot) const {
    auto it = replays_.find(slot);
    return it == replays_.end() ? nullptr : it->second.get();
}

// The three objects are created before loadAllReplay, and the list is loaded before the configured
// slot is looked up in it. With a positive setting the mode becomes playback even when that slot
// is not listed; playback_ is then the empty object made here.
int32_t NewReplayManager::init() {
    active_ = 0;
    recording_ = std::make_shared<NewReplayData>();
    playback_ = std::make_shared<NewReplayData>();
    stageInfo_ = std::make_unique<NewReplayInfo>();
    loadAllReplay();
    const int32_t setting = replaySetting();
    if (setting > 0) {
        if (auto it = replays_.find(setting); it != replays_.end()) {
            playback_ = it->second;
            selectedSlot_ = setting;
        }
        mode_ = kModePlayback;
    }
    speedFactor_ = 1;
    restarted_ = 0;
    publishVersionText();
    return 0;
}

void NewReplayManager::setMode(int32_t mode) {
    mode_ = mode;
    publishVersionText();
}

void NewReplayManager::setSelectedSlot(int32_t slot) {
    selectedSlot_ = slot;
    publishVersionText();
}

// The text depends on mode_, selectedSlot_ and the listed replays, so a change to one of these has
// to be followed by a call here. Outside playback it is emptied. endReplay may skip the call
// because it only goes from restart to record mode, and the text is empty in both.
void NewReplayManager::publishVersionText() {
    versionText_->set(mode_ == kModePlayback ? getReplayVersionText() : std::string());
}

// Counts a step only between startReplay and endReplay; the result tells the caller whether it was
// counted.
bool NewReplayManager::noteLogicStep() {
    if (active_ == 0) {
        return false;
    }
    ++stageStep_;
    return true;
}

// Opens the stage named by the "stagenum" variable. Record mode notes the start values that a
// later playback needs. The other modes load the stage from playback_, and restart mode then also
// prepares stageInfo_, because endReplay will record that stage.
void NewReplayManager::startReplay() {
    if (recording_ == nullptr) {
        recording_ = std::make_shared<NewReplayData>();
        playback_ = std::make_shared<NewReplayData>();
        stageInfo_ = std::make_unique<NewReplayInfo>();
    }
    const int32_t stage = varInt("stagenum");
    using S = ReplayStageWords;
    if (mode_ == kModeRecord) {
        // Zeroed first so that no value of the previous stage survives in a word that is not
        // filled below or in recordStage.
        stageInfo_->words_ = {};
        if (gameInfo != nullptr) {
            stageInfo_->words_[S::kRankStart] = static_cast<uint32_t>(gameInfo->rank_);
        }
        stageInfo_->words_[S::kTensionStart] = static_cast<uint32_t>(varInt("tension"));
        stageInfo_->words_[S::kMissCountStart] = static_cast<uint32_t>(varInt("misscount"));
        if (gameInfo2 != nullptr) {
            stageInfo_->words_[S::kRateFracStart] = gameInfo2->getScoreRateFrac();
            stageInfo_->words_[S::kRateWholeStart] = gameInfo2->getScoreRateInt();
            stageInfo_->words_[S::kBaseStart] = gameInfo2->scoreBase_.w[0];
        }
        if (inputManager != nullptr) {
            inputManager->clearKeyState();
        }
    } else {
        if (inputManager != nullptr) {
            inputManager->replayFlags_ &= ~DInputManager::kReplayFinished;
            inputManager->replayFlags_ |= DInputManager::kReplayPlaying;
            if (inputManager->replayReader_ != nullptr) {
                // Must come before restoreStage. The reader ignores a stream of length 0, so masks
                // of an earlier stage would stay queued without this, and running it afterwards
                // would empty the stream just loaded.
                inputManager->replayReader_->create(nullptr, 0);
            }
            inputManager->clearKeyState();
        }
        const std::array<uint32_t, 2> here = gameInfo != nullptr ? gameInfo->machineId() : std::array<uint32_t, 2>{};
        using H = ReplayHeaderWords;
        // A replay counts as foreign when either machine id word differs or when it already
        // carries the mark. The mark also goes into recording_, so a recording made on top of a
        // foreign replay keeps it when written. playback_ may be the very object listed in
        // replays_, which then shows the mark too.
        if (playback_->header_[H::kMachineId] != here[0] || playback_->header_[H::kMachineId + 1] != here[1] ||
            playback_->header_[H::kForeign] != 0) {
            recording_->header_[H::kForeign] = 1;
            playback_->header_[H::kForeign] = 1;
            foreignFlags_ = 1;
        }
        playback_->restoreStage(stage);
        if (mode_ == kModeRestart) {
            restartStage(stage);
        }
    }
    if (gameInfo != nullptr) {
        gameInfo->slowMode_ = 0;
    }
    if (frameCounter != nullptr) {
        // The stage's frame counts and its frame-rate record start from zero here; recordStage
        // reads them at the end as the totals of this stage alone.
        frameCounter->stageStartFrame = frameCounter->frameNumber;
        frameCounter->pausedFrames = 0;
        frameCounter->stageDroppedFrames = 0;
        frameCounter->activeFrames = 0;
        frameCounter->stagePlayFrames = 0;
        frameCounter->fpsRecord.clear();
    }
    // Runs while the stage is not yet active on a first start, and before stageStep_ is zeroed, so
    // steps noted inside the hook do not count towards the stage.
    if (stageStartHook_) {
        stageStartHook_();
    }
    stageNumber_ = stage;
    stageStep_ = 0;
    active_ = 1;
}

// Carries the start values of the replayed stage over into stageInfo_, so the stage recorded from
// here has the same starting point as the one it repeats. Expects stageInfo_ to exist, which init
// or startReplay sees to. Without that stage in playback_ it changes nothing.
HRESULT NewReplayManager::restartStage(int32_t stage) {
    const NewStageReplayData* data = playback_ != nullptr ? playback_->stage(stage) : nullptr;
    if (data == nullptr) {
        return E_FAIL;
    }
    using S = ReplayStageWords;
    for (size_t i : {size_t{S::kRankStart}, size_t{S::kTensionStart}, size_t{S::kMissCountStart},
                     size_t{S::kRateFracStart}, size_t{S::kRateWholeStart}, size_t{S::kBaseStart}}) {
        stageInfo_->words_[i] = data->words_[i];
    }
    const uint32_t startFlags = data->words_[S::kStartFlags];
    if (gameInfo != nullptr) {
        // The word is stored unsigned, so it is turned back into a signed number before it becomes
        // a variable's value.
        gameInfo->setVar("misscount", static_cast<double>(static_cast<int32_t>(data->words_[S::kMissCountStart])));
        // Bit 2 of the start flags is the player type and bit 3 the disabled switch: 0xC sets type
        // 1 and turns switching off. A clear bit 3 leaves the switch as it is.
        gameInfo->setVar("_player_type", static_cast<double>((startFlags >> 2) & 1u));
        if ((startFlags & 0x8u) != 0) {
            gameInfo->playerSwitchEnabled_ = 0;
        }
    }
    if (gameInfo2 != nullptr) {
        // The score restarts from zero, and the digits derived from it have to be refreshed to
        // match.
        gameInfo2->score_ = UInt128();
        gameInfo2->updateScoreDigits();
    }
    // Keeps commitHiscoreReplay from writing a play that contains a restarted stage.
    restarted_ = 1;
    return S_OK;
}

// A second call without a startReplay in between returns at once, so the commit methods can call
// this without knowing whether a stage is open.
void NewReplayManager::endReplay() {
    if (active_ == 0) {
        return;
    }
    active_ = 0;
    if (mode_ == kModePlayback) {
        if (inputManager != nullptr) {
            inputManager->replayFlags_ |= DInputManager::kReplayFinished;
        }
    } else {
        recordStage();
    }
    // A restart lasts one stage. The change has to wait until the stage is recorded; the next
    // startReplay then takes its start values from the live game.
    if (mode_ == kModeRestart) {
        mode_ = kModeRecord;
    }
}

// Joins the key masks, the frame-rate history and the end values into one stage of recording_. The
// start values were put into stageInfo_ when the stage opened.
void NewReplayManager::recordStage() {
    if (mode_ == kModePlayback || inputManager == nullptr || inputManager->replayWriter_ == nullptr) {
        return;
    }
    DInputDeviceReplayWriter& writer = *inputManager->replayWriter_;
    // Queues the mask of the last step, which no further poll would store, so it has to precede
    // serialize.
    writer.endStage();
    const std::vector<uint8_t> keys = writer.serialize();
    // No step ran, so an earlier recording of the same stage stays in place.
    if (keys.empty()) {
        return;
    }
    std::vector<uint8_t> fps;
    if (frameCounter != nullptr) {
        size_t length = 0;
        std::unique_ptr<uint8_t[]> history = frameCounter->saveFpsHistory(length);
        if (history != nullptr) {
            fps.assign(history.get(), history.get() + length);
        }
    }
    using S = ReplayStageWords;
    auto& w = stageInfo_->words_;
    if (gameInfo2 != nullptr) {
        for (size_t i = 0; i < 4; ++i) {
            w[S::kScore + i] = gameInfo2->score_.w[i];
        }
        w[S::kRateFracEnd] = gameInfo2->getScoreRateFrac();
        w[S::kRateWholeEnd] = gameInfo2->getScoreRateInt();
        // Only the lowest 32 bits of the base are kept.
        w[S::kBaseEnd] = gameInfo2->scoreBase_.w[0];
    }
    if (frameCounter != nullptr) {
        w[S::kStageFrames] = frameCounter->stagePlayFrames;
        w[S::kMovableFrames] = frameCounter->activeFrames;
    }
    w[S::kStageMissCount] = static_cast<uint32_t>(varInt("stagemisscount"));
    w[S::kEndFlags] = replayEndFlags(varInt("stageflag"), varInt("_player_type"),
                                     gameInfo != nullptr && gameInfo->playerSwitchEnabled_ == 0, varInt("weapontype"));
    recording_->setStage(*stageInfo_, varInt("stagenum"), keys, fps);
    // Empties the queue, otherwise the next stage's stream would begin with this stage's masks.
    // The bytes were copied out before.
    writer.create(nullptr, 0);
}

// An empty result from buildFile means that no stage was recorded; that case fails without a log
// line and before any folder is created.
HRESULT NewReplayManager::writeRecording(const std::string& folder, const std::string& path) {
    if (recording_ == nullptr) {
        return E_FAIL;
    }
    const std::vector<uint8_t> bytes = recording_->buildFile(gatherReplayWriteValues());
    if (bytes.empty()) {
        return E_FAIL;
    }
    if (!platform::os::createDirectories(folder) || !platform::os::writeFileAtomic(path, bytes)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
        return E_FAIL;
    }
    return S_OK;
}

// Replaces the slot's file on disk only. replays_ keeps its earlier entry until loadAllReplay runs
// again.
HRESULT NewReplayManager::commitReplay(int32_t slot) {
    if (slot < 1 || slot > kSlots) {
        writeDebugLine("NewReplayManager::commitReplay() no slot " + std::to_string(slot));
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    // A watched replay is not a play: its slot and every other stay as they
    // are (the recording in memory is an earlier play's).
    if (mode_ == kModePlayback) {
        writeDebugLine("NewReplayManager::commitReplay() refused: a replay plays back");
        return E_FAIL;
    }
    // Taken once, so the staged and the final name agree even if the second changes during the
    // write.
    const std::string dateText = makeDateText();
    const std::string name = "replay" + std::to_string(slot) + "_" + dateText + ".rpy";
    const std::string path = replayFolder() + name;
    // The new file is complete under a name no listing matches before any
    // old file moves; then every file of the slot (one of the same second
    // too) goes to oldreplay, and last the staged file takes its name. So
    // the slot never lists two files: a commit killed after the staged file
    // is complete leaves it as the newest of its slot, and the next start
    // finishes the commit (removeStaleUserTemporaries); killed before, the
    // old file stays in place.
    const std::string staged = path + ".new";
    if (writeRecording(replayFolder(), staged) != S_OK) {
        return E_FAIL;
    }
    moveSlotToRemoved(slot);
    if (!platform::os::renameReplacing(staged, path)) {
        // The staged file stays: the next start finishes the commit.
        VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
        return E_FAIL;
    }
    return S_OK;
}

// The entry in replays_ stays, so the getters still answer for the slot; removeReplay drops that
// as well.
int32_t NewReplayManager::moveToRemoved(int32_t slot) {
    moveSlotToRemoved(slot);
    return 0;
}

int32_t NewReplayManager::removeReplay(int32_t slot) {
    moveToRemoved(slot);
    replays_.erase(slot);
    return 0;
}

// Moves each file of the slot, not just the one that is listed. A failed move is logged and the
// loop goes on with the next file.
void NewReplayManager::moveSlotToRemoved(int32_t slot) {
    for (const std::string& entry : slotEntries(slot, false)) {
        const std::string from = replayFolder() + entry;
        const std::string to = oldReplayFolder() + entry;
        platform::os::createDirectories(oldReplayFolder());
        if (!platform::os::renameReplacing(from, to)) {
            writeDebugLine("NewReplayManager::moveToRemoved() Error");
            writeDebugLine(replayFolder() + "replay" + std::to_string(slot) + "_*.rpy");
            writeDebugLine(from);
            writeDebugLine(to);
        }
    }
}

// startReplay reopens the current stage after the write, whether or not it succeeded: it takes new
// start values and zeroes the stage's counters.
HRESULT NewReplayManager::commitHiscoreFile() {
    const HRESULT hr = writeRecording(hiscoreFolder(), hiscoreFolder() + "replay999_" + makeDateText() + ".rpy");
    startReplay();
    return hr;
}

// The open stage is closed first so that it is part of the file. With no free slot nothing is
// written, and the stage stays closed either way.
int32_t NewReplayManager::commitReplayAuto() {
    if (replaySetting() == 0 || mode_ == kModePlayback) {
        return 0;
    }
    endReplay();
    const int32_t slot = findFreeSlot();
    if (slot > 0) {
        commitReplay(slot);
    }
    return 0;
}

// Writes only a play without continues or restarted stages whose score is at least hiscoreTotal_;
// an equal score is written too. These tests come before endReplay, so a refused call leaves the
// open stage running.
int32_t NewReplayManager::commitHiscoreReplay() {
    if (replaySetting() == 0 || varInt("continuenum") > 0 || mode_ == kModePlayback || restarted_ != 0) {
        return 0;
    }
    if (gameInfo2 != nullptr && UInt128::compare(gameInfo2->score_, hiscoreTotal_) == 1) {  // score below
        return 0;
    }
    endReplay();
    commitHiscoreFile();
    active_ = 1;
    return 0;
}

// Drops what has been recorded and empties both input queues. playback_, the selected slot and the
// listed replays stay.
int32_t NewReplayManager::clearReplay() {
    foreignFlags_ = 0;
    if (recording_ != nullptr) {
        recording_->clear();
    }
    if (inputManager != nullptr) {
        if (inputManager->replayWriter_ != nullptr) {
            inputManager->replayWriter_->create(nullptr, 0);
        }
        if (inputManager->replayReader_ != nullptr) {
            inputManager->replayReader_->create(nullptr, 0);
        }
    }
    return 0;
}

void NewReplayManager::loadAllReplay() {
    // One listing of the folder; each slot keeps its first file in name order.
    const std::string folder = replayFolder();
    std::map<int32_t, std::string> first;
    for (const std::string& name : platform::os::listDirectory(folder)) {
        const int32_t slot = slotOfName(name);
        // contains makes the first name win, and folders are passed over, so a folder with a
        // matching name cannot take the slot from a file.
        if (slot != 0 && !first.contains(slot) && !platform::os::isDirectory(folder + name)) {
            first.emplace(slot, name);
        }
    }
    for (const auto& [slot, name] : first) {
        // Each file is read into a new object, never into the listed one: playback_ may still
        // share the old object and keeps it unchanged.
        auto replay = std::make_shared<NewReplayData>();
        if (replay->readFile(folder + name) != S_OK) {
            writeDebugLine("NewReplayManager::loadAllReplay() skipped " + folder + name);
            // A file that cannot be read also removes what was listed for its slot, so the getters
            // do not show a replay that is no longer readable.
            replays_.erase(slot);
            continue;
        }
        replays_[slot] = std::move(replay);
    }
    speedFactor_ = 1;
    publishVersionText();
}

// Answers from playback_ once a slot is selected and from the running recording before that. out
// is written only when the result is true.
bool NewReplayManager::stageFlagWord(uint32_t& out) const {
    const NewReplayData* held = selectedSlot_ >= 0 && playback_ != nullptr ? playback_.get() : recording_.get();
    if (held == nullptr) {
        return false;
    }
    out = held->headerWord(ReplayHeaderWords::kStageMask);
    return true;
}

// Shares the listed object with playback_, so the replay survives a later removal from replays_.
// An unlisted slot leaves the selection as it was.
HRESULT NewReplayManager::selectReplay(int32_t slot) {
    auto it = replays_.find(slot);
    if (it == replays_.end()) {
        return E_FAIL;
    }
    playback_ = it->second;
    selectedSlot_ = slot;
    publishVersionText();
    return S_OK;
}

// Goes by the files on disk, so a broken replay that is missing from replays_ still occupies its
// slot.
int32_t NewReplayManager::findFreeSlot() const {
    // One element more than there are slots, so a slot number is its own index; element 0 is
    // unused.
    std::vector<bool> taken(kSlots + 1, false);
    const std::string folder = replayFolder();
    for (const std::string& name : platform::os::listDirectory(folder)) {
        const int32_t slot = slotOfName(name);
        if (slot != 0 && !platform::os::isDirectory(folder + name)) {
            taken[static_cast<size_t>(slot)] = true;
        }
    }
    for (int32_t n = 1; n <= kSlots; ++n) {
        if (!taken[static_cast<size_t>(n)]) {
            return n;
        }
    }
    VELLIS_LOG_FAILED(E_FAIL);
    return -1;
}

HRESULT NewReplayManager::writeReceivedReplay(const uint8_t* bytes, size_t length) {
    // Read once, so the value that is checked is also the one that names the file.
    const int32_t slot = receiveSlot_.load();
    if (bytes == nullptr || slot < 1 || slot > kSlots) {
        return E_FAIL;
    }
    // Only the file is written here; it appears in replays_ after the next loadAllReplay.
    const std::string path = slotFileName(slot, makeDateText());
    if (!platform::os::createDirectories(replayFolder()) ||
        !platform::os::writeFileAtomic(path, std::span<const uint8_t>(bytes, length))) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
        return E_FAIL;
    }
    return S_OK;
}

// Reads the file's bytes from disk, not the parsed object. Like loadAllReplay, it takes the first
// match of the listing.
std::vector<uint8_t> NewReplayManager::readReplayForUpload(int32_t slot) const {
    const std::vector<std::string> entries = slotEntries(slot, false);
    if (entries.empty()) {
        return {};
    }
    std::optional<std::vector<uint8_t>> bytes = platform::os::readFile(replayFolder() + entries.front());
    if (!bytes) {
        VELLIS_LOG_FAILED(E_FAIL);
        return {};
    }
    return std::move(*bytes);
}

// ---- Display getters ----

int32_t NewReplayManager::getReplayMajorVersion(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kVersion) / 100) : 1;
}
int32_t NewReplayManager::getReplayMinorVersion1(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kVersion) / 10 % 10) : 0;
}
int32_t NewReplayManager::getReplayMinorVersion2(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kVersion) % 10) : 0;
}
int32_t NewReplayManager::getReplayDFrame(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kTotalMovable)) : 0;
}
// Gives only the lowest 32 bits of the 128-bit score; the digit getters below cover the whole
// value.
uint32_t NewReplayManager::getReplayScore(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? r->headerWord(ReplayHeaderWords::kScore) : 0;
}
uint32_t NewReplayManager::getReplayScoreFigure(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<uint32_t>(GameInfo2::countDigits(r->score())) : 0;
}
uint32_t NewReplayManager::getReplayScoreNumFigNum(int32_t slot, int32_t n) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? digitOf(r->score(), n, 31) : 0;
}
uint32_t NewReplayManager::getReplayRateFigure(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<uint32_t>(GameInfo2::countDigits(r->rate())) : 0;
}
uint32_t NewReplayManager::getReplayRateNumFigNum(int32_t slot, int32_t n) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? digitOf(r->rate(), n, 31) : 0;
}
int32_t NewReplayManager::getReplayMaxStage(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->highestStage()) : 0;
}
// The mask holds two bits per stage, stage 1 lowest. Stage 3 sits in bits 4 and 5, so a mask of
// 0x20 gives 2 for it and 0 for the others.
int32_t NewReplayManager::getReplayEachStage(int32_t slot, int32_t stage) const {
    const NewReplayData* r = listed(slot);
    if (r == nullptr || stage < 1 || stage > NewReplayData::kStages) {
        return 1;
    }
    return static_cast<int32_t>((r->headerWord(ReplayHeaderWords::kStageMask) >> (2 * (stage - 1))) & 3u);
}
// A missing stage counts as one digit, and the matching digit getter answers 0 for it, so together
// they describe the number 0.
uint32_t NewReplayManager::getReplayStageScoreFigure(int32_t slot, int32_t stage) const {
    const NewReplayData* r = listed(slot);
    const NewStageReplayData* s = r != nullptr ? r->stage(stage) : nullptr;
    return s != nullptr ? static_cast<uint32_t>(GameInfo2::countDigits(s->score())) : 1;
}
uint32_t NewReplayManager::getReplayStageScoreNumFigNum(int32_t slot, int32_t stage, int32_t n) const {
    const NewReplayData* r = listed(slot);
    const NewStageReplayData* s = r != nullptr ? r->stage(stage) : nullptr;
    return s != nullptr ? digitOf(s->score(), n, 31) : 0;
}
uint32_t NewReplayManager::getReplayStageRateFigure(int32_t slot, int32_t stage) const {
    const NewReplayData* r = listed(slot);
    const NewStageReplayData* s = r != nullptr ? r->stage(stage) : nullptr;
    return s != nullptr ? static_cast<uint32_t>(GameInfo2::countDigits(s->rate())) : 1;
}
uint32_t NewReplayManager::getReplayStageRateNumFigNum(int32_t slot, int32_t stage, int32_t n) const {
    const NewReplayData* r = listed(slot);
    const NewStageReplayData* s = r != nullptr ? r->stage(stage) : nullptr;
    return s != nullptr ? digitOf(s->rate(), n, 15) : 0;
}
uint32_t NewReplayManager::getReplayStageMissCount(int32_t slot, int32_t stage) const {
    const NewReplayData* r = listed(slot);
    const NewStageReplayData* s = r != nullptr ? r->stage(stage) : nullptr;
    return s != nullptr ? s->word(ReplayStageWords::kStageMissCount) : 0;
}
// The date word for 15 March 2024 is 540315: 54 + 1970 is the year, 5403 % 100 the month 3, and
// the last two digits the day 15.
int32_t NewReplayManager::getReplayYear(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kDate) / 10000 + 1970) : 0;
}
int32_t NewReplayManager::getReplayMonth(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kDate) / 100 % 100) : 0;
}
int32_t NewReplayManager::getReplayDay(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kDate) % 100) : 0;
}
int32_t NewReplayManager::getReplayMmdd(int32_t slot) const {
    return getReplayMonth(slot) * 100 + getReplayDay(slot);
}
// The time word is read as hours * 100 + minutes, so 2137 gives 21 here and 37 in getReplayMin.
int32_t NewReplayManager::getReplayHour(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kTime) / 100) : 0;
}
int32_t NewReplayManager::getReplayMin(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kTime) % 100) : 0;
}
int32_t NewReplayManager::getReplayHhmm(int32_t slot) const {
    return getReplayHour(slot) * 100 + getReplayMin(slot);
}
// The flags word holds four-bit fields: this one in bits 0 to 3, difficulty in 4 to 7, practice
// mode in 8 to 11 and weapon in 12 to 15. A word of 0x1025 gives 5, 2, 0 and 1.
int32_t NewReplayManager::getReplayVellis(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kFlags) & 0xFu) : 0;
}
int32_t NewReplayManager::getReplayWeapon(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kFlags) >> 12 & 0xFu) : 0;
}
int32_t NewReplayManager::getReplayDifficulty(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    if (r == nullptr) {
        return 0;
    }
    const int32_t d = static_cast<int32_t>(r->headerWord(ReplayHeaderWords::kFlags) >> 4 & 0xFu);
    // A stored value outside 1 to 6 is answered as 0, the same as for an unlisted slot.
    return d >= 1 && d <= 6 ? d : 0;
}
int32_t NewReplayManager::getReplayPracticeMode(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr && (r->headerWord(ReplayHeaderWords::kFlags) & 0xF00u) != 0 ? 1 : 0;
}
// Gives one of the eight UTF-16 units of the name, or 32, a space, for an unlisted slot.
int32_t NewReplayManager::getReplayName(int32_t slot, int32_t index) const {
    const NewReplayData* r = listed(slot);
    if (r == nullptr) {
        return 32;
    }
    // An index out of range is moved to the nearest word and keeps its half: -3 becomes 1, 8
    // becomes 6 and 9 becomes 7.
    if (index < 0) {
        index = (index % 2 == 0) ? 0 : 1;
    } else if (index > 7) {
        index = (index % 2 == 0) ? 6 : 7;
    }
    const uint32_t word = r->headerWord(ReplayHeaderWords::kName + static_cast<size_t>(index / 2));
    // The even character of a pair is in the upper half of the word, so index 5 reads the lower
    // half of word 2.
    return static_cast<int32_t>(index % 2 == 0 ? word >> 16 : word & 0xFFFFu);
}
uint32_t NewReplayManager::getReplayTotalFrame(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? r->headerWord(ReplayHeaderWords::kTotalFrames) : 0;
}
uint32_t NewReplayManager::getReplayTotalFrameFigure(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? static_cast<uint32_t>(GameInfo2::countDigits(UInt128(getReplayTotalFrame(slot)))) : 0;
}
uint32_t NewReplayManager::getReplayTotalFrameNumFigNum(int32_t slot, int32_t n) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? digitOf(UInt128(getReplayTotalFrame(slot)), n, 31) : 0;
}
uint32_t NewReplayManager::getReplayTotalTime(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? r->headerWord(ReplayHeaderWords::kPlaySeconds) : 0;
}
// In hundredths, so 5994 stands for 59.94 frames per second.
uint32_t NewReplayManager::getReplayAvgFps100(int32_t slot) const {
    const NewReplayData* r = listed(slot);
    return r != nullptr ? r->headerWord(ReplayHeaderWords::kAvgFps100) : 0;
}
std::string NewReplayManager::getReplayVersionText() const {
    // Tested first because the major version of an unlisted slot is answered as 1, which would
    // otherwise show as "ver1.00".
    if (listed(selectedSlot_) == nullptr) {
        return {};
    }
    return "ver" + std::to_string(getReplayMajorVersion(selectedSlot_)) + "." +
           std::to_string(getReplayMinorVersion1(selectedSlot_)) + std::to_string(getReplayMinorVersion2(selectedSlot_));
}
