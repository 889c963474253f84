// GameInfo: lifecycle, variables, score and per-play counters, frame step.

#include "Src/runtime/game_info.h"

#include <algorithm>
#include <sstream>

#include "Src/core/static_names.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

// Keeps the shared run state: named variables held as doubles in tables_, plus plain integer
// counters that the frame step and scene switches change. Variables meant as integers are
// truncated when read here. shutdown() writes files only after init() has set initialised_. The
// score total wraps as unsigned, while p-rate and spirit are summed in 64 bits and clamped. A
// pause change is first requested, and paused_ flips only when applyPauseToggle() consumes the
// request.
GameInfo* gameInfo = nullptr;

namespace {

// Packs the version as major × 256 + minor, so 1 and 5 give 261. The constructor calls this, so
// systemInfo must be set before GameInfo is built or the ranking tables receive 0.
uint32_t versionWord() {
    if (systemInfo == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(systemInfo->majorVersion_) * 256 +
           static_cast<uint32_t>(systemInfo->minorVersion_);
}

template <class Map>
void zeroFlagIds(Map& map) {
    // Indexing creates missing entries, so ids 0-127 all exist afterwards; entries with other ids
    // keep their values.
    for (int32_t id = 0; id < GameInfo::kFlagIds; ++id) {
        map[id] = 0;
    }
}

}  // namespace

GameInfo::GameInfo() : ranking_(versionWord()) {
    for (auto& table : savedGameFlags_) {
        zeroFlagIds(table);
    }
    for (auto& table : collections_) {
        zeroFlagIds(table);
    }
}

GameInfo::~GameInfo() {
    shutdown();
}

void GameInfo::init() {
    initialised_ = 1;
    power_ = 0;
    reachedStages1_.fill(0);
    reachedStages2_.fill(0);
    endingFlags_.fill(0);
    {
        // The score-server thread copies myName_ under this lock; tmpName_ is not shared and is
        // filled outside it.
        std::lock_guard lock(shareMutex_);
        myName_.fill(kBlankPair);
    }
    tmpName_.fill(kBlankPair);
    for (auto& table : gameFlags_) {
        zeroFlagIds(table);
    }
    for (auto& table : savedGameFlags_) {
        zeroFlagIds(table);
    }
    // The variable is the working copy until shutdown() truncates it back into SystemInfo.
    setVarById(game_var::maxContinueNum, systemInfo != nullptr ? systemInfo->maxContinue_ : 0);
    readReadText();
}

// The current game flags, reached stages, ending flags and names survive a reset.
int GameInfo::reset() {
    resetRankingTables();
    for (auto& table : savedGameFlags_) {
        zeroFlagIds(table);
    }
    {
        std::lock_guard lock(shareMutex_);
        for (auto& table : collections_) {
            zeroFlagIds(table);
        }
    }
    power_ = 0;
    textSkippable_ = 0;
    nmachineBullets_ = 0;
    return 0;
}

void GameInfo::shutdown() {
    if (initialised_ == 0) {
        return;
    }
    // Cleared before the writes, so a second call, such as the destructor's, returns at once.
    initialised_ = 0;
    if (gameStateServices.replayExists() && !gameStateServices.replayPlaysBack() &&
        getVarById(game_var::practiceMode) == 0.0 && gameStateServices.scoreData != nullptr) {
        gameStateServices.scoreData->writeScoreFile();
    }
    writeReadText();
    writeMachineIdFile();
    if (systemInfo != nullptr) {
        systemInfo->maxContinue_ = truncToInt32(getVarById(game_var::maxContinueNum));
    }
    setIntVarById(game_var::ignoreCollision, 0);
}

void GameInfo::dumpVars() const {
    std::ostringstream text;
    tables_.dumpVars(text);
    std::string all = text.str();
    // Without this, a trailing newline would add an empty line to the log.
    if (!all.empty() && all.back() == '\n') {
        all.pop_back();
    }
    size_t start = 0;
    // For "a\nb" the first pass writes "a" and moves start to 2; the second finds no newline,
    // writes "b" and stops. An empty dump still writes one empty line.
    while (start <= all.size()) {
        const size_t end = all.find('\n', start);
        const size_t stop = end == std::string::npos ? all.size() : end;
        writeDebugLine(std::string_view(all).substr(start, stop - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

double GameInfo::getNumber(int32_t) const {
    return 0.0;
}

// ---- Score and counters -----------------------------------------------------

void GameInfo::addScore(int32_t points) {
    if (gameInfo2 != nullptr) {
        gameInfo2->addScore(points);
    }
    // The cast makes negative points subtract modulo 2^32: 100 plus -30 gives 70.
    scoreTotal_ += static_cast<uint32_t>(points);
}

int32_t GameInfo::getScore() {
    if (systemInfo != nullptr && systemInfo->sysType_ == 3) {
        return static_cast<int32_t>(scoreTotal_);
    }
    // Each continue adds one point: a total of 5000 with 2 continues reads 5002.
    const auto continues = static_cast<uint32_t>(truncToInt32(getVarById(game_var::continueNum)));
    return static_cast<int32_t>(scoreTotal_ + continues);
}

int32_t GameInfo::getDiffScore() {
    const auto target = static_cast<uint32_t>(truncToInt32(getVarById(game_var::targetScore)));
    // Compared unsigned and before subtracting, since a target below the total would wrap to a
    // huge difference.
    if (target <= scoreTotal_) {
        return 0;
    }
    return static_cast<int32_t>(target - scoreTotal_);
}

int32_t GameInfo::getDiffScoreFigure() {
    const auto target = static_cast<uint32_t>(truncToInt32(getVarById(game_var::targetScore)));
    const auto diff = static_cast<int32_t>(target - scoreTotal_);
    return countDigits(std::max(diff, 0));
}

int32_t GameInfo::getHiScore2() {
    const int32_t d = truncToInt32(getVarById(game_var::difficulty));
    // The variable counts from 1, the ranking index from 0.
    const int32_t k = truncToInt32(getVarById(game_var::vellisType)) - 1;
    const uint32_t h = ranking_.getHiScore(d, k, 0);  // 0 outside 0-4
    // getScore() turns totals above 2147483647 negative; casting back to unsigned lets them
    // compare correctly.
    return static_cast<int32_t>(std::max(h, static_cast<uint32_t>(getScore())));
}

int32_t GameInfo::getHiScore2Figure() {
    return countDigits(getHiScore2());
}

void GameInfo::applyPRateClamps(int64_t value) {
    if (value < 1) {
        value = 0;
    }
    if (value >= 1000001) {
        value = 1000000;
    }
    prate_ = static_cast<int32_t>(value);
    const double frame = static_cast<double>(gameStateServices.currentFrame());
    // The hold overwrites the stored rate, so the earlier value does not return when it ends. With
    // the variable at 300, frame 299 still forces 0 and frame 300 keeps the clamped value.
    if (getVarById(game_var::missAbsZeroFrame) > frame) {
        prate_ = 0;
    }
}

void GameInfo::setPRate(int32_t n) {
    applyPRateClamps(n);
}

void GameInfo::addPRate(int32_t delta) {
    // Widened before adding, so a large delta reaches the clamp instead of overflowing.
    applyPRateClamps(int64_t{prate_} + delta);
}

void GameInfo::addSpirit(int32_t delta) {
    const int64_t sum = int64_t{spirit_} + delta;
    // The lower limit only keeps the cast in range. A deficit is really stored: -500 plus 300
    // leaves -200, which getSpirit() still shows as 0.
    spirit_ = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, 20000));
}

double GameInfo::getVellisRate() const {
    // The product and the sum in 32-bit integers, as the counters are kept.
    const auto product = static_cast<int32_t>(100u * static_cast<uint32_t>(rateCounterA_));
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(rateCounterA_) +
                                          static_cast<uint32_t>(rateCounterB_));
    if (sum == 0) {
        return 100.0;
    }
    // Counters of 300 and 100 give 30000 / 400 = 75.0.
    return static_cast<double>(product) / static_cast<double>(sum);
}

void GameInfo::setMPoint(double v) {
    mpoint_ = std::clamp(v, 0.0, 1200.0);
}

void GameInfo::requestPauseChange(int32_t wanted) {
    // wanted must be 0 or 1, the values paused_ takes; anything else always requests a flip.
    // Asking for the current state does not withdraw a request already pending.
    if (wanted != paused_) {
        pauseToggleRequested_ = 1;
    }
}

NameId GameInfo::spFlagName() {
    return game_var::spFlag;
}
NameId GameInfo::spMissFlagName() {
    return game_var::spMissFlag;
}

void GameInfo::setSpFrame(int32_t n) {
    const double cap = getVarById(game_var::maxSpFrame);
    // With a cap of 60.9, n = 61 stores 60, while n = 60 is stored unchanged.
    setVarById(game_var::spFrame, cap < n ? truncToInt32(cap) : n);
}

int32_t GameInfo::getSpFrame() {
    return truncToInt32(getVarById(game_var::spFrame));
}

void GameInfo::incSpFrame() {
    double* frame = varSlot(game_var::spFrame);
    *frame += 1.0;
    // This read may enter a missing variable; frame stays usable because table slots remain valid
    // once found.
    const double cap = getVarById(game_var::maxSpFrame);
    if (cap < *frame) {
        *frame = truncToInt32(cap);
    }
}

void GameInfo::clearSpFlag() {
    setVarById(game_var::spFlag, 0.0);
}
void GameInfo::setSpMissFlag() {
    setVarById(game_var::spMissFlag, 1.0);
}

// ---- Frame step and scene switch ---------------------------------------------

void GameInfo::applyPauseToggle() {
    if (pauseToggleRequested_ != 0) {
        // Several requests between two steps therefore cause a single flip.
        pauseToggleRequested_ = 0;
        paused_ = paused_ == 0 ? 1 : 0;
    }
}

void GameInfo::countPlayFrame() {
    // These two counters feed getVellisRate(), which gives the share of frames played as type 0.
    if (truncToInt32(getVarById(game_var::playerType)) == 0) {
        ++rateCounterA_;
    } else {
        ++rateCounterB_;
    }
}

void GameInfo::decayPRate() {
    if (inPlay_ != 0 && pRateDecay_ != 0) {
        // Truncation drops the fraction: 2.7 takes off 2 per frame, and anything below 1 takes off
        // nothing.
        addPRate(truncToInt32(getVarById(game_var::absDecVal) * -1.0));
    }
}

void GameInfo::stepSupporterFrame() {
    if (getSpFlag() == 0) {
        incSpFrame();
    }
}

void GameInfo::resetForSceneSwitch() {
    pauseEnabled_ = 1;
    cutinMode_ = 0;
    // paused_ itself stays set until the next applyPauseToggle() flips it.
    if (paused_ != 0) {
        pauseToggleRequested_ = 1;
    }
    // Counts down one per scene switch and stops at 0.
    if (reconfigState_ > 0) {
        --reconfigState_;
    }
    gameOver_ = 0;
    // The game over ends here, and so does what started it: a "tension"
    // left below 0 by a lost play would make the miss check of the next
    // scene's first step start a new game over and take that scene's player
    // (a menu's cursor) at once. A scene that plays sets its own tension.
    if (tables_.getVar("tension") < 0.0) {
        tables_.setVar("tension", 0.0);
    }
    textSkippable_ = 0;
    playerSwitchEnabled_ = 1;
    absDecel_ = 0;
    damagePassesEnabled_ = 1;
    for (NameId name :
         {game_var::everyTimeRebuildVertex, game_var::blurPower, game_var::pressureBlurPower,
          game_var::campReturnDisabled, game_var::envMapScrollSpeed, game_var::tutorialMode}) {
        setGlobalVarById(name, 0.0);
    }
    clearLocks();
}

bool GameInfo::isLocked(int32_t id) const {
    const auto it = locks_.find(id);
    // A released lock stays in the map with value 0, so presence alone does not mean locked.
    return it != locks_.end() && it->second != 0;
}

void GameInfo::setMaxStageUpdate(int32_t on) {
    // Only the change from 0 to 1 resets the two variables; repeating 1 leaves them alone.
    if (maxStageUpdate_ == 0 && on == 1) {
        setVarById(game_var::stageFlag, -1.0);
        setVarById(game_var::stageNum, -1.0);
    }
    maxStageUpdate_ = on;
}

ScoreServerSnapshot GameInfo::snapshotForScoreServer() const {
    ScoreServerSnapshot snapshot;
    // Held across both copies, so the name and the collection belong to the same moment.
    std::lock_guard lock(shareMutex_);
    snapshot.playerName = myName_;
    snapshot.collection.assign(collections_[0].begin(), collections_[0].end());
    // The hash map's iteration order is unspecified; sorting the pairs puts them in id order.
    std::sort(snapshot.collection.begin(), snapshot.collection.end());
    return snapshot;
}

void GameInfo::findDeathNoBulletSlot() { deathNoBulletSlot_ = tables_.varSlot(deathNoBulletFrameName); }

void GameInfo::findTtcNoBulletSlot() { ttcNoBulletSlot_ = tables_.varSlot(ttcNoBulletFrameName); }

// Entered last to first, as the reads they replace entered missing globals,
// so that a table dump keeps its order.
void GameInfo::findBulletAreaSlots() {
    bulletAreaSlots_[3] = tables_.globalSlot(game_var::bulletMyMax);
    bulletAreaSlots_[2] = tables_.globalSlot(game_var::bulletMyMin);
    bulletAreaSlots_[1] = tables_.globalSlot(game_var::bulletMxMax);
    // bulletArea() tests only slot 0, so filling it last means a non-null slot 0 implies that all
    // four are set.
    bulletAreaSlots_[0] = tables_.globalSlot(game_var::bulletMxMin);
}
