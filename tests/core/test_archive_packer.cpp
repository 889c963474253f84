/*
 * Checks how a folder becomes a pair of files, idx.dat with one fixed-size record per entry and
 * arc.dat with the entries' bytes end to end, and how that pair is read back. Scrambling and name
 * rules are tested on bytes in memory, while the fixture tests pack real folders and compare what
 * is on disk. The crash tests stop a replacement halfway or plant its leftovers, then start the
 * archive manager, which has to settle them. A manager created in a test is destroyed before the
 * test ends.
 */
#include "Src/core/archive_packer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Src/core/archive_format.h"
#include "Src/core/archive_manager.h"
#include "Src/core/chc_codec.h"
#include "platform/os/file_system.h"
#include "tests/core/archive_test_support.h"

namespace {

using archive::PackMode;
using archive_test::ArchiveFolder;
using archive_test::bytesOf;
using archive_test::readBytes;
using archive_test::writeBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> namesOf(const archive::IndexFile& index) {
    std::vector<std::string> names;
    for (const auto& record : index.records) {
        names.push_back(record.name);
    }
    return names;
}

archive::IndexFile indexOf(const std::string& folder) {
    return archive::parseIndex(readBytes(folder + "/idx.dat"));
}

TEST(ArchiveScrambling, ValuesArePinned) {
    // Packs on disk depend on these values; a change makes old packs unreadable.
    EXPECT_EQ(archive::scrambleMask(0), 0x6B);
    EXPECT_EQ(archive::scrambleMask(1), 0xD2 ^ 0x9D);
    // 5 * 0x9D is 0x311 and the cast keeps 0x11, so the expected mask is 0x6B ^ 0x11 = 0x7A.
    // Without the cast the high bits would stay in and the comparison would fail.
    EXPECT_EQ(archive::scrambleMask(5), 0x6B ^ static_cast<uint8_t>(5 * 0x9D));
    // The low byte of 256 * 0x9D is zero, so the 0x01 shows that the mask also depends on the part
    // of the position above its low byte.
    EXPECT_EQ(archive::scrambleMask(256), 0xD2 ^ 0x01);
    EXPECT_EQ(archive::kOffsetScramble, 0x5A3C96E1u);
    EXPECT_EQ(archive::kSizeScramble, 0xC71B2D48u);

    const auto record = archive::encodeIndexRecord("a", 0, 0);
    EXPECT_EQ(record[0], 'a' ^ 0x6B);
    EXPECT_EQ(record[1], 0xD2 ^ 0x9D);  // the NUL after the name, scrambled
    // Both words are stored low byte first: byte 256 holds the low byte of 0x5A3C96E1, and byte
    // 263 ends the size word with the high byte of 0xC71B2D48.
    EXPECT_EQ(record[256], 0xE1);  // offset 0 gives the scramble word itself
    EXPECT_EQ(record[263], 0xC7);
}

TEST(ArchiveScrambling, ByteRoutineIsItsOwnInverseAtAnyPosition) {
    auto bytes = archive_test::pseudoRandomBytes(5000, 8);
    const auto original = bytes;
    archive::scrambleBytes(bytes);
    EXPECT_NE(bytes, original);
    for (size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(bytes[i], original[i] ^ archive::scrambleMask(i)) << i;
    }
    // Unscrambling in two pieces gives the same as one pass.
    archive::scrambleBytes(std::span(bytes).first(1234));
    // The second argument is the position of the piece's first byte in the whole buffer. The mask
    // depends on position, so starting again at 0 here would not restore the bytes.
    archive::scrambleBytes(std::span(bytes).subspan(1234), 1234);
    EXPECT_EQ(bytes, original);
}

// An empty result means the name is accepted. The limit of 255 leaves room for the NUL in the 256
// bytes that a record has before its offset word.
TEST(ArchiveEntryNames, LongAndEmptyNamesAreRefused) {
    EXPECT_EQ(archive::checkEntryName(std::string(255, 'n')), "");
    EXPECT_EQ(archive::checkEntryName(std::string(256, 'n')), "entry name longer than 255 bytes");
    EXPECT_EQ(archive::checkEntryName(""), "empty entry name");
    // A 255-byte name survives its record.
    const std::string longest(255, 'z');
    const auto index = archive::parseIndex(archive::encodeIndexRecord(longest, 1, 2));
    ASSERT_EQ(index.records.size(), 1u);
    EXPECT_EQ(index.records[0].name, longest);
}

class ArchivePackerTest : public ::testing::Test {
protected:
    // Makes a folder under the test's own folder and returns its path. It packs nothing itself,
    // and a folder that already exists is no error.
    std::string pack(const std::string& name) {
        const std::string path = folder_.path() + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
    ArchiveFolder folder_;
};

// Upper case sorts before lower case: 'B' is 0x42, 'C' is 0x43 and 'a' is 0x61. Each offset is the
// sum of the sizes before it, so 0, 1 and 1 + 2 = 3, and a plain pack keeps the bytes unscrambled.
TEST_F(ArchivePackerTest, RecordsAreInByteOrderOfTheNames) {
    const std::string dir = pack("texture");
    writeBytes(dir + "/a.png", bytesOf("aaa"));
    writeBytes(dir + "/B.png", bytesOf("B"));
    writeBytes(dir + "/C.png", bytesOf("CC"));
    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Plain), S_OK);
    const auto index = indexOf(dir);
    EXPECT_THAT(namesOf(index), ElementsAre("B.png", "C.png", "a.png"));
    EXPECT_EQ(index.tailBytes, 0u);
    EXPECT_EQ(index.records[1].offset, 1u);
    EXPECT_EQ(index.records[2].offset, 3u);
    EXPECT_EQ(readBytes(dir + "/arc.dat"), bytesOf("BCCaaa"));
}

TEST_F(ArchivePackerTest, EmptyFiles) {
    const std::string dir = pack("mesh");
    writeBytes(dir + "/a.x", {});
    writeBytes(dir + "/b.x", bytesOf("bytes"));
    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Plain), S_OK);
    const auto plain = indexOf(dir);
    EXPECT_EQ(plain.records[0].size, 0u);
    // An empty entry takes no room in a plain pack, so both records have offset 0 and differ in
    // their size.
    EXPECT_EQ(plain.records[1].offset, 0u);

    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Compressed), S_OK);
    const auto compressed = indexOf(dir);
    // Even an empty file gets a full codec header: one length word, 256 code lengths and 256
    // symbols of 4 bytes make 2052, and one extra word makes 2056.
    EXPECT_EQ(compressed.records[0].size, 2056u);
    EXPECT_EQ(compressed.records[1].offset, 2056u);
}

// The packer's own names are matched exactly, so IDX.DAT is an ordinary entry; the test needs a
// file system that tells the two spellings apart. Subfolders are passed over, not searched.
TEST_F(ArchivePackerTest, FoldersAndOwnFilesAreNotPacked) {
    const std::string dir = pack("bm");
    writeBytes(dir + "/idx.dat", bytesOf("old index"));
    writeBytes(dir + "/arc.dat", bytesOf("old data"));
    writeBytes(dir + "/IDX.DAT", bytesOf("an entry"));
    writeBytes(dir + "/sub/inner.bin", bytesOf("not packed"));
    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Plain), S_OK);
    EXPECT_THAT(namesOf(indexOf(dir)), ElementsAre("IDX.DAT"));
    // The old, longer files are replaced, not overwritten in place.
    EXPECT_EQ(readBytes(dir + "/arc.dat"), bytesOf("an entry"));
    EXPECT_EQ(readBytes(dir + "/idx.dat").size(), archive::kRecordSize);
}

TEST_F(ArchivePackerTest, PackingTwiceGivesTheSameFiles) {
    const std::string dir = pack("texture");
    writeBytes(dir + "/one.png", archive_test::pseudoRandomBytes(3333, 1, 50));
    writeBytes(dir + "/two.png", archive_test::pseudoRandomBytes(64, 2));
    // Neither output folder is made beforehand, so packFolder has to create it. Equal bytes in
    // both show that the output path does not enter the pack.
    const std::string out1 = folder_.path() + "/out1";
    const std::string out2 = folder_.path() + "/out2";
    ASSERT_EQ(archive::packFolder(dir, out1, PackMode::Compressed), S_OK);
    ASSERT_EQ(archive::packFolder(dir, out2, PackMode::Compressed), S_OK);
    EXPECT_EQ(readBytes(out1 + "/idx.dat"), readBytes(out2 + "/idx.dat"));
    EXPECT_EQ(readBytes(out1 + "/arc.dat"), readBytes(out2 + "/arc.dat"));
}

TEST_F(ArchivePackerTest, CompressedEntryIsTheScrambledCodecStream) {
    const std::string dir = pack("texture");
    const auto image = archive_test::pseudoRandomBytes(1000, 3, 20);
    writeBytes(dir + "/i.png", image);
    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Compressed), S_OK);
    auto stored = readBytes(dir + "/arc.dat");
    CHC_Mem_ii codec;
    const auto stream = codec.encode(image);
    // After encode, length() counts the bytes of the complete code words, so the header and the
    // last word are added to get the stored size.
    EXPECT_EQ(indexOf(dir).records[0].size, CHC_Mem_ii::kHeaderSize + codec.length() + 4);
    // The single entry starts at offset 0, so one call from position 0 undoes its mask. The
    // four-iterator std::equal also fails if the lengths differ.
    archive::scrambleBytes(stored);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), stored.begin(), stored.end()));
}

TEST_F(ArchivePackerTest, FailureLeavesTheOldPackWhole) {
    const std::string dir = pack("sound");
    writeBytes(dir + "/a.wav", bytesOf("sound a"));
    ASSERT_EQ(archive::packFolder(dir, dir, PackMode::Plain), S_OK);
    const auto oldIndex = readBytes(dir + "/idx.dat");
    const auto oldData = readBytes(dir + "/arc.dat");

    writeBytes(dir + "/b.wav", bytesOf("sound b"));
    // A link to a missing target is listed but cannot be opened, even by a root user whom
    // permission bits would not stop. It sorts after two readable entries, so the failure does not
    // come at the first one.
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/c.wav");  // cannot be opened
    std::string error;
    EXPECT_EQ(archive::packFolder(dir, dir, PackMode::Plain, &error), E_FAIL);
    EXPECT_EQ(error, "cannot open " + dir + "/c.wav");
    EXPECT_EQ(readBytes(dir + "/idx.dat"), oldIndex);
    EXPECT_EQ(readBytes(dir + "/arc.dat"), oldData);
    EXPECT_THAT(folder_.log(), HasSubstr("  Arg:" + dir + "/c.wav  FAILED\nE_FAIL\n"));
    // No temporary files are left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
    }
    EXPECT_EQ(files, 5u);  // a.wav b.wav c.wav idx.dat arc.dat
}

// A mixed pair would show in the loaded bytes: the old index gives a.wav offset 0 and size 3,
// which in the new arc.dat would read "the".
TEST_F(ArchivePackerTest, CrashBetweenTheRenamesIsSettledWithTheNewPair) {
    writeBytes("Contents/sound/a.wav", bytesOf("old"));
    ASSERT_EQ(packArchive("sound"), S_OK);
    writeBytes("Contents/sound/a.wav", bytesOf("the new sound"));
    writeBytes("Contents/sound/b.wav", bytesOf("b"));
    // The process dies after arc.dat was replaced and before idx.dat was.
    platform::os::interruptNextFileSetAfter(1);
    EXPECT_EQ(packArchive("sound"), E_FAIL);
    ASSERT_TRUE(std::filesystem::exists("Contents/sound/idx.dat.new"));

    // The next start reads the new pair whole.
    createArchiveManager();
    EXPECT_EQ(loadArchiveEntry("sound", "a.wav"), bytesOf("the new sound"));
    EXPECT_EQ(loadArchiveEntry("sound", "b.wav"), bytesOf("b"));
    destroyArchiveManager();
    EXPECT_FALSE(std::filesystem::exists("Contents/sound/idx.dat.new"));
    EXPECT_FALSE(std::filesystem::exists("Contents/sound/pack.journal"));
}

// The journal decides whether new files count, not their presence: without one they are dropped
// and the old pair stays.
TEST_F(ArchivePackerTest, CrashBeforeBothNewFilesWereCompleteKeepsTheOldPair) {
    writeBytes("Contents/sound/a.wav", bytesOf("old"));
    ASSERT_EQ(packArchive("sound"), S_OK);
    // Half-written new files and no journal: the replacement never took.
    writeBytes("Contents/sound/arc.dat.new", bytesOf("garbage"));
    writeBytes("Contents/sound/idx.dat.new", bytesOf("gar"));
    createArchiveManager();
    EXPECT_EQ(loadArchiveEntry("sound", "a.wav"), bytesOf("old"));
    destroyArchiveManager();
    EXPECT_FALSE(std::filesystem::exists("Contents/sound/arc.dat.new"));
    EXPECT_FALSE(std::filesystem::exists("Contents/sound/idx.dat.new"));
    // Nor does the next pack take them for entries.
    ASSERT_EQ(packArchive("sound"), S_OK);
    EXPECT_THAT(namesOf(indexOf("Contents/sound")), ElementsAre("a.wav"));
}

// packArchive takes a bare name and looks under Contents, while packFolder takes its paths as
// given. The log adds *.* to the folder, the error text does not.
TEST_F(ArchivePackerTest, MissingFolderIsReported) {
    std::string error;
    EXPECT_EQ(packArchive("nothing"), E_FAIL);
    EXPECT_EQ(archive::packFolder("Contents/nothing", "Contents/nothing", PackMode::Plain, &error), E_FAIL);
    EXPECT_EQ(error, "cannot list the folder Contents/nothing");
    EXPECT_THAT(folder_.log(), HasSubstr("  Arg:Contents/nothing/*.*  FAILED\nE_FAIL\n"));
}

// Each pack is read back with the loader of its own mode. Here packing happens while a manager
// exists, in the crash tests before one is created, so the packers must work both ways.
TEST_F(ArchivePackerTest, StartUpPackersWorkInContents) {
    writeBytes("Contents/texture/t.png", bytesOf("texture"));
    writeBytes("Contents/mesh/m.x", bytesOf("mesh"));
    createArchiveManager();
    EXPECT_EQ(packArchiveCompressed("texture"), S_OK);
    EXPECT_EQ(packArchive("mesh"), S_OK);
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "t.png"), bytesOf("texture"));
    EXPECT_EQ(loadArchiveEntry("mesh", "m.x"), bytesOf("mesh"));
    destroyArchiveManager();
}

}  // namespace
