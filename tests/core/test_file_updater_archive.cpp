/*
 * Builds small manual archives in a temporary folder, unpacks them with FileUpdater_Archive and
 * compares the files that come out. An archive is a pair: uidx.dat holds two counts, the listed
 * names and then a size and name for each file, while uarc.dat holds the scrambled contents end to
 * end with no separators. A file's place in the data thus follows from the sizes before it, which
 * is why several tests give sizes or counts that do not fit the contents.
 */
#include "Src/core/file_updater_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/core/archive_test_support.h"

namespace {

using archive_test::ArchiveFolder;
using archive_test::bytesOf;
using archive_test::readBytes;
using archive_test::writeBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The size is kept apart from the bytes so that a record can state a length its contents do not
// have.
struct ManualFile {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t size;  // as stored in the record
};

// Writes the low byte first: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
}

// A longer name is cut to the field and a shorter one is padded with zeros. Scrambling comes after
// the copy, so the padding is scrambled too and each record keeps the same length.
void putName(std::vector<uint8_t>& out, const std::string& name) {
    uint8_t field[manual_archive::kNameFieldSize]{};
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
    manual_archive::scrambleName(field);
    out.insert(out.end(), field, field + sizeof field);
}

// Writes uidx.dat and uarc.dat into `folder` the way the archive's maker does.
void writeManualArchive(const std::string& folder, const std::vector<std::string>& listed,
                        const std::vector<ManualFile>& files, int32_t listedCount, int32_t fileCount) {
    // The counts come from the caller and not from the lists, so the header can disagree with the
    // records that follow. A negative count keeps its bit pattern: -3 is stored as 0xFFFFFFFD.
    std::vector<uint8_t> index;
    put32(index, static_cast<uint32_t>(listedCount));
    put32(index, static_cast<uint32_t>(fileCount));
    for (const auto& name : listed) {
        putName(index, name);
    }
    std::vector<uint8_t> data;
    for (const auto& file : files) {
        put32(index, file.size);
        putName(index, file.name);
        // scrambleData works in place, so a copy is taken. Each file is scrambled on its own, not
        // as one run over the whole data.
        auto bytes = file.bytes;
        manual_archive::scrambleData(bytes);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    writeBytes(folder + "/uidx.dat", index);
    writeBytes(folder + "/uarc.dat", data);
}

// The usual form, with counts that match the lists.
void writeManualArchive(const std::string& folder, const std::vector<std::string>& listed,
                        const std::vector<ManualFile>& files) {
    writeManualArchive(folder, listed, files, static_cast<int32_t>(listed.size()),
                       static_cast<int32_t>(files.size()));
}

ManualFile fileOf(const std::string& name, const std::string& text) {
    return {name, bytesOf(text), static_cast<uint32_t>(text.size())};
}

// The paths are built from folder_, so it must stay declared before them. The source folder's name
// is not ASCII, which takes such a path through each unpacking.
class ManualArchiveTest : public ::testing::Test {
protected:
    ManualArchiveTest() {
        std::filesystem::create_directories(source_);
        std::filesystem::create_directories(target_);
    }
    ArchiveFolder folder_;
    std::string source_ = folder_.path() + "/マニュアル";
    std::string target_ = folder_.path() + "/out";
};

// The archives in the other tests are built with these same scramble functions, so a changed mask
// could go unnoticed there; fixed values show it. Position 256 differs from position 0, so the
// data mask does not simply repeat after 256 bytes.
TEST(ManualArchiveScrambling, ValuesArePinned) {
    EXPECT_EQ(manual_archive::nameMask(0), 0xA5);
    EXPECT_EQ(manual_archive::nameMask(1), 0xA5 ^ 0x1F);
    EXPECT_EQ(manual_archive::dataMask(0), 0x3C);
    EXPECT_EQ(manual_archive::dataMask(2), 0x3C ^ 0x8E);
    EXPECT_EQ(manual_archive::dataMask(256), 0x3C ^ 0x01);
}

TEST_F(ManualArchiveTest, UnpacksEveryFileOfTheSecondList) {
    writeManualArchive(source_, {"old.html"}, {fileOf("index.html", "<html>manual</html>"), fileOf("a.png", "PNG")});
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    // Names of the first list are reported but have no size or contents in the archive.
    EXPECT_THAT(updater.listedNames(), ElementsAre("old.html"));
    EXPECT_THAT(updater.fileNames(), ElementsAre("index.html", "a.png"));
    EXPECT_EQ(updater.fileSize("a.png"), 3u);
    EXPECT_EQ(readBytes(target_ + "/index.html"), bytesOf("<html>manual</html>"));
    EXPECT_EQ(readBytes(target_ + "/a.png"), bytesOf("PNG"));
}

TEST_F(ManualArchiveTest, UnpacksIntoItsOwnFolder) {
    writeManualArchive(source_, {}, {fileOf("page.html", "text")});
    FileUpdater_Archive updater;
    // Source and target are the same folder here, so the page lands beside the two archive files.
    updater.reload(source_, source_);
    EXPECT_EQ(readBytes(source_ + "/page.html"), bytesOf("text"));
}

TEST_F(ManualArchiveTest, CountsOfZeroOrLessReadNothing) {
    writeManualArchive(source_, {}, {}, -3, 0);
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    EXPECT_TRUE(updater.listedNames().empty());
    EXPECT_TRUE(updater.fileNames().empty());
}

TEST_F(ManualArchiveTest, RepeatedNameUsesTheLaterSizeBothTimes) {
    // Records: x (size 2) then x (size 3); uarc.dat holds 6 bytes.
    writeManualArchive(source_, {}, {{"x.txt", bytesOf("abc"), 2}, {"x.txt", bytesOf("def"), 3}});
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    // Sizes are looked up by name, so the later 3 also applies to the first record. Two reads of 3
    // bytes take "abc" and then "def", and the second overwrites the first. Had the first read
    // taken 2 bytes, the second would have started at "c".
    EXPECT_EQ(updater.fileSize("x.txt"), 3u);
    EXPECT_EQ(readBytes(target_ + "/x.txt"), bytesOf("def"));
}

TEST_F(ManualArchiveTest, LongerOldTargetIsReplacedWhole) {
    // The old page has 22 bytes and the new one 3, so writing over it without cutting the file
    // would leave 19 old bytes at the end.
    writeBytes(target_ + "/page.html", bytesOf("a much longer old page"));
    writeManualArchive(source_, {}, {fileOf("page.html", "new")});
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    EXPECT_EQ(readBytes(target_ + "/page.html"), bytesOf("new"));
}

TEST_F(ManualArchiveTest, NamesThatLeaveTheFolderAreSkipped) {
    // The four refused files hold 3 bytes each, so the good one starts at byte 12. Skipping a file
    // must still move past its data.
    writeManualArchive(source_, {},
                       {fileOf("../escape.txt", "bad"), fileOf("/tmp/abs.txt", "bad"), fileOf("..", "bad"),
                        fileOf("sub\\x.txt", "bad"), fileOf("good.txt", "good")});
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    // The good file after the skipped ones still gets its own bytes.
    EXPECT_EQ(readBytes(target_ + "/good.txt"), bytesOf("good"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/escape.txt"));
    // /tmp is shared with other programs, so a file of that name counts against the test only if
    // it holds this archive's bytes.
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs.txt") && readBytes("/tmp/abs.txt") == bytesOf("bad"));
    size_t written = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(target_)) {
        ++written;
    }
    // Counting the entries also catches a refused name that was written in some altered form
    // inside the target.
    EXPECT_EQ(written, 1u);
    EXPECT_THAT(folder_.log(), HasSubstr("../escape.txt"));
}

TEST_F(ManualArchiveTest, CountsBeyondTheIndexUnpackNothing) {
    // The header promises 1000 files but one record follows. The whole index is refused, so even
    // that complete record is not unpacked.
    writeManualArchive(source_, {}, {fileOf("a.txt", "a")}, 0, 1000);
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    EXPECT_TRUE(updater.fileNames().empty());
    EXPECT_FALSE(std::filesystem::exists(target_ + "/a.txt"));
    EXPECT_THAT(folder_.log(), HasSubstr("uidx.dat  FAILED\nE_FAIL\n"));
}

TEST_F(ManualArchiveTest, DataEndingEarlyStopsWithoutAPartialFile) {
    // The data holds 5 and 2 bytes while the second record asks for 1000. The file already
    // finished stays, and the short one is not created at all.
    writeManualArchive(source_, {}, {fileOf("a.txt", "first"), {"b.txt", bytesOf("sh"), 1000}});
    FileUpdater_Archive updater;
    updater.reload(source_, target_);
    EXPECT_EQ(readBytes(target_ + "/a.txt"), bytesOf("first"));
    EXPECT_FALSE(std::filesystem::exists(target_ + "/b.txt"));
}

TEST_F(ManualArchiveTest, MissingFilesDoNothing) {
    FileUpdater_Archive updater;
    updater.reload(folder_.path() + "/none", target_);
    EXPECT_TRUE(updater.fileNames().empty());
    writeManualArchive(source_, {}, {fileOf("a.txt", "a")});
    // Now the index can be read but its data file is gone, the other half of the pair.
    std::filesystem::remove(source_ + "/uarc.dat");
    updater.reload(source_, target_);
    EXPECT_FALSE(std::filesystem::exists(target_ + "/a.txt"));
}

TEST(ManualArchiveNames, OnlyPlainNamesAreAccepted) {
    // Two dots are refused only as the whole name, so "a..b" passes. A backslash is refused like a
    // slash, though on Linux it could be part of a plain name.
    for (const char* good : {"a.html", "マニュアル.txt", "a..b", ".hidden"}) {
        EXPECT_TRUE(manual_archive::isPlainFileName(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "../x"}) {
        EXPECT_FALSE(manual_archive::isPlainFileName(bad)) << bad;
    }
}

}  // namespace
