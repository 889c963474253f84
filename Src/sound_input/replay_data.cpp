/*
 * Keeps a recorded play in memory as header words plus one record per stage, and converts it to
 * and from the big-endian replay file. Recording goes through setStage, which packs the key and
 * frame-rate streams, and then writeFile, which gathers the run's values from the game objects and
 * lets buildFile lay everything out. Playback goes through readFile and parse, which leave the
 * streams packed, and then restoreStage, which unpacks one stage and puts the game back into its
 * starting state. Callers number stages from 1, while stages_ and the file's records count from 0.
 */
#include "Src/sound_input/replay_data.h"

#include <algorithm>

#include "Src/core/frame_counter.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "platform/os/clock.h"
#include "platform/os/file_system.h"
#include "shared/system_info.h"
#include "shared/byte_order.h"
#include "shared/debug_info.h"

namespace {

constexpr uint32_t kHundredMillion = 100000000u;

// Joins the two halves of a rate into one number counted in hundred-millionths: whole 2 and
// fraction 50000000 give 250000000. The product is formed in 64 bits, where even the largest
// 32-bit whole part fits.
UInt128 rateValue(uint32_t whole, uint32_t frac) {
    UInt128 v(static_cast<uint64_t>(whole) * kHundredMillion + frac);
    return v;
}

// Does no bounds check: the caller must provide four bytes at p for each word.
void putWords(uint8_t* p, std::span<const uint32_t> words) {
    for (uint32_t w : words) {
        storeBE32(p, w);
        p += 4;
    }
}

}  // namespace

// Example: stage flag 1, a non-zero player type and weapon type 2 give 2 | 0x4 | 0x2000 = 0x2006.
// buildFile copies the low two bits into the header's stage mask, and restoreStage reads the
// weapon type back from bit 12 upwards.
uint32_t replayEndFlags(int32_t stageFlag, int32_t playerType, bool switchDisabled, int32_t weaponType) {
    // Two bits hold the stage flag + 1; 4 would reach the player-type bit and 0
    // would hide the stage from readers, so the value is kept to 1 … 3.
    const int32_t low = std::clamp(stageFlag + 1, 1, 3);
    uint32_t flags = static_cast<uint32_t>(low);
    if (playerType != 0) {
        flags |= 0x4;
    }
    if (switchDisabled) {
        flags |= 0x8;
    }
    if (weaponType == 1) {
        flags |= 0x1000;
    } else if (weaponType == 2) {
        flags |= 0x2000;
    }
    return flags;
}

// Packs the type into the lowest four bits and the difficulty into the next four; a value outside
// its range leaves its bits 0. Type 3, difficulty 2 and practice mode give 0x2 | 0x20 | 0x100 =
// 0x122.
uint32_t replayFlagsWord(int32_t vellisType, int32_t difficulty, int32_t practiceMode, int32_t extraMode,
                         int32_t weaponType) {
    uint32_t flags = 0;
    if (vellisType >= 2 && vellisType <= 5) {
        flags |= static_cast<uint32_t>(vellisType - 1);
    }
    if (difficulty >= 1 && difficulty <= 4) {
        flags |= static_cast<uint32_t>(difficulty) << 4;
    }
    if (practiceMode == 1) {
        flags |= 0x100;
    }
    if (extraMode == 1) {
        flags |= 0x200;
    }
    if (weaponType == 1) {
        flags |= 0x1000;
    }
    return flags;
}

// Decimal digits rather than bit fields: 9 March 2024 becomes 54 * 10000 + 300 + 9 = 540309. Later
// dates give larger words, so they can be compared directly.
uint32_t replayDateWord(int32_t year, int32_t month, int32_t day) {
    return static_cast<uint32_t>((year - 1970) * 10000 + month * 100 + day);
}

// Version 1.5 becomes 105; the two parts stay separable only while the minor number is below 100.
uint32_t replayVersionWord(int32_t major, int32_t minor) {
    return static_cast<uint32_t>(major * 100 + minor);
}

NewReplayInfo::NewReplayInfo() { name_.fill(0x00200020u); }

UInt128 NewStageReplayData::score() const {
    UInt128 v;
    for (size_t i = 0; i < 4; ++i) {
        v.w[i] = words_[ReplayStageWords::kScore + i];
    }
    return v;
}

// Uses the rate at the stage's end; the start values in the same record serve restoreStage.
UInt128 NewStageReplayData::rate() const {
    return rateValue(words_[ReplayStageWords::kRateWholeEnd], words_[ReplayStageWords::kRateFracEnd]);
}

UInt128 NewReplayData::score() const {
    UInt128 v;
    for (size_t i = 0; i < 4; ++i) {
        v.w[i] = header_[ReplayHeaderWords::kScore + i];
    }
    return v;
}

UInt128 NewReplayData::rate() const {
    return rateValue(header_[ReplayHeaderWords::kRateWhole], header_[ReplayHeaderWords::kRateFrac]);
}

// Takes a stage number from 1 and answers null for a stage not held. Asking for the stage before
// stage 1 looks up index -1 and finds nothing, which setStage and restoreStage rely on.
const NewStageReplayData* NewReplayData::stage(int32_t s) const {
    auto it = stages_.find(s - 1);
    return it == stages_.end() ? nullptr : it->second.get();
}

// Reads the header's stage mask, not stages_, so a stage added by setStage counts only after
// buildFile has renewed the mask. A mask of 0x12 has stage 1 in bits 0 and 1 and stage 3 in bits 4
// and 5, and answers 3.
uint32_t NewReplayData::highestStage() const {
    uint32_t highest = 0;
    for (int32_t s = 1; s <= kStages; ++s) {
        if (((header_[ReplayHeaderWords::kStageMask] >> (2 * (s - 1))) & 3u) != 0) {
            highest = static_cast<uint32_t>(s);
        }
    }
    return highest;
}

// Run-length packs two-byte units: the raw length as a big-endian word, then triples of run, first
// byte, second byte. Three units 00 01 followed by one 00 02 become 00 00 00 08, 03 00 01, 01 00
// 02. Input shorter than one unit gives an empty result without a length word, which setStage and
// restoreStage treat as no stream.
std::vector<uint8_t> NewReplayData::packStream(std::span<const uint8_t> raw) {
    std::vector<uint8_t> out;
    const size_t units = raw.size() / 2;
    if (units == 0) {
        return out;
    }
    out.reserve(4 + 3 * 16);
    out.resize(4);
    storeBE32(out.data(), static_cast<uint32_t>(raw.size()));
    uint8_t hi = raw[0];
    uint8_t lo = raw[1];
    uint32_t run = 1;
    for (size_t u = 1; u < units; ++u) {
        const uint8_t a = raw[2 * u];
        const uint8_t b = raw[2 * u + 1];
        // The run has to fit in one byte, so a long run is split: 300 equal units become triples
        // of 254 and 46.
        if (a == hi && b == lo && run < 254) {
            ++run;
            continue;
        }
        out.insert(out.end(), {static_cast<uint8_t>(run), hi, lo});
        hi = a;
        lo = b;
        run = 1;
    }
    // The loop writes a run only when the next one begins, so the last run is still pending here.
    out.insert(out.end(), {static_cast<uint8_t>(run), hi, lo});
    return out;
}

// Reverses packStream, but takes the raw length from the caller and skips the length word at the
// front, which is why both loops start at 4. An odd length is refused because the output is filled
// two bytes at a time.
bool NewReplayData::unpackStream(std::span<const uint8_t> packed, uint32_t length, std::vector<uint8_t>& out) {
    out.clear();
    if (length % 2 != 0 || length > kMaxStreamLength) {
        return false;
    }
    // The triples must cover every unit before anything is allocated.
    uint64_t covered = 0;
    for (size_t i = 4; i + 3 <= packed.size(); i += 3) {
        covered += packed[i];
    }
    // Triples covering too few units mean a damaged stream; they may cover more, and the surplus
    // is cut off below.
    if (covered * 2 < length) {
        return false;
    }
    out.assign(length, 0);
    size_t at = 0;
    for (size_t i = 4; i + 3 <= packed.size() && at < length; i += 3) {
        // Stopping at length also keeps the second byte inside the buffer, since both at and
        // length are even.
        for (uint32_t n = packed[i]; n > 0 && at < length; --n) {
            out[at] = packed[i + 1];
            out[at + 1] = packed[i + 2];
            at += 2;
        }
    }
    return true;
}

// Builds a fresh record and replaces the one held for that stage. Stages should be stored in
// ascending order, because the start flags are copied from the end flags of the stage before, and
// are 0 if that stage is not held yet.
void NewReplayData::setStage(const NewReplayInfo& info, int32_t stage, std::span<const uint8_t> keyStream,
                             std::span<const uint8_t> fpsStream) {
    auto data = std::make_shared<NewStageReplayData>();
    data->words_ = info.words_;
    // The position of the streams is known only once a whole file is laid out, so buildFile fills
    // it in.
    data->words_[ReplayStageWords::kStreamOffset] = 0;
    data->keyPacked_ = packStream(keyStream);
    data->fpsPacked_ = packStream(fpsStream);
    data->words_[ReplayStageWords::kKeyLength] = data->keyPacked_.empty() ? 0 : static_cast<uint32_t>(keyStream.size());
    data->words_[ReplayStageWords::kKeyPacked] = static_cast<uint32_t>(data->keyPacked_.size());
    data->words_[ReplayStageWords::kFpsLength] = data->fpsPacked_.empty() ? 0 : static_cast<uint32_t>(fpsStream.size());
    data->words_[ReplayStageWords::kFpsPacked] = static_cast<uint32_t>(data->fpsPacked_.size());
    const NewStageReplayData* before = this->stage(stage - 1);
    data->words_[ReplayStageWords::kStartFlags] = before != nullptr ? before->words_[ReplayStageWords::kEndFlags] : 0;
    stages_[stage - 1] = std::move(data);
}

// Resets two ranges of header words and drops the stages. Header words outside these ranges,
// flagTable_ and readIds_ keep their values; buildFile and parse replace the latter two.
void NewReplayData::clear() {
    for (size_t i = ReplayHeaderWords::kScore; i <= ReplayHeaderWords::kStageMask; ++i) {
        header_[i] = 0;
    }
    for (size_t i = ReplayHeaderWords::kTotalFrames; i <= ReplayHeaderWords::kForeign; ++i) {
        header_[i] = 0;
    }
    stages_.clear();
}

// Works in two passes: the first adds up totals and gives each stage its stream offset, the second
// fills a buffer of exactly that size. The text ids are taken over first because their number
// decides where the streams begin. Without any stage the result is empty, which writeFile turns
// into a failure.
std::vector<uint8_t> NewReplayData::buildFile(const ReplayWriteValues& v) {
    readIds_ = v.readIds;
    std::vector<uint8_t> file;
    std::vector<const NewStageReplayData*> written(kStages, nullptr);
    bool any = false;
    for (const auto& [index, data] : stages_) {
        if (index >= 0 && index < kStages) {
            written[static_cast<size_t>(index)] = data.get();
            any = true;
        }
    }
    if (!any) {
        return file;
    }
    using H = ReplayHeaderWords;
    using S = ReplayStageWords;
    uint32_t totalFrames = 0;
    uint32_t totalMovable = 0;
    uint32_t stageMask = 0;
    for (int s = 0; s < kStages; ++s) {
        if (written[static_cast<size_t>(s)] != nullptr) {
            totalFrames += written[static_cast<size_t>(s)]->words_[S::kStageFrames];
            totalMovable += written[static_cast<size_t>(s)]->words_[S::kMovableFrames];
            // Two bits per stage: end flags 0x1002 for the third stage (s = 2) add 2 << 4 = 0x20.
            // The bits must not be 0, or parse would skip the stage; replayEndFlags guarantees
            // that for its values.
            stageMask |= (written[static_cast<size_t>(s)]->words_[S::kEndFlags] & 3u) << (2 * s);
        }
    }
    const size_t idBytes = 4 * readIds_.size();
    size_t offset = kIdsOffset + idBytes;
    std::array<uint32_t, kStages> streamOffset{};
    for (int s = 0; s < kStages; ++s) {
        if (const NewStageReplayData* d = written[static_cast<size_t>(s)]) {
            streamOffset[static_cast<size_t>(s)] = static_cast<uint32_t>(offset);
            offset += d->keyPacked_.size() + d->fpsPacked_.size();
        }
    }
    // The zero fill matters: records of stages not held are never written below and so read as
    // zeros.
    file.assign(offset, 0);

    for (size_t i = 0; i < 4; ++i) {
        header_[H::kName + i] = v.name[i];
        header_[H::kScore + i] = v.score.w[i];
    }
    header_[H::kRateFrac] = v.rateFrac;
    header_[H::kRateWhole] = v.rateWhole;
    header_[H::kBase] = v.base;
    header_[H::kMissCount] = v.missCount;
    // These bits are added to those already in the word, while the neighbouring words are
    // replaced.
    header_[H::kFlags] |= v.flags;
    header_[13] = 0;
    header_[H::kStageMask] = stageMask;
    header_[H::kDate] = v.date;
    header_[H::kTime] = v.time;
    header_[H::kVersion] = v.version;
    header_[H::kMachineId] = v.machineId[0];
    header_[H::kMachineId + 1] = v.machineId[1];
    header_[H::kTotalFrames] = totalFrames;
    header_[H::kTotalMovable] = totalMovable;
    header_[H::kPlaySeconds] = v.playSeconds;
    header_[H::kAvgFps100] = v.avgFps100;
    flagTable_ = v.flagTable;

    uint8_t* p = file.data();
    storeBE32(p + 0x04, v.machineId[0]);
    storeBE32(p + 0x08, v.machineId[1]);
    putWords(p + 0x10, header_);
    for (int s = 0; s < kStages; ++s) {
        if (const NewStageReplayData* d = written[static_cast<size_t>(s)]) {
            // The offset goes into a copy because it holds for this file only; the stage in memory
            // keeps 0.
            std::array<uint32_t, S::kCount> words = d->words_;
            words[S::kStreamOffset] = streamOffset[static_cast<size_t>(s)];
            putWords(p + kRecordOffset + kRecordSize * static_cast<size_t>(s), words);
            uint8_t* at = p + streamOffset[static_cast<size_t>(s)];
            std::copy(d->keyPacked_.begin(), d->keyPacked_.end(), at);
            // The frame-rate stream must follow the key stream without a gap, because the record
            // stores one offset and parse finds the second stream by adding the packed key length.
            std::copy(d->fpsPacked_.begin(), d->fpsPacked_.end(), at + d->keyPacked_.size());
        }
    }
    for (size_t i = 0; i < flagTable_.size(); ++i) {
        storeBE32(p + kFlagTableOffset + 4 * i, static_cast<uint32_t>(flagTable_[i]));
    }
    storeBE32(p + kIdCountOffset, static_cast<uint32_t>(readIds_.size()));
    size_t at = kIdsOffset;
    for (int32_t id : readIds_) {
        storeBE32(p + at, static_cast<uint32_t>(id));
        at += 4;
    }
    return file;
}

void NewReplayData::brokenFile(const std::string& path) const {
    writeDebugLine("リプレイファイル " + path + " のヘッダが壊れています");
}

// Loads straight into the members, so after E_FAIL the object may hold a mixture of old and new
// data and should not be played. The packed streams are only cut out here; whether they unpack is
// checked in restoreStage.
HRESULT NewReplayData::parse(std::span<const uint8_t> bytes, const std::string& path) {
    header_[ReplayHeaderWords::kForeign] = 0;
    const size_t size = bytes.size();
    // The loads of the header, flag table and id count below have no check of their own and depend
    // on this one.
    if (size < kIdsOffset) {
        brokenFile(path);
        return E_FAIL;
    }
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < header_.size(); ++i) {
        header_[i] = loadBE32(p + 0x10 + 4 * i);
    }
    for (size_t i = 0; i < flagTable_.size(); ++i) {
        flagTable_[i] = static_cast<int32_t>(loadBE32(p + kFlagTableOffset + 4 * i));
    }
    const uint64_t count = loadBE32(p + kIdCountOffset);
    // Only whole ids that fit behind the fixed part are accepted: with 10 bytes left, at most 2.
    if (count > (size - kIdsOffset) / 4) {
        brokenFile(path);
        return E_FAIL;
    }
    readIds_.clear();
    for (size_t i = 0; i < count; ++i) {
        readIds_.insert(static_cast<int32_t>(loadBE32(p + kIdsOffset + 4 * i)));
    }
    stages_.clear();
    using S = ReplayStageWords;
    for (int s = 0; s < kStages; ++s) {
        if (((header_[ReplayHeaderWords::kStageMask] >> (2 * s)) & 3u) == 0) {
            continue;
        }
        auto data = std::make_shared<NewStageReplayData>();
        const uint8_t* record = p + kRecordOffset + kRecordSize * static_cast<size_t>(s);
        for (size_t i = 0; i < S::kCount; ++i) {
            data->words_[i] = loadBE32(record + 4 * i);
        }
        // The sums are made in 64 bits so that large 32-bit words from a damaged file cannot wrap
        // round and pass the check: 0xFFFFFFFF + 2 would be 1 in 32 bits.
        const uint64_t start = data->words_[S::kStreamOffset];
        const uint64_t keyEnd = start + data->words_[S::kKeyPacked];
        const uint64_t fpsEnd = keyEnd + data->words_[S::kFpsPacked];
        if (start > size || keyEnd > size || fpsEnd > size) {
            brokenFile(path);
            return E_FAIL;
        }
        data->keyPacked_.assign(p + start, p + keyEnd);
        data->fpsPacked_.assign(p + keyEnd, p + fpsEnd);
        stages_[s] = std::move(data);
    }
    return S_OK;
}

HRESULT NewReplayData::readFile(const std::string& path) {
    header_[ReplayHeaderWords::kForeign] = 0;
    if (!platform::os::fileExists(path) || platform::os::isDirectory(path)) {
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    std::optional<std::vector<uint8_t>> bytes = platform::os::readFile(path);
    if (!bytes) {
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    return parse(*bytes, path);
}

// Building the file also renews header_, flagTable_ and readIds_, so these change even when the
// write then fails.
HRESULT NewReplayData::writeFile(const std::string& path) {
    std::vector<uint8_t> file = buildFile(gatherReplayWriteValues());
    if (file.empty()) {
        return E_FAIL;
    }
    if (!platform::os::writeFileAtomic(path, file)) {
        VELLIS_LOG_FAILED_ARGS(E_FAIL, path);
        return E_FAIL;
    }
    return S_OK;
}

// Unpacks both streams before touching anything else, so a damaged stage leaves the input reader
// and the game state as they were. The game objects are optional, but the replay reader must
// exist.
HRESULT NewReplayData::restoreStage(int32_t s) {
    const NewStageReplayData* data = stage(s);
    if (data == nullptr || inputManager == nullptr || inputManager->replayReader_ == nullptr) {
        return E_FAIL;
    }
    using S = ReplayStageWords;
    std::vector<uint8_t> keys;
    std::vector<uint8_t> fps;
    if (!data->keyPacked_.empty() && !unpackStream(data->keyPacked_, data->words_[S::kKeyLength], keys)) {
        brokenFile("stage " + std::to_string(s));
        return E_FAIL;
    }
    if (!data->fpsPacked_.empty() && !unpackStream(data->fpsPacked_, data->words_[S::kFpsLength], fps)) {
        brokenFile("stage " + std::to_string(s));
        return E_FAIL;
    }
    inputManager->replayReader_->load(keys.data(), keys.size());
    if (frameCounter != nullptr) {
        frameCounter->loadFpsHistory(fps.data(), fps.size());
    }
    if (gameInfo != nullptr) {
        // Capped while still unsigned, so a damaged word cannot become a negative rank.
        gameInfo->rank_ = static_cast<int32_t>(std::min<uint32_t>(data->words_[S::kRankStart], 1000000u));
        // Goes through a signed 32-bit value first: a stored 0xFFFFFFFF has to come back as -1,
        // not as 4294967295.
        gameInfo->setVar("tension", static_cast<double>(static_cast<int32_t>(data->words_[S::kTensionStart])));
        gameInfo->setVar("misscount", static_cast<double>(static_cast<int32_t>(data->words_[S::kMissCountStart])));
        // Bits 12 to 15 of the end flags hold the weapon type (1 or 2).
        gameInfo->setVar("weapontype", static_cast<double>((data->words_[S::kEndFlags] >> 12) & 0xFu));
        for (int32_t id = 0; id < 128; ++id) {
            gameInfo->setGameFlag(id, flagTable_[static_cast<size_t>(id)]);
        }
        // Only playback takes over the recorded set of read texts; in other modes the player's own
        // set stays.
        if (replayManager != nullptr && replayManager->mode_ == NewReplayManager::kModePlayback) {
            gameInfo->replaceReadText(readIds_);
        }
        gameInfo->setPRate(0);
    }
    if (gameInfo2 != nullptr) {
        gameInfo2->setScoreRate(data->words_[S::kRateFracStart], data->words_[S::kRateWholeStart]);
        gameInfo2->setScoreBase(data->words_[S::kBaseStart]);
        // A stage begins with the score held in the record of the stage before. Stage 1, or a
        // stage whose predecessor is not in the replay, begins at 0.
        const NewStageReplayData* before = stage(s - 1);
        gameInfo2->score_ = before != nullptr ? before->score() : UInt128();
        // score_ was assigned directly, so the digits made from it have to be renewed afterwards.
        gameInfo2->updateScoreDigits();
    }
    return S_OK;
}

// Takes a snapshot of the run for buildFile. Each game object may be absent, and its fields then
// keep their defaults.
ReplayWriteValues gatherReplayWriteValues() {
    ReplayWriteValues v;
    const platform::os::LocalTime now = platform::os::localTimeNow();
    v.date = replayDateWord(now.year, now.month, now.day);
    // Hours and minutes as decimal digits: 14:05 becomes 1405.
    v.time = static_cast<uint32_t>(now.hour * 100 + now.minute);
    if (systemInfo != nullptr) {
        v.version = replayVersionWord(systemInfo->majorVersion_, systemInfo->minorVersion_);
    }
    if (gameInfo != nullptr) {
        auto var = [](const char* name) { return truncToInt32(gameInfo->getVar(name)); };
        v.name = gameInfo->myName();
        v.missCount = static_cast<uint32_t>(var("misscount"));
        v.flags = replayFlagsWord(var("vellistype"), var("difficulty"), var("practice_mode"), var("extra_mode"),
                                  var("weapontype"));
        v.machineId = gameInfo->machineId();
        for (int32_t id = 0; id < 128; ++id) {
            v.flagTable[static_cast<size_t>(id)] = gameInfo->getGameFlag(id);
        }
        // With read skipping off the set stays empty and the ids take up no bytes in the file.
        if (systemInfo != nullptr && systemInfo->readSkipEnable_ != 0) {
            v.readIds = gameInfo->readTextSet();
        }
    }
    if (gameInfo2 != nullptr) {
        v.score = gameInfo2->score_;
        v.rateFrac = gameInfo2->getScoreRateFrac();
        v.rateWhole = gameInfo2->getScoreRateInt();
        // Only the lowest 32 bits of the score base are stored.
        v.base = gameInfo2->scoreBase_.w[0];
    }
    if (frameCounter != nullptr) {
        v.playSeconds = static_cast<uint32_t>(frameCounter->getPlaySeconds());
        v.avgFps100 = static_cast<uint32_t>(frameCounter->getAverageFps100());
    }
    return v;
}
