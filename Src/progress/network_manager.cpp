/*
 * Joins the score-server client to the rest of the game. GameScoreSink passes each of the client's
 * requests and results on to the score, replay or game-state object, and falls back to an empty
 * answer or drops the call when that object does not exist. NetworkManager owns the client:
 * start() completes the options, creates it and sets it going, and the getters turn its state
 * number into 0 or 1 flags. Without a client every flag reads 0, so playing offline does not show
 * as a network error.
 */
#include "Src/progress/network_manager.h"

#include "Src/progress/score_data_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/sound_input/replay_manager.h"
#include "platform/ui/settings_dialog_view.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

NetworkManager* networkManager = nullptr;

namespace {

constexpr const char* kOnlineStatusText = "オンライン状態です";

}  // namespace

// ---- GameScoreSink ------------------------------------------------------------------------

std::array<uint32_t, 4> GameScoreSink::playerName() {
    // Four zero words stand in while there is no game state.
    return gameInfo != nullptr ? gameInfo->snapshotForScoreServer().playerName
                               : std::array<uint32_t, 4>{};
}

std::optional<std::array<uint8_t, score_protocol::kFlagBlockBytes>> GameScoreSink::flagBlock() {
    if (gameInfo == nullptr) {
        // No value means there is no game state, which the caller can tell apart from a block of
        // zeros.
        return std::nullopt;
    }
    std::array<uint8_t, score_protocol::kFlagBlockBytes> block{};
    for (const auto& [key, value] : gameInfo->snapshotForScoreServer().collection) {
        // The sign is tested before the cast, since a negative key would turn into a huge index.
        // Keys outside the block are dropped, and bytes without a key stay 0.
        if (key >= 0 && static_cast<size_t>(key) < block.size()) {
            // Keeps the low byte only: 300 is sent as 44.
            block[static_cast<size_t>(key)] = static_cast<uint8_t>(value);
        }
    }
    return block;
}

// On false, out has not been written.
bool GameScoreSink::collectTopScores(std::array<ScoreRecord, score_protocol::kTables>& out) {
    if (scoreDataManager == nullptr) {
        return false;
    }
    scoreDataManager->collectTopScores(out);
    return true;
}

std::vector<uint8_t> GameScoreSink::readReplayForUpload(int32_t slot) {
    return replayManager != nullptr ? replayManager->readReplayForUpload(slot) : std::vector<uint8_t>{};
}

void GameScoreSink::resetOnlineTables() {
    if (scoreDataManager != nullptr) {
        scoreDataManager->resetOnlineTables();
    }
}

void GameScoreSink::storeRankingList(const ScoreRecord* records, int count) {
    if (scoreDataManager != nullptr) {
        scoreDataManager->storeRankingList(records, count);
    }
}

void GameScoreSink::storeReplayList(const ScoreRecord* records, int count) {
    if (scoreDataManager != nullptr) {
        scoreDataManager->storeReplayList(records, count);
    }
}

void GameScoreSink::setOwnRanks(const std::array<int32_t, score_protocol::kTables>& ranks) {
    if (scoreDataManager != nullptr) {
        scoreDataManager->setOwnRanks(ranks);
    }
}

void GameScoreSink::clearOnlineRanking() {
    if (scoreDataManager != nullptr) {
        scoreDataManager->clearOnlineRanking();
    }
}

void GameScoreSink::finishReplayList() {
    if (scoreDataManager != nullptr) {
        scoreDataManager->finishReplayList();
    }
}

void GameScoreSink::writeReceivedReplay(std::span<const uint8_t> bytes) {
    if (replayManager != nullptr) {
        replayManager->writeReceivedReplay(bytes.data(), bytes.size());
    }
}

void GameScoreSink::reportOnline() { platform::ui::setSettingsDialogOnlineStatus(kOnlineStatusText); }

void GameScoreSink::log(const std::string& line) { writeDebugLine(line); }

// ---- NetworkManager -----------------------------------------------------------------------

NetworkManager::~NetworkManager() {
    delete socket_;  // the bye from the client thread, then its end (bounded)
    socket_ = nullptr;
}

ScoreClientTiming NetworkManager::defaultTiming() { return ScoreClientTiming{}; }

// Fills in address and timing only; the other overload guards against a second start and adds
// version and identity.
void NetworkManager::start(const std::string& host, uint16_t port) {
    ScoreClientOptions options;
    options.host = host;
    options.port = port;
    options.timing = defaultTiming();
    start(std::move(options));
}

void NetworkManager::start(ScoreClientOptions options) {
    // A second call changes nothing: the running client keeps its first options.
    if (socket_ != nullptr) {
        return;
    }
    writeDebugLine("");
    writeDebugLine(std::string(79, '*'));
    writeDebugLine("ネットワーク接続を初期化します");
    writeDebugLine("");
    writeDebugLine("WinSock を初期化しています");
    if (systemInfo != nullptr) {
        // Version 1.02 becomes 102. Without systemInfo the caller's own value stands.
        options.version =
            static_cast<uint32_t>(systemInfo->majorVersion_ * 100 + systemInfo->minorVersion_);
    }
    if (gameInfo != nullptr) {
        options.identity = gameInfo->machineId();
    }
    // The options are moved away here, so version and identity have to be set before this line.
    socket_ = new WindowsSocket(std::move(options), std::make_shared<GameScoreSink>());
    socket_->init();
    writeDebugLine("WinSock の初期化が完了しました");
}

void NetworkManager::awaitClient(uint32_t guardMs) {
    if (socket_ == nullptr) {
        return;
    }
    // After a wait that ran out, later calls only poll. With a guard of 50 ms, a slow reply costs
    // one frame 50 ms and not every frame. The call that finds the client settled clears the flag,
    // and the one after it may wait again.
    if (batchOutlastedGuard_) {
        batchOutlastedGuard_ = !socket_->settled();
        return;
    }
    batchOutlastedGuard_ = !socket_->waitUntilSettled(guardMs);
}

NetworkRequestQueue* NetworkManager::requestQueue() {
    // Points into the client, so it must not be used once the client is deleted.
    return socket_ != nullptr ? &socket_->requestQueue() : nullptr;
}

int32_t NetworkManager::isOnline() const {
    if (socket_ == nullptr) {
        return 0;
    }
    switch (socket_->state()) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 10:
        return 0;
    // Any state not listed counts as online, so a new offline state has to be added above.
    default:
        return 1;
    }
}

int32_t NetworkManager::isPending() const {
    if (socket_ == nullptr) {
        return 0;
    }
    // Read once, so that both range tests see the same state even if the client moves on in
    // between.
    const int32_t s = socket_->state();
    return ((s >= 7 && s <= 9) || (s >= 11 && s <= 18)) ? 1 : 0;
}

int32_t NetworkManager::isNetworkError() const {
    if (socket_ == nullptr) {
        return 0;
    }
    const int32_t s = socket_->state();
    // A damaged reply counts as an error in any state, so this can be 1 while isOnline() is 1 too.
    // State 4 is neither online nor an error.
    return (s == 0 || s == 1 || s == 5 || s == 10 || socket_->damagedReply()) ? 1 : 0;
}
