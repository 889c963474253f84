#include "tools/score_server/score_store.h"

#include <random>

#include "shared/byte_order.h"
#include "shared/sha256.h"
#include "tools/score_server/store_backends.h"

std::array<uint8_t, 16> scoreKey(const std::array<uint32_t, 4>& lowFirst) {
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < 4; ++i) {
        storeBE32(key.data() + 4 * i, lowFirst[3 - i]);
    }
    return key;
}

std::array<uint32_t, 4> scoreWords(const ScoreRecord& r) {
    return {r.words[ScoreRecord::kScore], r.words[ScoreRecord::kScore + 1],
            r.words[ScoreRecord::kScore + 2], r.words[ScoreRecord::kScore + 3]};
}

int32_t stageCategoryKey(const ScoreRecord& r) {
    const uint32_t states = r.words[ScoreRecord::kStageStates];
    for (int n = 0; n < ScoreRecord::kStages; ++n) {
        if (((states >> (2 * n)) & 3u) != 0) {
            return static_cast<int32_t>(10u * static_cast<uint32_t>(n + 1) + (states >> (2 * n)) -
                                        1u);
        }
    }
    return 90;
}

PlayerId identityHandle(std::span<const uint8_t> secret, const PlayerId& id) {
    // SHA-256 over secret, identity, secret: a keyed hash of a fixed-length
    // message, cut to 64 bits.
    uint8_t words[8];
    storeBE32(words, id.id0);
    storeBE32(words + 4, id.id1);
    Sha256 hash;
    hash.add(secret);
    hash.add(words);
    hash.add(secret);
    const std::string hex = hash.hexDigest();
    PlayerId handle{static_cast<uint32_t>(std::stoul(hex.substr(0, 8), nullptr, 16)),
                    static_cast<uint32_t>(std::stoul(hex.substr(8, 8), nullptr, 16))};
    if (handle.id0 == 0 && handle.id1 == 0) {
        handle.id1 = 1;  // the game takes 0, 0 for "no entry"
    }
    return handle;
}

std::vector<uint8_t> newStoreSecret() {
    std::random_device device;
    std::vector<uint8_t> secret(32);
    for (size_t i = 0; i < secret.size(); i += 4) {
        storeBE32(secret.data() + i, device());
    }
    return secret;
}

std::optional<RecordPlace> placeOf(const ScoreRecord& r) {
    if (r.difficulty() > 4 || r.typeIndex() > 4 || r.entryKind() > 1) {
        return std::nullopt;
    }
    RecordPlace place;
    place.table = static_cast<int>(5 * r.difficulty() + r.typeIndex());
    place.kind = static_cast<int>(r.entryKind());
    place.category = place.kind == 1 ? stageCategoryKey(r) : 0;
    return place;
}

std::optional<RecordPlace> uploadPlace(const ScoreRecord& r, const PlayerId& player) {
    const PlayerId id{r.words[ScoreRecord::kPlayerId], r.words[ScoreRecord::kPlayerId + 1]};
    if (!(id == player)) {
        return std::nullopt;
    }
    return placeOf(r);
}

std::array<uint8_t, ScoreRecord::kPackedBytes> wireOf(const ScoreRecord& r) {
    std::array<uint8_t, ScoreRecord::kPackedBytes> out{};
    r.toWire(out);
    return out;
}

ScoreRecord recordFrom(std::span<const uint8_t> wire) {
    ScoreRecord r = ScoreRecord::makeDefault();
    if (wire.size() == ScoreRecord::kPackedBytes) {
        r.fromWire(wire.first<ScoreRecord::kPackedBytes>());
    }
    return r;
}

ScoreRecord publicRecord(std::span<const uint8_t> wire, int table, const PlayerId& handle) {
    ScoreRecord r = recordFrom(wire);
    if (table >= 0) {
        // The table code with its table in bits 0-7.
        const uint32_t code = r.words[ScoreRecord::kTableCode] & ~0xFFu;
        r.words[ScoreRecord::kTableCode] =
            code | static_cast<uint32_t>(table % 5) | static_cast<uint32_t>(table / 5) << 4;
    }
    r.words[ScoreRecord::kPlayerId] = handle.id0;
    r.words[ScoreRecord::kPlayerId + 1] = handle.id1;
    return r;
}

void RankDeltas::add(int table, const std::array<uint8_t, 16>& key, int delta) {
    for (int depth = 1; depth <= 16; ++depth) {
        // A rank reads the counts of prefixes whose last byte is above the
        // player's byte at that depth, so a prefix ending in 0 is never read
        // and is not counted. Scores are small next to 2^128: most of a key's
        // leading bytes are 0, and this leaves a few rows per key of 16.
        if (key[static_cast<size_t>(depth - 1)] == 0) {
            continue;
        }
        auto& d = deltas_[{table, depth, std::vector<uint8_t>(key.begin(), key.begin() + depth)}];
        d += delta;
    }
}

void RankDeltas::stored(const RecordPlace& place, const std::array<uint8_t, 16>& key,
                        const std::optional<std::array<uint8_t, 16>>& old) {
    if (place.kind != 0) {
        return;
    }
    add(place.table, key, 1);
    if (old) {
        add(place.table, *old, -1);
    }
}

std::vector<RankDeltas::Row> RankDeltas::rows() const {
    std::vector<Row> out;
    for (const auto& [k, delta] : deltas_) {
        if (delta != 0) {
            out.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), delta});
        }
    }
    return out;
}

std::vector<int> ScoreStore::storeUploads(std::span<const PlayerUpload> uploads) {
    std::vector<int> out;
    for (const PlayerUpload& u : uploads) {
        out.push_back(storeScores(u.player, u.records));
    }
    return out;
}

bool ScoreStore::namesPostgres(const std::string& where) {
    if (where.starts_with("postgresql://") || where.starts_with("postgres://")) {
        return true;
    }
    // A libpq key=value string names at least one of these keys.
    for (const char* key : {"dbname=", "host=", "hostaddr=", "service=", "port="}) {
        if (where.starts_with(key) || where.find(std::string(" ") + key) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<ScoreStore> ScoreStore::open(const std::string& where, std::string* error,
                                             OpenMode mode) {
    return namesPostgres(where) ? openPostgresStore(where, error, mode)
                                : openSqliteStore(where, error, mode);
}
