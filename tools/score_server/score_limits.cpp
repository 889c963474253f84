/*
 * Hands out scaled time and charges token buckets against it. Each take method of ClientQuota
 * reads the clock once, charges the connection's bucket and then, if there is one, the address's,
 * and records the name of the bucket that refused.
 */
#include "tools/score_server/score_limits.h"

#include <algorithm>
#include <cstdlib>

LimitClock::time_point LimitClock::now() {
    using Steady = std::chrono::steady_clock;
    // Read once, on the first call. Unset, non-numeric or smaller values all end as 1.0, so the
    // clock can't run slower than real time.
    static const double rate = [] {
        const char* text = std::getenv("VELLIS_SCORE_SERVER_CLOCK_RATE");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        return value > 1.0 ? value : 1.0;
    }();
    static const Steady::time_point start = Steady::now();
    const auto real = Steady::now() - start;
    const auto scaled =
        rate == 1.0 ? real
                    : std::chrono::duration_cast<duration>(std::chrono::duration<double, period>(
                          static_cast<double>(real.count()) * rate));
    // Scaling applies only to the time since the first call, so the result begins at the steady
    // clock's own reading.
    return time_point(start.time_since_epoch() + scaled);
}

bool TokenBucket::take(double amount, LimitClock::time_point now) {
    if (quota_.perMinute <= 0) {
        return true;
    }
    // A default last_ means no earlier call: the bucket is still full and there is no interval to
    // refill for.
    if (last_ != LimitClock::time_point{}) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        // At 1500 a minute, 2 seconds add 50 tokens, and the total stops at 1500.
        tokens_ = std::min(quota_.perMinute, tokens_ + seconds * quota_.perMinute / 60.0);
    }
    // Moves on even when the take is refused, since the refill above has already credited this
    // interval.
    last_ = now;
    if (tokens_ < amount) {
        return false;
    }
    tokens_ -= amount;
    return true;
}

bool ClientQuota::takeRecord() {
    const auto now = LimitClock::now();
    // A refusal by the connection short-circuits, leaving the address's shared bucket uncharged.
    return noteRefusal(records_.take(1, now), "records per connection") &&
           noteRefusal(address_ == nullptr || address_->records.take(1, now), "records per address");
}

bool ClientQuota::takeReplay(size_t bytes) {
    const auto now = LimitClock::now();
    const double amount = static_cast<double>(bytes);
    return noteRefusal(replayBytes_.take(amount, now), "replay bytes per connection") &&
           noteRefusal(address_ == nullptr || address_->replayBytes.take(amount, now), "replay bytes per address");
}

bool ClientQuota::takeQuery() {
    const auto now = LimitClock::now();
    return noteRefusal(queries_.take(1, now), "queries per connection") &&
           noteRefusal(address_ == nullptr || address_->queries.take(1, now), "queries per address");
}
