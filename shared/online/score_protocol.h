#pragma once
// The score-server protocol: pure functions over byte spans, shared by the
// game's client, the updater bridge and our own score server.
//
// Every message starts with a 32-byte header of eight big-endian u32 words;
// word 0 is the type. Framing:
//   - type 16 (data): word 1 is the payload length, word 2 the CRC-32 of the
//     payload, word 3 the subtype; `length` payload bytes follow. A length of
//     0 is an empty message; a length above 268435456 is a framing error (a
//     peer that sent one would leave the stream out of step).
//   - type 32 (query) of subtype 2 (replay): a 16-byte tail follows (four
//     big-endian u32).
//   - every other message is the header alone.
// Decoders never read past their span, and memory is never sized from a
// length beyond the cap of its subtype (FrameLimits).
//
// Queries carry their table in word 1 as the bytes a1, a0, a2, then 0 (the
// ranking query) or a3 (the replay-list query), in wire order: a0 is the
// difficulty and a1 the type index, table 5 × a0 + a1.
//
// No thread rule: every function is pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/online/score_record.h"

namespace score_protocol {

inline constexpr uint16_t kDefaultPort = 6555;
inline constexpr size_t kHeaderBytes = 32;
inline constexpr size_t kReplayQueryTailBytes = 16;
inline constexpr uint32_t kMaxDataLength = 268435456;
inline constexpr size_t kMaxListRecords = 2500;
inline constexpr size_t kMaxReplayBytes = 16 * 1024 * 1024;
inline constexpr size_t kUpdateInfoBytes = 400;
inline constexpr size_t kUpdateTextBytes = 128;
inline constexpr size_t kFlagBlockBytes = 128;
inline constexpr size_t kOwnRankBytes = 100;  // 25 big-endian u32
inline constexpr int kTables = 25;

enum MessageType : uint32_t {
    kHello = 0,
    kBye = 1,
    kIdentity = 2,
    kPlayerName = 3,
    kData = 16,
    kQuery = 32,
    kCommit = 48,
    kCommitAck = 64,
    kReplayAck = 80,
};

// Subtypes of data messages (word 3) and of queries (word 3).
enum Subtype : uint32_t {
    kRankingList = 1,
    kReplay = 2,
    kOwnRanks = 4,
    kReplayList = 8,
    kFlagBlock = 16,
    kUpdateInfo = 32,
};

// Commit flags (word 3 of commits and their acknowledgements).
inline constexpr uint32_t kCommitScores = 0;
inline constexpr uint32_t kCommitReplayLists = 1;

struct Header {
    std::array<uint32_t, 8> words{};

    uint32_t type() const { return words[0]; }
    // Data messages.
    uint32_t length() const { return words[1]; }
    uint32_t crc() const { return words[2]; }
    uint32_t subtype() const { return words[3]; }
};

void encodeHeader(const Header& header, std::span<uint8_t, kHeaderBytes> out);
Header decodeHeader(std::span<const uint8_t, kHeaderBytes> bytes);

// ---- Framing ----------------------------------------------------------------------

// Which end reads: the caps differ.
enum class Reader { Server, Client };

// The largest payload the reader accepts for a data subtype; a longer one is
// a framing error. The server takes subtype 1 of exactly 324 bytes, 2 up to
// the replay cap and 16 of exactly 128 (checked by minPayload too) and no
// other subtype; the client takes lists of up to 2500 records, a replay up to
// the replay cap, own ranks of up to 100 bytes, update information of up to
// 400 and small payloads for the rest.
size_t maxPayload(Reader reader, uint32_t subtype);
// The smallest payload the server accepts for a data subtype (0 for the client).
size_t minPayload(Reader reader, uint32_t subtype);

enum class FrameStatus {
    NeedMore,  // the span holds less than one whole message
    Complete,  // one whole message starts the span: `size` bytes
    Error,     // framing error: the connection must be dropped
};

struct Frame {
    FrameStatus status = FrameStatus::NeedMore;
    Header header;
    size_t size = 0;                   // bytes of the whole message (Complete)
    std::span<const uint8_t> payload;  // data payload or query tail (Complete)
    bool crcMatches = true;            // data messages: CRC-32 of the payload == word 2
};

// Looks at the front of `bytes`. Needs the header first; a data header whose
// length is above 268435456 or above the reader's cap for its subtype (or
// below its minimum) is an Error at once, before any payload arrives.
Frame parseFrame(std::span<const uint8_t> bytes, Reader reader);

// ---- Messages ---------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

Bytes encodeSimple(uint32_t type, std::span<const uint32_t> words = {});
Bytes hello(uint32_t version);
Bytes bye(uint32_t version);
Bytes identity(uint32_t id0, uint32_t id1);
Bytes playerName(const std::array<uint32_t, 4>& name);
// Header then payload, CRC-32 of the payload in word 2.
Bytes data(uint32_t subtype, std::span<const uint8_t> payload);
// The header of a data message (for a sender that sends the payload apart).
Header dataHeader(uint32_t subtype, std::span<const uint8_t> payload);
// The same for a payload of `size` bytes whose CRC-32 is known already.
Header dataHeader(uint32_t subtype, size_t size, uint32_t crc);
// Query of subtype 1 (ranking, a2 = 0), 8 (replay list), 4 (own ranks), 32
// (update information): words as above.
Bytes rankingQuery(int32_t a0, int32_t a1, int32_t a2 = 0);
Bytes replayListQuery(int32_t a0, int32_t a1, int32_t a2, int32_t a3);
Bytes ownRankQuery();
Bytes updateQuery();
// Replay query: words 1, 2, 4, 5, 6 = a0, a1, a2, a3, a4; tail a4, a5, a6, a7.
Bytes replayQuery(const std::array<int32_t, 8>& a);
Bytes commit(uint32_t flag);
Bytes commitAck(uint32_t flag);
Bytes replayAck();

// Word 1 of a ranking or replay-list query: difficulty a0, type index a1,
// then a2 and a3.
struct TableQuery {
    uint32_t difficulty = 0;
    uint32_t type = 0;
    uint32_t a2 = 0;
    uint32_t a3 = 0;
    // 5 × difficulty + type; -1 outside the 25 tables.
    int table() const;
};
uint32_t packTableWord(int32_t a0, int32_t a1, int32_t a2, int32_t a3);
TableQuery unpackTableWord(uint32_t word);

// ---- Payloads -----------------------------------------------------------------------

// n records back to back.
Bytes encodeRecords(std::span<const ScoreRecord> records);
// Decodes min(len / 324, 2500, out.size()) records into `out` (rows 4, 5, 6
// and 10 keep what `out` held) and returns that count; a remainder is ignored.
size_t decodeRecords(std::span<const uint8_t> payload, std::span<ScoreRecord> out);
// The same into a vector, grown to the count with default records.
std::vector<ScoreRecord> decodeRecordList(std::span<const uint8_t> payload);

// 25 ranks; nothing when the payload is shorter than 100 bytes.
std::optional<std::array<int32_t, kTables>> decodeOwnRanks(std::span<const uint8_t> payload);
Bytes encodeOwnRanks(const std::array<int32_t, kTables>& ranks);

struct UpdateInfo {
    uint32_t fromVersion = 0;
    uint32_t toVersion = 0;
    uint32_t size = 0;  // 0: no update offered
    uint32_t crc = 0;
    std::string host;
    std::string path;
    std::string fileName;

    bool offersUpdate() const { return size != 0; }
    bool operator==(const UpdateInfo&) const = default;
};
// Texts longer than 128 bytes are cut to 128 (a text of 128 has no NUL).
Bytes encodeUpdateInfo(const UpdateInfo& info);
// Nothing when the payload is shorter than 400 bytes; each text ends at its
// first NUL or after 128 bytes.
std::optional<UpdateInfo> decodeUpdateInfo(std::span<const uint8_t> payload);

}  // namespace score_protocol
