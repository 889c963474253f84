#pragma once
// The score-server client's holder and the game's sink.
//
// NetworkManager exists from start-up whether or not online play is on; its
// client (`socket_`, see shared/online/windows_socket.h) from start() until the
// destructor, which has the client thread say goodbye and end within a
// bounded wait. It is the `network` command's target and the system
// variables' view: the three getters answer "_isonline", "_pendingonline"
// and "_networkerror".
//
// GameScoreSink keeps what the client receives: record lists, own ranks and
// commit acknowledgements in ScoreDataManager, replays through the replay
// manager; it reads the 25 top scores, replay files, the player name and the
// persistent block to upload. It runs on the client thread and touches only
// the client-thread operations of those managers and the game state's
// snapshotForScoreServer().
//
// Thread rule: NetworkManager on the main thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/runtime/command_targets.h"
#include "Src/runtime/system_variable_sources.h"
#include "shared/online/windows_socket.h"

class GameScoreSink final : public ScoreClientSink {
public:
    // The player's name as the game state holds it when the name is sent.
    std::array<uint32_t, 4> playerName() override;
    bool collectTopScores(std::array<ScoreRecord, score_protocol::kTables>& out) override;
    std::vector<uint8_t> readReplayForUpload(int32_t slot) override;
    void resetOnlineTables() override;
    // Byte k: the low byte of key k of the persistent block (int table 17).
    std::optional<std::array<uint8_t, score_protocol::kFlagBlockBytes>> flagBlock() override;
    bool keepsLists() const override { return true; }
    void storeRankingList(const ScoreRecord* records, int count) override;
    void storeReplayList(const ScoreRecord* records, int count) override;
    void setOwnRanks(const std::array<int32_t, score_protocol::kTables>& ranks) override;
    void clearOnlineRanking() override;
    void finishReplayList() override;
    void writeReceivedReplay(std::span<const uint8_t> bytes) override;
    // Control 1029 of the settings dialog, while it is open.
    void reportOnline() override;
    void log(const std::string& line) override;
};

class NetworkManager final : public ScoreServerLink, public NetworkView {
public:
    NetworkManager() = default;
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Creates the client for host:port and starts its thread (once).
    void start(const std::string& host, uint16_t port);
    // As start(), with the client's options given whole (tests: short timings).
    void start(ScoreClientOptions options);
    // Waits in real time, at most guardMs, until the client has answered or
    // failed the requests it was woken for (WindowsSocket::settled()). A
    // batch that outlasts its guard is not waited for again: until the
    // client settles, the frames go on as with a slow server. Nothing
    // without a client. Used by the frame step on the hand-driven clock.
    void awaitClient(uint32_t guardMs);
    // The client's one request queue; null while there is no client.
    NetworkRequestQueue* requestQueue() override;
    // 1 when a client exists and its state is not 0, 1, 4, 5 or 10.
    int32_t isOnline() const override;
    // 1 while a request awaits its reply (states 7 to 9 and 11 to 18).
    int32_t isPending() const override;
    // 1 when a client exists and its state is 0, 1, 5 or 10.
    int32_t isNetworkError() const override;

    // The client's time constants for start(host, port).
    static ScoreClientTiming defaultTiming();

    WindowsSocket* socket_ = nullptr;
    int32_t connected_ = 0;

private:
    bool batchOutlastedGuard_ = false;
};

extern NetworkManager* networkManager;
