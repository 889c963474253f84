/*
 * Checks how the game finds and reads entries of its packs, from the index lookup over the cached
 * locations to the decoded bytes. The tests write small packs below "Contents/" in a temporary
 * folder, then read them through the global manager. Several damage or replace the pack files
 * between two reads, which shows whether an answer came from memory or from disk. Failures count
 * as right when they stop through the fatal path and leave the expected text in the log. The last
 * two tests run without the fixture, because they need the real process exit or no manager at all.
 */
#include "Src/core/archive_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Src/core/archive_format.h"
#include "Src/core/archive_packer.h"
#include "tests/core/archive_test_support.h"

namespace {

using archive::PackMode;
using archive_test::ArchiveFolder;
using archive_test::bytesOf;
using archive_test::FatalStopSeen;
using archive_test::pseudoRandomBytes;
using archive_test::readBytes;
using archive_test::writeBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// The folder is a member, so it exists before SetUp makes the manager and outlives TearDown, which
// destroys it. The manager thus has its working folder, its log and the fatal override for its
// whole life.
class ArchiveManagerTest : public ::testing::Test {
protected:
    void SetUp() override { createArchiveManager(); }
    void TearDown() override { destroyArchiveManager(); }

    // Writes the files into Contents/<pack>/ and packs the folder in place.
    static void makePack(const std::string& pack, PackMode mode,
                         const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        // This overload only turns a pack name into its folder, while the one with a mode below
        // does the packing. Names use the game's backslash form, such as "xtal\ver1.00".
        const std::string folder = archive::packFolder(pack);
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            writeBytes(folder + "/" + name, bytes);
        }
        std::string error;
        // ASSERT_EQ returns from this helper only, not from the test that called it, and needs the
        // helper to return void.
        ASSERT_EQ(archive::packFolder(folder, folder, mode, &error), S_OK) << error;
    }

    ArchiveFolder folder_;
};

TEST_F(ArchiveManagerTest, ReadsEachKindOfPack) {
    // Only 16 distinct values occur, so the data is repetitive enough to give the compressor
    // something to do.
    const auto image = pseudoRandomBytes(3000, 1, 16);
    const auto mesh = pseudoRandomBytes(700, 2);
    const auto script = bytesOf("return 42");
    makePack("texture", PackMode::Compressed, {{"a.png", image}});
    makePack("mesh", PackMode::Plain, {{"cube.x", mesh}});
    makePack("xtal\\ver1.00", PackMode::Scrambled, {{"main.luao", script}});

    EXPECT_EQ(loadCompressedArchiveEntry("texture", "a.png"), image);
    EXPECT_EQ(lastDecodedSize(), 3000);
    EXPECT_EQ(getArchiveEntrySize("mesh", "cube.x"), 700u);
    EXPECT_EQ(loadArchiveEntry("mesh", "cube.x"), mesh);
    EXPECT_EQ(loadArchiveEntryUnscrambled("xtal\\ver1.00", "main.luao"), script);
    // The stored bytes of a scrambled pack are not the plain text.
    EXPECT_NE(loadArchiveEntry("xtal\\ver1.00", "main.luao"), script);
}

TEST_F(ArchiveManagerTest, OpenedFileStandsAtTheEntry) {
    makePack("sound", PackMode::Plain, {{"a.ogg", bytesOf("first")}, {"b.ogg", bytesOf("second entry")}});
    // Starting values that match neither expected answer, so both must really be written by the
    // call.
    uint32_t offset = 99;
    uint32_t size = 99;
    ArchiveFile file = openArchiveEntry("sound", "b.ogg", offset, size);
    ASSERT_TRUE(file);
    // Entries lie back to back in the data file: "first" takes bytes 0 to 4, so b.ogg starts at 5
    // and runs for 12.
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(file.tell(), 5u);
    std::string text(size, '\0');
    EXPECT_EQ(file.read(text.data(), size), size);
    EXPECT_EQ(text, "second entry");

    // Not found: an empty handle, no fatal stop.
    EXPECT_FALSE(openArchiveEntry("sound", "c.ogg", offset, size));
    EXPECT_FALSE(archiveEntryExists("sound", "c.ogg"));
}

TEST_F(ArchiveManagerTest, NamesMatchExactlyIncludingCase) {
    makePack("texture", PackMode::Compressed, {{"a.png", bytesOf("x")}});
    EXPECT_TRUE(archiveEntryExists("texture", "a.png"));
    EXPECT_FALSE(archiveEntryExists("texture", "A.png"));
    // The name is a prefix of the stored one, so comparing only the length that was asked for
    // would wrongly find it.
    EXPECT_FALSE(archiveEntryExists("texture", "a.pn"));
    EXPECT_FALSE(archiveManager->findEntry("texture", "A.png"));
}

TEST_F(ArchiveManagerTest, SameNameInTwoPacksIsTwoEntries) {
    makePack("mesh", PackMode::Plain, {{"x.dat", bytesOf("mesh")}});
    makePack("bm", PackMode::Plain, {{"x.dat", bytesOf("effect!")}});
    EXPECT_EQ(loadArchiveEntry("mesh", "x.dat"), bytesOf("mesh"));
    EXPECT_EQ(loadArchiveEntry("bm", "x.dat"), bytesOf("effect!"));
    // Two locations are cached for the one name, so the pack is part of the key. A cache by name
    // alone would have answered the second read with the bytes "mesh".
    EXPECT_EQ(archiveManager->cachedEntryCount(), 2u);
}

TEST_F(ArchiveManagerTest, CacheAnswersAfterTheIndexChanged) {
    makePack("mesh", PackMode::Plain, {{"a.x", bytesOf("aaaa")}, {"b.x", bytesOf("bb")}});
    // This lookup puts a.x into the cache. b.x is deliberately not looked up, so after the change
    // below it can only be judged by the new index.
    ASSERT_EQ(getArchiveEntrySize("mesh", "a.x"), 4u);
    // Another index now lies on disk: a.x is gone, c.x is new.
    std::vector<uint8_t> index = archive::encodeIndexRecord("c.x", 0, 3);
    writeBytes("Contents/mesh/idx.dat", index);
    EXPECT_EQ(getArchiveEntrySize("mesh", "a.x"), 4u);  // from the cache
    EXPECT_EQ(getArchiveEntrySize("mesh", "c.x"), 3u);  // first lookup reads the new index
    EXPECT_FALSE(archiveEntryExists("mesh", "b.x"));
}

TEST_F(ArchiveManagerTest, ExistenceTestCachesNothing) {
    makePack("mesh", PackMode::Plain, {{"a.x", bytesOf("aaaa")}});
    EXPECT_TRUE(archiveEntryExists("mesh", "a.x"));
    // An existence test leaves the cache as it was, while the size query two lines down adds the
    // location. Code that only probes names does not fill the cache.
    EXPECT_EQ(archiveManager->cachedEntryCount(), 0u);
    EXPECT_EQ(getArchiveEntrySize("mesh", "a.x"), 4u);
    EXPECT_EQ(archiveManager->cachedEntryCount(), 1u);
}

TEST_F(ArchiveManagerTest, FirstRecordOfADuplicateNameWins) {
    // Both records are valid: the first covers "AB" at 0, the second "cde" at 2. The result
    // therefore shows which record was chosen, and a search that let the last one win would give
    // "cde".
    std::vector<uint8_t> index = archive::encodeIndexRecord("a.x", 0, 2);
    const auto second = archive::encodeIndexRecord("a.x", 2, 3);
    index.insert(index.end(), second.begin(), second.end());
    writeBytes("Contents/mesh/idx.dat", index);
    writeBytes("Contents/mesh/arc.dat", bytesOf("ABcde"));
    EXPECT_EQ(loadArchiveEntry("mesh", "a.x"), bytesOf("AB"));
}

TEST_F(ArchiveManagerTest, StoredSizeZeroIsNotFound) {
    makePack("mesh", PackMode::Plain, {{"empty.x", {}}, {"full.x", bytesOf("1")}});
    // The entry has a record in the index, yet a stored size of 0 counts as not found and takes
    // the fatal path. full.x keeps the pack itself from being empty.
    EXPECT_THROW(getArchiveEntrySize("mesh", "empty.x"), FatalStopSeen);
    EXPECT_THAT(folder_.log(), HasSubstr("empty.x が見つかりません\n"));
}

TEST_F(ArchiveManagerTest, MissingEntryReportsThenStops) {
    makePack("texture", PackMode::Compressed, {{"a.png", bytesOf("x")}});
    EXPECT_THROW(loadCompressedArchiveEntry("texture", "b.png"), FatalStopSeen);
    const std::string log = folder_.log();
    EXPECT_THAT(log, HasSubstr("Src/core/archive_manager.cpp:"));
    // The order inside the log is fixed: the failed argument, the result code, then the message
    // for the reader.
    EXPECT_THAT(log, HasSubstr("  Arg:b.png  FAILED\nE_FAIL\nb.png が見つかりません\n"));
}

TEST_F(ArchiveManagerTest, MissingPackReportsBothPaths) {
    EXPECT_THROW(loadArchiveEntry("nothing", "a"), FatalStopSeen);
    EXPECT_THAT(folder_.log(),
                HasSubstr("  Arg:Contents/nothing/idx.dat Contents/nothing/arc.dat a  FAILED\nE_FAIL\n"));
    // The same missing pack is no fatal stop for the existence test, which answers false.
    EXPECT_FALSE(archiveEntryExists("nothing", "a"));
}

TEST_F(ArchiveManagerTest, LargeEntriesAreReadWithoutAFailureLine) {
    // 8388608 is 8 x 1024 x 1024. One entry lies a byte below this size and one exactly on it, so
    // both sides of the limit are read.
    constexpr uint32_t kLarge = 8388608u;
    makePack("mesh", PackMode::Plain,
             {{"below.x", std::vector<uint8_t>(kLarge - 1, 1)}, {"at.x", std::vector<uint8_t>(kLarge, 2)}});
    EXPECT_EQ(loadArchiveEntry("mesh", "below.x").size(), kLarge - 1);
    const auto at = loadArchiveEntry("mesh", "at.x");
    EXPECT_EQ(at.size(), kLarge);
    // The two entries are filled with different values. A last byte of 2 shows that the read
    // reached the end of this entry and did not stray into its neighbour.
    EXPECT_EQ(at.back(), 2);
    EXPECT_THAT(folder_.log(), Not(HasSubstr("FAILED")));
}

TEST_F(ArchiveManagerTest, DecodedLengthFollowsTheLastCompressedRead) {
    const auto text = pseudoRandomBytes(5000, 3, 60);
    makePack("script\\ver1.00", PackMode::Compressed, {{"stage.xml", text}, {"tiny.xml", bytesOf("<a/>")}});
    // Small, large, small again: the length must go up to 5000 and back down to 4, so it can be
    // neither the first nor the largest value seen.
    loadCompressedArchiveEntry("script\\ver1.00", "tiny.xml");
    EXPECT_EQ(lastDecodedSize(), 4);
    EXPECT_EQ(loadCompressedArchiveEntry("script\\ver1.00", "stage.xml"), text);
    EXPECT_EQ(lastDecodedSize(), 5000);
    loadCompressedArchiveEntry("script\\ver1.00", "tiny.xml");
    EXPECT_EQ(lastDecodedSize(), 4);
}

TEST_F(ArchiveManagerTest, BrokenCompressedEntryIsFatal) {
    makePack("texture", PackMode::Compressed, {{"a.png", pseudoRandomBytes(400, 4)}});
    // Damage the first code length of the stored (scrambled) stream.
    auto data = readBytes("Contents/texture/arc.dat");
    // The pack has a single entry, which starts at 0, so byte 4 of the data file is byte 4 of its
    // stream. The index stays intact, and the entry is still found before decoding fails.
    data[4] ^= 0x1F;
    writeBytes("Contents/texture/arc.dat", data);
    EXPECT_THROW(loadCompressedArchiveEntry("texture", "a.png"), FatalStopSeen);
    EXPECT_THAT(folder_.log(), HasSubstr("  Arg:a.png  FAILED\nE_FAIL\na.png が破損しています\n"));
    // Damage and absence have separate messages, and a broken entry must not be reported as
    // missing.
    EXPECT_THAT(folder_.log(), Not(HasSubstr("見つかりません")));
}

TEST_F(ArchiveManagerTest, FlippedCodeBytesInALargeEntryAreDamage) {
    // Past the two-lane threshold of the decoder. The format has no checksum:
    // these flips are ones that move where the codes end or break the count
    // order of the places (a flip that keeps both cannot be seen).
    const auto text = pseudoRandomBytes(200000, 7, 40);
    int pack = 0;
    for (const double where : {0.15, 0.35, 0.6}) {
        // Each round gets a pack of its own, so no location cached in an earlier round is used for
        // this one.
        const std::string name = "flip" + std::to_string(pack++);
        makePack(name, PackMode::Compressed, {{"big.xml", text}});
        auto data = readBytes("Contents/" + name + "/arc.dat");
        // Counts from byte 2052, so the damage falls in the part behind the first 2052 bytes. With
        // 102052 bytes of data, 0.35 would give 2052 + 35000 = 37052.
        const size_t at = 2052 + static_cast<size_t>(static_cast<double>(data.size() - 2052) * where);
        data[at] ^= 0x5A;
        data[at + 1] ^= 0x3C;
        writeBytes("Contents/" + name + "/arc.dat", data);
        EXPECT_THROW(loadCompressedArchiveEntry(name, "big.xml"), FatalStopSeen) << where;
        EXPECT_THAT(folder_.log(), HasSubstr("big.xml が破損しています\n")) << where;
    }
}

TEST_F(ArchiveManagerTest, FolderOrFifoInPlaceOfAPackFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* file;
        bool fifo;
    };
    const Case cases[] = {{"idx.dat", false}, {"idx.dat", true}, {"arc.dat", false}, {"arc.dat", true}};
    int pack = 0;
    for (const Case& c : cases) {
        const std::string name = "special" + std::to_string(pack++);
        makePack(name, PackMode::Compressed, {{"a.png", bytesOf("x")}});
        // The pack is complete before one of its files is replaced, so the other stays valid and
        // the stop can only come from this one.
        const std::string path = "Contents/" + name + "/" + c.file;
        std::filesystem::remove(path);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(path);
        }
        EXPECT_THROW(loadCompressedArchiveEntry(name, "a.png"), FatalStopSeen) << path;
        // The log names the path and what was found there. As a FIFO without a writer would block
        // a plain open, coming this far also shows that the reader did not wait.
        EXPECT_THAT(folder_.log(), HasSubstr(path + ": " + (c.fifo ? "Is a FIFO" : "Is a directory"))) << path;
    }
}

TEST_F(ArchiveManagerTest, EntryBeyondTheDataFileIsNeverReadPastIt) {
    // The record claims 2147483632 bytes from offset 2, but the data file holds 10, of which 8
    // follow that offset. Size and offset must be checked against the file before any buffer of
    // the claimed size is filled.
    writeBytes("Contents/mesh/idx.dat", archive::encodeIndexRecord("big.x", 2, 0x7FFFFFF0u));
    writeBytes("Contents/mesh/arc.dat", bytesOf("0123456789"));
    EXPECT_THROW(loadArchiveEntry("mesh", "big.x"), FatalStopSeen);
    uint32_t offset = 0;
    uint32_t size = 0;
    // Opening the same entry gives an empty handle instead of a fatal stop, just as for a name
    // that is not in the index.
    EXPECT_FALSE(openArchiveEntry("mesh", "big.x", offset, size));
    EXPECT_THAT(folder_.log(), HasSubstr("big.x が見つかりません\n"));
}

TEST_F(ArchiveManagerTest, CutOffIndexRecordIsReported) {
    auto index = archive::encodeIndexRecord("a.x", 0, 1);
    const auto second = archive::encodeIndexRecord("b.x", 1, 1);
    // The name field takes 256 bytes and the offset 4, so 258 bytes end in the middle of the
    // offset.
    index.insert(index.end(), second.begin(), second.begin() + 258);  // name and half an offset
    writeBytes("Contents/mesh/idx.dat", index);
    writeBytes("Contents/mesh/arc.dat", bytesOf("ab"));
    // Records before the cut stay usable: the search for a.x ends at its own record and does not
    // reach the broken tail.
    EXPECT_EQ(loadArchiveEntry("mesh", "a.x"), bytesOf("a"));
    EXPECT_FALSE(archiveEntryExists("mesh", "b.x"));
    EXPECT_THAT(folder_.log(), HasSubstr("  Arg:b.x  FAILED\nE_FAIL\n"));
}

// A name lost with the cut-off records of a damaged index: the reader is
// told that the index is damaged, not that the name is missing; the
// lookup's failure line stays in the log, off standard error.
TEST_F(ArchiveManagerTest, ANameLostInACutOffIndexIsReportedAsADamagedIndex) {
    // Start of the message for a damaged index. The table completes it with the name asked for, so
    // the reader sees both the file and the entry.
    const std::string damaged = "Contents/mesh/idx.dat が破損しています (記録の途中で終わっているため ";
    const struct {
        size_t kept;  // bytes of the second record left in the index
        const char* name;
        std::string line;
    } cases[] = {
        {258, "b.x", damaged + "b.x が見つかりません)"},  // name and half an offset
        {100, "c.x", damaged + "c.x が見つかりません)"},  // half a name
        {0, "c.x", "c.x が見つかりません"},                // a whole index
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        // A fresh manager for each case, so that nothing learned from the previous index can
        // answer for this one.
        destroyArchiveManager();
        createArchiveManager();
        auto index = archive::encodeIndexRecord("a.x", 0, 1);
        const auto second = archive::encodeIndexRecord("b.x", 1, 1);
        // With 0 bytes kept the range is empty, and the index ends cleanly after a.x. That case
        // must give the ordinary message for a missing name.
        index.insert(index.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(c.kept));
        writeBytes("Contents/mesh/idx.dat", index);
        writeBytes("Contents/mesh/arc.dat", bytesOf("ab"));
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(loadArchiveEntry("mesh", c.name), FatalStopSeen);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lastDebugProblem(), c.line);
        // Only the cut-off cases are held to a quiet standard error and to the failure line in the
        // log.
        if (c.kept != 0) {
            EXPECT_THAT(errors, Not(HasSubstr("FAILED"))) << errors;
            EXPECT_THAT(folder_.log(), HasSubstr(std::string("  Arg:") + c.name + "  FAILED\nE_FAIL\n"));
        }
    }
}

TEST_F(ArchiveManagerTest, RepackingInProcessDropsTheOldLocations) {
    const std::string folder = archive::packFolder("mesh");
    makePack("mesh", PackMode::Plain, {{"b.x", bytesOf("old")}});
    // Caches b.x at offset 0 with size 3, which the repacking below makes wrong.
    ASSERT_EQ(loadArchiveEntry("mesh", "b.x"), bytesOf("old"));
    writeBytes(folder + "/a.x", bytesOf("new first"));
    ASSERT_EQ(packArchive("mesh"), S_OK);
    // a.x now comes first with 9 bytes, so b.x has moved to offset 9. The old location would still
    // be readable and would return "new" without any error, which is why packing has to drop it.
    EXPECT_EQ(loadArchiveEntry("mesh", "b.x"), bytesOf("old"));
    EXPECT_EQ(loadArchiveEntry("mesh", "a.x"), bytesOf("new first"));
}

// An entry read ahead answers the reads it was asked for with the bytes a
// plain read gives, then lets go: the read after them goes to the file.
TEST_F(ArchiveManagerTest, PrefetchedEntryAnswersItsUsesThenReadsTheFile) {
    const auto font = pseudoRandomBytes(200000, 9, 50);
    makePack("texture", PackMode::Compressed, {{"font.ttf", font}, {"tiny.png", bytesOf("png")}});
    // The last argument is the number of reads the bytes are kept for. Here the first two reads of
    // font.ttf are answered from memory and the third is not.
    archiveManager->prefetchCompressedEntry("texture", "font.ttf", 2);
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "font.ttf"), font);
    EXPECT_EQ(lastDecodedSize(), 200000);
    // A read of another entry in between neither uses up one of the two reads nor gets the font's
    // bytes.
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "tiny.png"), bytesOf("png"));
    // Damaged on disk now: the second use still has the bytes read ahead.
    auto data = readBytes("Contents/texture/arc.dat");
    const auto location = archiveManager->findEntry("texture", "font.ttf");
    ASSERT_TRUE(location.has_value());
    // The pack holds two entries, so the position is taken from the font's own location. The first
    // read above has already received the decoded bytes, so this change comes too late to affect
    // them.
    data[location->offset + location->size / 2] ^= 0x5A;
    data[location->offset + location->size / 2 + 1] ^= 0x3C;
    writeBytes("Contents/texture/arc.dat", data);
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "font.ttf"), font);
    EXPECT_EQ(lastDecodedSize(), 200000);
    // The third read goes to the damaged file. Its failure shows that the bytes read ahead were
    // let go after two uses.
    EXPECT_THROW(loadCompressedArchiveEntry("texture", "font.ttf"), FatalStopSeen);
    EXPECT_THAT(folder_.log(), HasSubstr("font.ttf が破損しています\n"));
}

// A missing or broken entry read ahead is reported as a plain read reports
// it, and each read that waits for it takes the fatal path on its own thread.
TEST_F(ArchiveManagerTest, PrefetchOfAMissingOrBrokenEntryFailsAtEachUse) {
    struct Case {
        const char* name;
        bool damage;
        const char* reported;
    };
    const Case cases[] = {{"gone.ttf", false, "gone.ttf が見つかりません"},
                          {"font.ttf", true, "font.ttf が破損しています"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makePack("texture", PackMode::Compressed, {{"font.ttf", pseudoRandomBytes(400, 4)}});
        if (c.damage) {
            auto data = readBytes("Contents/texture/arc.dat");
            data[4] ^= 0x1F;
            writeBytes("Contents/texture/arc.dat", data);
        }
        archiveManager->prefetchCompressedEntry("texture", c.name, 2);
        // Two uses were asked for and both must stop. A failed read ahead is not used up by the
        // first reader, and the second does not get empty bytes.
        EXPECT_THROW(loadCompressedArchiveEntry("texture", c.name), FatalStopSeen);
        EXPECT_THROW(loadCompressedArchiveEntry("texture", c.name), FatalStopSeen);
        EXPECT_THAT(folder_.log(), HasSubstr(c.reported));
        // Drops what the manager holds for this pack, since the next round writes another one
        // under the same name.
        archiveManager->forgetPack("texture");
    }
}

// A shared read of an entry read ahead hands over the one decoded buffer:
// both of its uses answer the same buffer, a plain read in between gets
// equal bytes of its own, and the read after the uses decodes the file again.
TEST_F(ArchiveManagerTest, SharedReadsOfAPrefetchedEntryShareOneBuffer) {
    const auto font = pseudoRandomBytes(200000, 9, 50);
    makePack("texture", PackMode::Compressed, {{"font.ttf", font}});
    // Three uses: the shared read, the plain one and the second shared one below. The plain read
    // counts as well, which is why the fourth read gets a buffer of its own.
    archiveManager->prefetchCompressedEntry("texture", "font.ttf", 3);
    const auto first = loadCompressedArchiveEntryShared("texture", "font.ttf");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, font);
    EXPECT_EQ(lastDecodedSize(), 200000);
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "font.ttf"), font);
    const auto second = loadCompressedArchiveEntryShared("texture", "font.ttf");
    // Compares the pointers, not the bytes: both readers hold the very same buffer.
    EXPECT_EQ(second, first);
    const auto later = loadCompressedArchiveEntryShared("texture", "font.ttf");
    ASSERT_NE(later, nullptr);
    // Comparing addresses is sound here because first still holds its buffer, so the new one
    // cannot have been placed at the same address.
    EXPECT_NE(later, first);
    EXPECT_EQ(*later, font);
}

// Without a prefetch, and for missing or broken entries, a shared read
// answers and fails exactly as the plain compressed read does.
TEST_F(ArchiveManagerTest, SharedReadFailsAsThePlainReadDoes) {
    struct Case {
        const char* name;
        bool prefetch;
        bool damage;
        // The same table covers success and failure. Each failing case appears with and without a
        // prefetch and expects the same message both times.
        const char* reported;  // null: the read succeeds
    };
    const Case cases[] = {{"font.ttf", false, false, nullptr},
                          {"gone.ttf", false, false, "gone.ttf が見つかりません"},
                          {"gone.ttf", true, false, "gone.ttf が見つかりません"},
                          {"font.ttf", false, true, "font.ttf が破損しています"},
                          {"font.ttf", true, true, "font.ttf が破損しています"}};
    const auto face = pseudoRandomBytes(4000, 4, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.prefetch ? " prefetched" : "") +
                     (c.damage ? " damaged" : ""));
        makePack("texture", PackMode::Compressed, {{"font.ttf", face}});
        if (c.damage) {
            auto data = readBytes("Contents/texture/arc.dat");
            data[4] ^= 0x1F;
            writeBytes("Contents/texture/arc.dat", data);
        }
        if (c.prefetch) {
            archiveManager->prefetchCompressedEntry("texture", c.name, 1);
        }
        if (c.reported == nullptr) {
            const auto bytes = loadCompressedArchiveEntryShared("texture", c.name);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(*bytes, face);
        } else {
            bool damaged = false;
            // Tries the manager's own read, which answers null instead of stopping and uses the
            // flag to tell a damaged entry from a missing one. Prefetched cases skip this, so that
            // the loader below is the first read after the prefetch.
            if (!c.prefetch) {
                EXPECT_EQ(archiveManager->readCompressedEntryShared("texture", c.name, &damaged),
                          nullptr);
                EXPECT_EQ(damaged, c.damage);
            }
            EXPECT_THROW(loadCompressedArchiveEntryShared("texture", c.name), FatalStopSeen);
            EXPECT_THAT(folder_.log(), HasSubstr(c.reported));
        }
        archiveManager->forgetPack("texture");
    }
}

// Repacking drops what was read ahead of the old pack.
TEST_F(ArchiveManagerTest, RepackingInProcessDropsPrefetchedEntries) {
    const std::string folder = archive::packFolder("texture");
    makePack("texture", PackMode::Compressed, {{"font.ttf", bytesOf("old face")}});
    // The one use asked for is still open when the pack is replaced, so the old bytes would answer
    // the next read if packing did not drop them.
    archiveManager->prefetchCompressedEntry("texture", "font.ttf", 1);
    // Old and new text are both 8 bytes long, so a stale answer would show only in the contents
    // and not in the size.
    writeBytes(folder + "/font.ttf", bytesOf("new face"));
    ASSERT_EQ(packArchiveCompressed("texture"), S_OK);
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "font.ttf"), bytesOf("new face"));
}

TEST(ArchiveManagerFatal, MissingEntryEndsTheProcessNonZeroAfterTheRelease) {
    ArchiveFolder folder;
    // Takes away the override set by the folder, so the fatal path really ends the process.
    // EXPECT_EXIT runs the block in a child and needs a true exit there.
    setFatalOverride(nullptr);
    EXPECT_EXIT(
        {
            // Made in the child: a forked child has no worker thread of its parent.
            createArchiveManager();
            recordMainThread();
            setFatalReleaseHandler([] {
                destroyArchiveManager();
                writeDebugLine("Archive Manager を開放しました");
                std::fputs("released\n", stderr);
            });
            loadArchiveEntry("texture", "gone.png");
        },
        ::testing::ExitedWithCode(kFatalExitCode), "released");
    const std::string log = folder.log();
    // The child wrote to the log in this folder, and the parent reads it after the child's end.
    // The second search starts at the place of the first match, so it succeeds only if the release
    // line comes after the message.
    const size_t notFound = log.find("gone.png が見つかりません\n");
    ASSERT_NE(notFound, std::string::npos);
    EXPECT_NE(log.find("Archive Manager を開放しました\n", notFound), std::string::npos);
}

TEST(ArchiveManagerFatal, WithoutAManagerEveryLoaderIsFatal) {
    ArchiveFolder folder;
    // The test depends on no manager being left by an earlier one. If there were one, the missing
    // pack would also stop the loader, and the test would pass that step for the wrong reason.
    ASSERT_EQ(archiveManager, nullptr);
    EXPECT_THROW(loadArchiveEntry("mesh", "a"), FatalStopSeen);
    // The existence test stays harmless without a manager too and answers false instead of
    // stopping.
    EXPECT_FALSE(archiveEntryExists("mesh", "a"));
    EXPECT_THAT(folder.log(), HasSubstr("Null Pointer Warning"));
}

}  // namespace
