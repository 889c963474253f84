/*
 * Builds and reads the messages exchanged with the score server: a header of big-endian 32-bit
 * words, followed by a payload in data messages and by a fixed tail in replay queries. Received
 * bytes enter through parseFrame, which checks the announced length against the limits for the
 * reading side and reports whether the frame is incomplete, wrong or complete. The payload
 * decoders then work on a complete frame's payload. In the other direction the builders return
 * whole messages, most of them through encodeSimple. No state is kept between calls, so the caller
 * holds the buffer while a frame is still incomplete.
 */
#include "shared/online/score_protocol.h"

#include <algorithm>
#include <cstring>

#include "shared/byte_order.h"
#include "shared/crc32.h"

namespace score_protocol {

namespace {

constexpr size_t kListCapBytes = kMaxListRecords * ScoreRecord::kPackedBytes;
// Client: subtypes it only reads, verifies and ignores, and the small ones.
constexpr size_t kClientSmallCap = 64 * 1024;

Bytes headerOnly(const Header& header) {
    Bytes out(kHeaderBytes);
    encodeHeader(header, std::span<uint8_t, kHeaderBytes>(out.data(), kHeaderBytes));
    return out;
}

}  // namespace

// Word i takes bytes 4i to 4i + 3, whatever the byte order of the machine; word 3, the subtype of
// data and queries, starts at byte 12.
void encodeHeader(const Header& header, std::span<uint8_t, kHeaderBytes> out) {
    for (size_t i = 0; i < header.words.size(); ++i) {
        storeBE32(out.data() + 4 * i, header.words[i]);
    }
}

Header decodeHeader(std::span<const uint8_t, kHeaderBytes> bytes) {
    Header header;
    for (size_t i = 0; i < header.words.size(); ++i) {
        header.words[i] = loadBE32(bytes.data() + 4 * i);
    }
    return header;
}

// ---- Framing --------------------------------------------------------------------------

size_t maxPayload(Reader reader, uint32_t subtype) {
    if (reader == Reader::Server) {
        switch (subtype) {
        case kRankingList:
            return ScoreRecord::kPackedBytes;
        case kReplay:
            return kMaxReplayBytes;
        case kFlagBlock:
            return kFlagBlockBytes;
        // With a limit of 0, parseFrame refuses a payload of any other subtype sent to the server.
        default:
            return 0;
        }
    }
    switch (subtype) {
    case kRankingList:
    case kReplayList:
        return kListCapBytes;
    case kReplay:
        return kMaxReplayBytes;
    case kOwnRanks:
        return kOwnRankBytes;
    case kUpdateInfo:
        return kUpdateInfoBytes;
    default:
        return kClientSmallCap;
    }
}

// Where this equals maxPayload the length is fixed: a kRankingList payload sent to the server must
// be exactly one packed record.
size_t minPayload(Reader reader, uint32_t subtype) {
    if (reader == Reader::Server) {
        switch (subtype) {
        case kRankingList:
            return ScoreRecord::kPackedBytes;
        case kFlagBlock:
            return kFlagBlockBytes;
        default:
            return 0;
        }
    }
    return 0;
}

Frame parseFrame(std::span<const uint8_t> bytes, Reader reader) {
    Frame frame;
    // The frame goes back as constructed, which means more bytes are needed.
    if (bytes.size() < kHeaderBytes) {
        return frame;
    }
    frame.header = decodeHeader(bytes.first<kHeaderBytes>());
    size_t extra = 0;
    if (frame.header.type() == kData) {
        const uint32_t length = frame.header.length();
        // Lengths are judged as soon as the header is there, so an excessive one ends in Error
        // instead of making the reader collect bytes for it.
        if (length > kMaxDataLength) {
            frame.status = FrameStatus::Error;
            return frame;
        }
        // Length 0 skips both limits: an empty data message is complete even for a subtype with a
        // minimum.
        if (length != 0 && (length > maxPayload(reader, frame.header.subtype()) ||
                            length < minPayload(reader, frame.header.subtype()))) {
            frame.status = FrameStatus::Error;
            return frame;
        }
        extra = length;
    } else if (frame.header.type() == kQuery && frame.header.words[3] == kReplay) {
        // A query has no length field, so the tail's size follows from type and subtype alone.
        extra = kReplayQueryTailBytes;
    }
    // The subtraction cannot wrap, because fewer than kHeaderBytes bytes have already returned
    // above.
    if (bytes.size() - kHeaderBytes < extra) {
        return frame;  // NeedMore
    }
    frame.status = FrameStatus::Complete;
    frame.size = kHeaderBytes + extra;
    // A view into `bytes`, not a copy: it holds only while the caller's buffer stays unchanged.
    frame.payload = bytes.subspan(kHeaderBytes, extra);
    if (frame.header.type() == kData) {
        // A wrong CRC leaves the status Complete, so the caller can still step over the frame by
        // its size; it has to look at crcMatches before using the payload.
        frame.crcMatches = crc32(frame.payload) == frame.header.crc();
    }
    return frame;
}

// ---- Messages -------------------------------------------------------------------------

Bytes encodeSimple(uint32_t type, std::span<const uint32_t> words) {
    Header header;
    header.words[0] = type;
    // words[i] lands in header word i + 1. Surplus words are dropped, and header words without a
    // value keep what a new Header holds.
    for (size_t i = 0; i < words.size() && i + 1 < header.words.size(); ++i) {
        header.words[i + 1] = words[i];
    }
    return headerOnly(header);
}

Bytes hello(uint32_t version) {
    const uint32_t w[] = {1, version};
    return encodeSimple(kHello, w);
}

Bytes bye(uint32_t version) {
    const uint32_t w[] = {1, version};
    return encodeSimple(kBye, w);
}

Bytes identity(uint32_t id0, uint32_t id1) {
    const uint32_t w[] = {id0, id1};
    return encodeSimple(kIdentity, w);
}

Bytes playerName(const std::array<uint32_t, 4>& name) {
    return encodeSimple(kPlayerName, name);
}

Header dataHeader(uint32_t subtype, std::span<const uint8_t> payload) {
    return dataHeader(subtype, payload.size(), crc32(payload));
}

// For a caller that already knows size and CRC and need not have the payload in one piece.
Header dataHeader(uint32_t subtype, size_t size, uint32_t crc) {
    Header header;
    header.words[0] = kData;
    header.words[1] = static_cast<uint32_t>(size);
    header.words[2] = crc;
    header.words[3] = subtype;
    return header;
}

Bytes data(uint32_t subtype, std::span<const uint8_t> payload) {
    Bytes out(kHeaderBytes + payload.size());
    encodeHeader(dataHeader(subtype, payload),
                 std::span<uint8_t, kHeaderBytes>(out.data(), kHeaderBytes));
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!payload.empty()) {
        std::memcpy(out.data() + kHeaderBytes, payload.data(), payload.size());
    }
    return out;
}

// a1 takes the top byte, ahead of a0: (2, 3, 1, 0) becomes 0x03020100. Each value keeps only its
// low 8 bits, so -1 travels as 255.
uint32_t packTableWord(int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    return static_cast<uint32_t>(a1 & 0xFF) << 24 | static_cast<uint32_t>(a0 & 0xFF) << 16 |
           static_cast<uint32_t>(a2 & 0xFF) << 8 | static_cast<uint32_t>(a3 & 0xFF);
}

// Undoes the swap of the two upper bytes: 0x03020100 gives 2, 3, 1, 0 again.
TableQuery unpackTableWord(uint32_t word) {
    return {(word >> 16) & 0xFF, word >> 24, (word >> 8) & 0xFF, word & 0xFF};
}

// Numbers the 5 by 5 combinations from 0 to 24: difficulty 2 and type 3 give 13. Anything above 4,
// such as a packed -1 read back as 255, gives -1.
int TableQuery::table() const {
    return difficulty <= 4 && type <= 4 ? static_cast<int>(5 * difficulty + type) : -1;
}

Bytes rankingQuery(int32_t a0, int32_t a1, int32_t a2) {
    // The third value goes to header word 3, where parseFrame and the other queries have the
    // subtype too.
    const uint32_t w[] = {packTableWord(a0, a1, a2, 0), 0, kRankingList};
    return encodeSimple(kQuery, w);
}

Bytes replayListQuery(int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    const uint32_t w[] = {packTableWord(a0, a1, a2, a3), 0, kReplayList};
    return encodeSimple(kQuery, w);
}

Bytes ownRankQuery() {
    const uint32_t w[] = {0, 0, kOwnRanks};
    return encodeSimple(kQuery, w);
}

Bytes updateQuery() {
    const uint32_t w[] = {0, 0, kUpdateInfo};
    return encodeSimple(kQuery, w);
}

Bytes replayQuery(const std::array<int32_t, 8>& a) {
    auto u = [&a](size_t i) { return static_cast<uint32_t>(a[i]); };
    // Header word 1 carries a[0] here, not a length. a[4] is sent twice: last in this list and
    // again as the first word of the tail, which holds a[4] to a[7].
    const uint32_t w[] = {u(0), u(1), kReplay, u(2), u(3), u(4)};
    Bytes out = encodeSimple(kQuery, w);
    out.resize(kHeaderBytes + kReplayQueryTailBytes);
    for (size_t i = 0; i < 4; ++i) {
        storeBE32(out.data() + kHeaderBytes + 4 * i, u(4 + i));
    }
    return out;
}

Bytes commit(uint32_t flag) {
    const uint32_t w[] = {0, 0, flag};
    return encodeSimple(kCommit, w);
}

Bytes commitAck(uint32_t flag) {
    const uint32_t w[] = {0, 0, flag};
    return encodeSimple(kCommitAck, w);
}

Bytes replayAck() {
    return encodeSimple(kReplayAck);
}

// ---- Payloads -------------------------------------------------------------------------

Bytes encodeRecords(std::span<const ScoreRecord> records) {
    Bytes out(records.size() * ScoreRecord::kPackedBytes);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].toWire(std::span<uint8_t, ScoreRecord::kPackedBytes>(
            out.data() + i * ScoreRecord::kPackedBytes, ScoreRecord::kPackedBytes));
    }
    return out;
}

size_t decodeRecords(std::span<const uint8_t> payload, std::span<ScoreRecord> out) {
    // Limited by the whole records in the payload, the protocol's maximum and the room in `out`.
    // Two and a half records with room for ten give 2; the half is ignored and the other eight
    // elements stay untouched.
    const size_t count =
        std::min({payload.size() / ScoreRecord::kPackedBytes, kMaxListRecords, out.size()});
    for (size_t i = 0; i < count; ++i) {
        out[i].fromWire(std::span<const uint8_t, ScoreRecord::kPackedBytes>(
            payload.data() + i * ScoreRecord::kPackedBytes, ScoreRecord::kPackedBytes));
    }
    return count;
}

std::vector<ScoreRecord> decodeRecordList(std::span<const uint8_t> payload) {
    // The same limits as in decodeRecords, so each element made here is overwritten and the
    // returned count can be dropped.
    const size_t count = std::min(payload.size() / ScoreRecord::kPackedBytes, kMaxListRecords);
    std::vector<ScoreRecord> out(count, ScoreRecord::makeDefault());
    decodeRecords(payload, out);
    return out;
}

std::optional<std::array<int32_t, kTables>> decodeOwnRanks(std::span<const uint8_t> payload) {
    // Only a short payload is refused; bytes beyond kOwnRankBytes are ignored. The cast below
    // keeps negative ranks: 0xFFFFFFFF reads as -1.
    if (payload.size() < kOwnRankBytes) {
        return std::nullopt;
    }
    std::array<int32_t, kTables> ranks{};
    for (size_t i = 0; i < ranks.size(); ++i) {
        ranks[i] = static_cast<int32_t>(loadBE32(payload.data() + 4 * i));
    }
    return ranks;
}

Bytes encodeOwnRanks(const std::array<int32_t, kTables>& ranks) {
    Bytes out(kOwnRankBytes);
    for (size_t i = 0; i < ranks.size(); ++i) {
        storeBE32(out.data() + 4 * i, static_cast<uint32_t>(ranks[i]));
    }
    return out;
}

Bytes encodeUpdateInfo(const UpdateInfo& info) {
    // The zero fill ends each text shorter than its field. Four words take bytes 0 to 15, then
    // host, path and file name follow in fields of kUpdateTextBytes each; decodeUpdateInfo relies
    // on the same order.
    Bytes out(kUpdateInfoBytes, 0);
    storeBE32(out.data(), info.fromVersion);
    storeBE32(out.data() + 4, info.toVersion);
    storeBE32(out.data() + 8, info.size);
    storeBE32(out.data() + 12, info.crc);
    size_t at = 16;
    for (const std::string* text : {&info.host, &info.path, &info.fileName}) {
        // A longer text is cut to the field, and one that fills it has no zero behind it.
        std::memcpy(out.data() + at, text->data(), std::min(text->size(), kUpdateTextBytes));
        at += kUpdateTextBytes;
    }
    return out;
}

std::optional<UpdateInfo> decodeUpdateInfo(std::span<const uint8_t> payload) {
    if (payload.size() < kUpdateInfoBytes) {
        return std::nullopt;
    }
    UpdateInfo info;
    info.fromVersion = loadBE32(payload.data());
    info.toVersion = loadBE32(payload.data() + 4);
    info.size = loadBE32(payload.data() + 8);
    info.crc = loadBE32(payload.data() + 12);
    size_t at = 16;
    for (std::string* text : {&info.host, &info.path, &info.fileName}) {
        const auto field = payload.subspan(at, kUpdateTextBytes);
        // The search stops at the field's end, so a text without a zero takes the whole field and
        // never runs into the next. The texts are taken as they come; refusalOfGameUpdate and
        // refusalOfHost judge them.
        const auto end = std::find(field.begin(), field.end(), uint8_t{0});
        text->assign(field.begin(), end);
        at += kUpdateTextBytes;
    }
    return info;
}

}  // namespace score_protocol
