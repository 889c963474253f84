// The score-server codec: golden bytes, framing and the payload edge cases.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "shared/online/score_protocol.h"

namespace {

namespace sp = score_protocol;
using R = ScoreRecord;

// Words of 4 bytes in hex, separated by spaces.
std::string hex(std::span<const uint8_t> bytes) {
    std::string out;
    // Two hex digits and the NUL that snprintf writes after them.
    char buf[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A space goes before bytes 4, 8, 12 and so on, never before the first, so the text has no
        // blank at either end.
        if (i != 0 && i % 4 == 0) {
            out += ' ';
        }
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

// The last four of the eight header words, which are zero in all the messages listed below.
const std::string kZeroWords = "00000000 00000000 00000000 00000000";

// Each of these messages is a bare header of eight big-endian words, 32 bytes, whose first word
// tells the kind. Table arguments are packed into one word with the first two swapped:
// rankingQuery(2, 3) gives 03020000, and replayListQuery(1, 4, 1, 31) gives 0401011f, since 31 is
// 0x1f.
TEST(ScoreProtocol, MessagesHaveTheirGoldenBytes) {
    struct Case {
        const char* name;
        sp::Bytes bytes;
        std::string expected;
    } const cases[] = {
        {"hello", sp::hello(100), "00000000 00000001 00000064 00000000 " + kZeroWords},
        {"bye", sp::bye(203), "00000001 00000001 000000cb 00000000 " + kZeroWords},
        {"update query", sp::updateQuery(), "00000020 00000000 00000000 00000020 " + kZeroWords},
        {"replay-list commit", sp::commit(1),
         "00000030 00000000 00000000 00000001 " + kZeroWords},
        {"identity", sp::identity(0x11223344, 0x5566),
         "00000002 11223344 00005566 00000000 " + kZeroWords},
        {"ranking query (a0 2, a1 3)", sp::rankingQuery(2, 3),
         "00000020 03020000 00000000 00000001 " + kZeroWords},
        {"replay-list query", sp::replayListQuery(1, 4, 1, 31),
         "00000020 0401011f 00000000 00000008 " + kZeroWords},
        {"own-rank query", sp::ownRankQuery(), "00000020 00000000 00000000 00000004 " + kZeroWords},
        {"commit ack", sp::commitAck(0), "00000040 00000000 00000000 00000000 " + kZeroWords},
        {"replay ack", sp::replayAck(), "00000050 00000000 00000000 00000000 " + kZeroWords},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(c.bytes), c.expected) << c.name;
    }
}

TEST(ScoreProtocol, TheOwnRankReplyOfZeroRanks) {
    const sp::Bytes reply = sp::data(sp::kOwnRanks, sp::encodeOwnRanks({}));
    // 32 header bytes and 25 ranks of 4 bytes. The header words checked next are the kind, the
    // payload length (0x64 is 100), the payload's checksum and the subtype.
    ASSERT_EQ(reply.size(), 132u);
    EXPECT_EQ(hex(std::span(reply).first(16)), "00000010 00000064 9988c6ca 00000004");
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 32, reply.end()), std::vector<uint8_t>(100, 0));
}

TEST(ScoreProtocol, TheDefaultRecordOnTheWire) {
    const R r = R::makeDefault(100);
    std::array<uint8_t, R::kPackedBytes> wire{};
    r.toWire(wire);
    // The checksum pins every packed byte without listing them; the first two words are spelled
    // out so that a failure there can be read directly.
    EXPECT_EQ(crc32(wire), 0xEC2EDE08u);
    EXPECT_EQ(hex(std::span(wire).first(8)), "00200020 00200020");
}

TEST(ScoreProtocol, AReplayQueryCarriesTheLowScoreWordTwice) {
    const sp::Bytes q = sp::replayQuery({7, 8, 20091102, 1234, 12345, 0, 0, 0});
    ASSERT_EQ(q.size(), 48u);
    // Word 6 lies at offset 24, inside the header, and offset 32 is the first word after it. The
    // same 12345 has to stand in both places.
    EXPECT_EQ(loadBE32(q.data() + 4 * 6), 12345u);
    EXPECT_EQ(loadBE32(q.data() + 32), 12345u);
    EXPECT_EQ(loadBE32(q.data() + 4 * 3), 2u);
    const sp::Frame f = sp::parseFrame(q, sp::Reader::Server);
    EXPECT_EQ(f.status, sp::FrameStatus::Complete);
    // The 16 bytes after the header belong to the query, so the frame has to take in all 48; a
    // size of 32 would leave them to be read as the next message.
    EXPECT_EQ(f.size, 48u);
}

TEST(ScoreProtocol, TableWordsRoundTrip) {
    // Four different values, so that two swapped fields cannot go unnoticed. A difficulty of 5
    // still unpacks, but table() answers -1 for it instead of an index.
    const sp::TableQuery q = sp::unpackTableWord(sp::packTableWord(2, 3, 1, 70));
    EXPECT_EQ(q.difficulty, 2u);
    EXPECT_EQ(q.type, 3u);
    EXPECT_EQ(q.a2, 1u);
    EXPECT_EQ(q.a3, 70u);
    EXPECT_EQ(q.table(), 13);
    EXPECT_EQ(sp::unpackTableWord(sp::packTableWord(5, 0, 0, 0)).table(), -1);
}

// ---- Framing --------------------------------------------------------------------------

sp::Bytes dataHeaderWithLength(uint32_t subtype, uint32_t length) {
    // Builds a header that claims a length with no payload behind it, so huge lengths can be tried
    // without allocating them. The checksum word stays 0.
    std::array<uint32_t, 3> w = {length, 0, subtype};
    return sp::encodeSimple(sp::kData, w);
}

TEST(ScoreProtocol, FramingNeedsWholeMessagesAndRefusesHugeLengths) {
    // A payload of 324 bytes is one packed record, so the whole message has 356. The cuts below
    // stop at nothing, one byte short of the header, the bare header and one byte short of the
    // end.
    const sp::Bytes ranking = sp::data(sp::kRankingList, std::vector<uint8_t>(324, 7));
    for (size_t cut : {0u, 31u, 32u, 355u}) {
        EXPECT_EQ(sp::parseFrame(std::span(ranking).first(cut), sp::Reader::Server).status,
                  sp::FrameStatus::NeedMore)
            << cut;
    }
    const sp::Frame whole = sp::parseFrame(ranking, sp::Reader::Server);
    EXPECT_EQ(whole.status, sp::FrameStatus::Complete);
    EXPECT_TRUE(whole.crcMatches);

    // The limits depend on who reads. A client refuses a replay one byte over 16 MiB and a ranking
    // list one byte over 2500 records of 324. A server takes a ranking list of exactly 324 bytes,
    // so 323 and 325 are errors, while 324 merely waits for its payload. A replay of length 0 is
    // complete with the header alone.
    struct Case {
        uint32_t subtype, length;
        sp::Reader reader;
        sp::FrameStatus status;
    } const cases[] = {
        {sp::kReplay, 268435457, sp::Reader::Client, sp::FrameStatus::Error},
        {sp::kReplay, 0xFFFFFFFF, sp::Reader::Client, sp::FrameStatus::Error},
        {sp::kReplay, 16 * 1024 * 1024 + 1, sp::Reader::Client, sp::FrameStatus::Error},
        {sp::kRankingList, 2500 * 324 + 1, sp::Reader::Client, sp::FrameStatus::Error},
        {sp::kRankingList, 325, sp::Reader::Server, sp::FrameStatus::Error},
        {sp::kRankingList, 323, sp::Reader::Server, sp::FrameStatus::Error},
        {sp::kFlagBlock, 129, sp::Reader::Server, sp::FrameStatus::Error},
        {sp::kOwnRanks, 100, sp::Reader::Server, sp::FrameStatus::Error},
        {sp::kRankingList, 324, sp::Reader::Server, sp::FrameStatus::NeedMore},
        {sp::kReplay, 0, sp::Reader::Client, sp::FrameStatus::Complete},
    };
    for (const Case& c : cases) {
        const sp::Frame f = sp::parseFrame(dataHeaderWithLength(c.subtype, c.length), c.reader);
        EXPECT_EQ(f.status, c.status) << c.subtype << " " << c.length;
    }
    // An acknowledgement of an unknown commit flag is a whole message too; the
    // client takes it and publishes nothing.
    const sp::Frame ack = sp::parseFrame(sp::commitAck(2), sp::Reader::Client);
    EXPECT_EQ(ack.status, sp::FrameStatus::Complete);
    EXPECT_EQ(ack.size, 32u);
    EXPECT_EQ(ack.header.words[3], 2u);

    sp::Bytes bad = ranking;
    // Byte 40 lies in the payload, 8 bytes past the header, so the framing is unchanged and only
    // the checksum can tell.
    bad[40] ^= 1;
    EXPECT_FALSE(sp::parseFrame(bad, sp::Reader::Server).crcMatches);
}

// ---- Payloads -------------------------------------------------------------------------

TEST(ScoreProtocol, RecordsRoundTripAndKeepTheRowsTheWireLacks) {
    R sent = R::makeDefault(100);
    for (size_t i = 0; i < R::kWords; ++i) {
        // The multiplier is odd, so the products stay distinct in 32 bits and a word decoded into
        // the wrong place shows up.
        sent.words[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    const sp::Bytes wire = sp::encodeRecords(std::span(&sent, 1));
    R received = R::makeDefault(100);
    // Rows 4 and 10 do not travel. They are filled in the receiver beforehand to show that
    // decoding leaves them alone instead of clearing them or taking the sender's values.
    received.row(4, 3) = 44;
    received.row(10, 7) = 1010;
    ASSERT_EQ(sp::decodeRecords(wire, std::span(&received, 1)), 1u);
    for (int row = 0; row < R::kRows; ++row) {
        for (int s = 0; s < R::kStages; ++s) {
            // Rows 0 to 3 and 7 to 9 are on the wire. Of the others, row 5 is checked below to
            // have kept the receiver's default of 0.
            const bool carried = row <= 3 || (row >= 7 && row <= 9);
            if (carried) {
                EXPECT_EQ(received.row(row, s), sent.row(row, s));
            }
        }
    }
    EXPECT_EQ(received.row(4, 3), 44u);
    EXPECT_EQ(received.row(10, 7), 1010u);
    EXPECT_EQ(received.row(5, 0), 0u);
    for (size_t i = 0; i < R::kHeaderWords; ++i) {
        EXPECT_EQ(received.words[i], sent.words[i]);
    }
}

TEST(ScoreProtocol, ListsDecodeWholeRecordsUpToTheCap) {
    // 330 bytes hold one record of 324 and 6 bytes that are dropped; 323 bytes hold none. A list
    // of 2600 is cut at 2500 records.
    EXPECT_EQ(sp::decodeRecordList(std::vector<uint8_t>(330, 0)).size(), 1u);
    EXPECT_EQ(sp::decodeRecordList(std::vector<uint8_t>(323, 0)).size(), 0u);
    EXPECT_EQ(sp::decodeRecordList(std::vector<uint8_t>(2600 * 324, 0)).size(), 2500u);
    std::vector<R> two(2);
    // The destination sets the bound here: five records arrive, two fit, and the count returned is
    // the number stored.
    EXPECT_EQ(sp::decodeRecords(std::vector<uint8_t>(5 * 324, 0), two), 2u);
}

TEST(ScoreProtocol, UpdateInformation) {
    sp::UpdateInfo info{100, 101, 0, 0xABCD, "host.example", "/patch.exe", "patch.exe"};
    const sp::Bytes bytes = sp::encodeUpdateInfo(info);
    // Four words of 4 bytes and three text fields of 128 bytes: 16 + 384 = 400.
    ASSERT_EQ(bytes.size(), 400u);
    const auto back = sp::decodeUpdateInfo(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, info);
    EXPECT_FALSE(back->offersUpdate());  // size 0, whatever the texts say

    sp::Bytes full = bytes;
    // The host field is bytes 16 to 143. With no NUL in it, decoding has to stop at 128 characters
    // and not run on into the path that follows.
    std::fill(full.begin() + 16, full.begin() + 144, 'a');  // no NUL in the host
    // Offset 8 is the third word, the size. Making it nonzero is what turns offersUpdate() true.
    storeBE32(full.data() + 8, 5000);
    const auto whole = sp::decodeUpdateInfo(full);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->host, std::string(128, 'a'));
    EXPECT_EQ(whole->path, "/patch.exe");
    EXPECT_TRUE(whole->offersUpdate());

    EXPECT_FALSE(sp::decodeUpdateInfo(std::span(bytes).first(399)));
}

TEST(ScoreProtocol, OwnRanksNeedOneHundredBytes) {
    std::array<int32_t, 25> ranks{};
    // The last of the 25 ranks, so a decoder that stopped early would lose it.
    ranks[24] = 3;
    EXPECT_EQ(sp::decodeOwnRanks(sp::encodeOwnRanks(ranks)), ranks);
    EXPECT_FALSE(sp::decodeOwnRanks(std::vector<uint8_t>(99, 0)));
}

}  // namespace
