// The `network` command: menus and result screens drive the score-server
// client.
//
// The node's text is one word; kNetworkWords gives, per word, the requests
// it appends to the client's request queue (NetworkRequest, see
// shared/online/network_request_queue.h). The command never waits: the client
// thread works the queue off in order, and documents learn the outcome
// through the system variables "_isonline", "_pendingonline" and
// "_networkerror". With online play off (no network manager) the command does
// nothing; while the manager has no client nothing is queued. While a replay
// plays back, the uploads ("willsendscore", "willsendreplay") queue nothing:
// a watched play is not the player's run. Always 0.

#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/command_words.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"
#include "shared/debug_info.h"
#include "shared/online/network_request_queue.h"

namespace bml_commands {

namespace {

// The queue of the installed client; null when there is none.
NetworkRequestQueue* clientQueue() {
    return commandTargets.network != nullptr ? commandTargets.network->requestQueue() : nullptr;
}

void queue(int32_t code, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0) {
    if (NetworkRequestQueue* q = clientQueue()) {
        q->push(NetworkRequest{code, {a0, a1, a2, a3, 0, 0, 0, 0}});
    }
}

// Ranking and replay-list tables: five outer by five inner.
constexpr int32_t kTables = 5;
// The replay-list keys asked for each table, in order.
constexpr int32_t kReplayListKeys[] = {10, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61, 70};

using Queue = void (*)(int32_t slot);

struct NetworkWord {
    std::string_view word;
    Queue queue;
};

void queueRankingQueries(int32_t /*slot*/) {
    for (int32_t i = 0; i < kTables; ++i) {
        for (int32_t j = 0; j < kTables; ++j) {
            queue(4, i, j);
        }
    }
}

void queueReplayLists(int32_t /*slot*/) {
    for (int32_t i = 0; i < kTables; ++i) {
        for (int32_t j = 0; j < kTables; ++j) {
            queue(11, i, j);
        }
    }
    for (int32_t t = 0; t < kTables; ++t) {
        for (int32_t u = 0; u < kTables; ++u) {
            for (int32_t key : kReplayListKeys) {
                queue(11, t, u, 1, key);
            }
        }
    }
    queue(12);
}

// True (and logged) when an upload must not go out: a replay plays back.
bool uploadRefused(std::string_view word) {
    if (!gameStateServices.replayPlaysBack()) {
        return false;
    }
    writeDebugLine(std::string(word) + " refused: a replay plays back");
    return true;
}

void queueTopScores(int32_t /*slot*/) {
    if (!uploadRefused("willsendscore")) {
        queue(2);
    }
}

void queueReplayData(int32_t slot) {
    if (uploadRefused("willsendreplay")) {
        return;
    }
    writeDebugLine("willsendreplay");
    if (debugInfo != nullptr) {
        debugInfo->write(std::to_string(slot));
        debugInfo->writeLine("");
    }
    queue(3, slot);
}

// The vocabulary in matching order.
const NetworkWord kNetworkWords[] = {
    {"connect", [](int32_t) { queue(1); }},    {"sendmescore", queueRankingQueries},
    {"sendmereplaylist", queueReplayLists},    {"willsendscore", queueTopScores},
    {"resetscore", [](int32_t) { queue(7); }}, {"commitscore", [](int32_t) { queue(8); }},
    {"identify", [](int32_t) { queue(9); }},   {"sendmerank", [](int32_t) { queue(10); }},
    {"willsendreplay", queueReplayData},
};

const std::unordered_map<NameId, Queue>& networkWordMap() {
    static const std::unordered_map<NameId, Queue> map = [] {
        std::unordered_map<NameId, Queue> m;
        for (const NetworkWord& w : kNetworkWords) {
            m.emplace(NameId::intern(w.word), w.queue);
        }
        return m;
    }();
    return map;
}

}  // namespace

int cmd_network(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (commandTargets.network == nullptr || gameInfo == nullptr) {
        return 0;
    }
    // All four argument variables are read (and so exist afterwards); only
    // the slot of "willsendreplay" is used.
    const int32_t slot = truncateToInt32(gameInfo->getVarById(game_var::arg0));
    (void)gameInfo->getVarById(game_var::arg1);
    (void)gameInfo->getVarById(game_var::arg2);
    (void)gameInfo->getVarById(game_var::arg3);
    const auto& map = networkWordMap();
    const auto it = map.find(node.getWord());
    if (it != map.end()) {
        it->second(slot);
    }
    return 0;
}

}  // namespace bml_commands

std::vector<std::string_view> networkCommandWords() {
    std::vector<std::string_view> words;
    for (const auto& w : bml_commands::kNetworkWords) {
        words.push_back(w.word);
    }
    return words;
}
