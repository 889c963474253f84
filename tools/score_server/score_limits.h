#pragma once
// What one client and one source address may take from the score server:
// the server-wide memory budgets, the per-turn work bound, the deadlines and
// the rate quotas.
//
// Memory bound: buffered input never passes `inputBudget` over all
// connections (a connection is not read while it would; one holding a large
// unfinished message stops at seven eighths of it). Unsent output passes
// `outputBudget` by at most one turn of one connection (`outputCap` and one
// answer of at most 16 MiB): no message is handled while the total is above
// it. A replay answer is the stored bytes, shared, not a copy per query, and
// counts in the total once however many connections it is being sent to.
// Besides, each connection holds at most its uncommitted records
// (ScoreSession::kMaxPendingRecords, about 0.5 MiB) and 256 KiB of spare
// input room. So: inputBudget + outputBudget + 17 MiB + 0.75 MiB per
// connection (with the defaults, 529 MiB + 0.75 MiB per connection).
//
// Thread rule: the server's loop thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The score server's clock: the steady clock, or, when the environment
// variable VELLIS_SCORE_SERVER_CLOCK_RATE holds a number above 1, a clock
// that runs that many times faster (tests: the default idle limit of a
// minute passes in seconds, every limit as configured).
struct LimitClock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<LimitClock>;
    static constexpr bool is_steady = true;
    static time_point now();
};

// A rate: `perMinute` units a minute, up to one minute's worth at once.
// Zero is no limit.
struct RateQuota {
    double perMinute = 0;
};

struct ServerLimits {
    size_t inputBudget = 256u * 1024 * 1024;
    size_t outputBudget = 256u * 1024 * 1024;
    size_t outputCap = 256 * 1024;
    size_t messagesPerTurn = 64;
    // A message must arrive whole within messageTimeoutMs plus its payload
    // at minimumBytesPerSecond from its first byte.
    int messageTimeoutMs = 10000;
    double minimumBytesPerSecond = 64 * 1024;
    size_t connectionsPerAddress = 64;
    // Identity messages that change the identity, per connection.
    int identitiesPerConnection = 4;
    RateQuota connectionRecords{1500};
    RateQuota addressRecords{15000};
    RateQuota connectionReplayBytes{32.0 * 1024 * 1024};
    RateQuota addressReplayBytes{128.0 * 1024 * 1024};
    // Queries the database answers (rankings, own ranks, replay lists,
    // replays), per connection and per address. The game asks for 325
    // replay lists at once when it browses them.
    RateQuota connectionQueries{1000};
    RateQuota addressQueries{6000};
};

// A token bucket that starts full.
class TokenBucket {
public:
    TokenBucket() = default;
    explicit TokenBucket(RateQuota quota) : quota_(quota), tokens_(quota.perMinute) {}
    // Takes `amount` when the bucket holds it; false (nothing taken) otherwise.
    bool take(double amount, LimitClock::time_point now);

private:
    RateQuota quota_;
    double tokens_ = 0;
    LimitClock::time_point last_{};
};

// The buckets one source address shares among its connections.
struct AddressQuota {
    explicit AddressQuota(const ServerLimits& limits)
        : records(limits.addressRecords),
          replayBytes(limits.addressReplayBytes),
          queries(limits.addressQueries) {}
    size_t connections = 0;
    TokenBucket records;
    TokenBucket replayBytes;
    TokenBucket queries;
};

// A connection's quotas, charged to it and to its address.
class ClientQuota {
public:
    ClientQuota(const ServerLimits& limits, AddressQuota* address)
        : limits_(&limits),
          address_(address),
          records_(limits.connectionRecords),
          replayBytes_(limits.connectionReplayBytes),
          queries_(limits.connectionQueries) {}
    bool takeRecord();
    bool takeReplay(size_t bytes);
    bool takeQuery();
    // False once the connection has changed its identity too often.
    bool takeIdentityChange() {
        return noteRefusal(++identityChanges_ <= limits_->identitiesPerConnection, "identity changes");
    }
    // The quota that refused the last time one did (for the log); nullptr
    // when none has.
    const char* refusal() const { return refusal_; }

private:
    const ServerLimits* limits_;
    AddressQuota* address_;
    TokenBucket records_;
    TokenBucket replayBytes_;
    TokenBucket queries_;
    int identityChanges_ = 0;
    const char* refusal_ = nullptr;

    bool noteRefusal(bool taken, const char* quota) {
        if (!taken) {
            refusal_ = quota;
        }
        return taken;
    }
};
