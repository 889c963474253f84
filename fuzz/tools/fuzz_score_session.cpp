// The score server's connection reader on any byte stream, fed in pieces of
// the sizes the input's first byte chooses, over an in-memory database: it
// never crashes, never holds more than one capped message of input, and its
// output stays bounded by what the messages ask for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <span>

#include "tools/score_server/score_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A fresh in-memory database every 1,000 inputs keeps long runs small.
    static std::unique_ptr<ScoreStore> store;
    static int runs = 0;
    if (runs++ % 1000 == 0) {
        store.reset();
        store = ScoreStore::open(":memory:", nullptr);
    }
    if (!store) {
        std::abort();
    }
    const SessionOptions options;
    ScoreSession session(*store, options);
    session.greet();
    const size_t piece = 1 + data[0] % 64;
    std::span<const uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        const size_t n = std::min(piece, rest.size());
        if (!session.receive(rest.first(n))) {
            break;
        }
        rest = rest.subspan(n);
        if (session.buffered() > score_protocol::kHeaderBytes + score_protocol::kMaxReplayBytes) {
            std::abort();
        }
        session.output().clear();
    }
    return 0;
}
