// The demo content as the build packs it, and the pack tool as authors run it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Src/core/archive_manager.h"
#include "tests/core/archive_test_support.h"

namespace {

using archive_test::ArchiveFolder;
using archive_test::readBytes;
using archive_test::writeBytes;
using ::testing::HasSubstr;

// These three paths come from the build. They must be absolute, because the tests change the
// current folder before using them.
const std::string kGameDir = MAROVIN_GAME_DIR;
const std::string kContentDir = MAROVIN_CONTENT_DIR;
const std::string kPackTool = MAROVIN_PACK_TOOL;

// Runs the pack tool in the current (test's own) folder; returns its exit
// status, stdout and stderr in `output`.
int runTool(const std::string& arguments, std::string& output) {
    const std::string capture = "tool_output.txt";
    // The shell splits the argument string at its spaces. Stdout and stderr go to one file, so a
    // test that compares the whole output also proves that nothing else was printed on either.
    const int status = std::system((kPackTool + " " + arguments + " >" + capture + " 2>&1").c_str());
    const auto bytes = readBytes(capture);
    output.assign(bytes.begin(), bytes.end());
    // Removed after reading, so the capture does not stay among the files a test packs or looks
    // for.
    std::filesystem::remove(capture);
    // The value from std::system is a wait status: an exit code of 1 has to be taken out with
    // WEXITSTATUS. -1 means that no child could be started and is passed on as it is.
    return status == -1 ? -1 : WEXITSTATUS(status);
}

TEST(ArchiveContent, TheGameReadsTheBuiltPacks) {
    const auto previous = std::filesystem::current_path();
    // Pack names resolve to "Contents/" below the current folder, so the test has to stand in the
    // built game's folder. It uses no ArchiveFolder, which would move it to an empty one.
    std::filesystem::current_path(kGameDir);
    createArchiveManager();
    // The expected bytes come from the source content, not from the pack, so this covers the
    // packing done by the build as well as the reading.
    EXPECT_EQ(loadCompressedArchiveEntry("texture", "demo_checker.bmp"),
              readBytes(kContentDir + "/texture/demo_checker.bmp"));
    const auto init = readBytes(kContentDir + "/script/ver1.00/init.xml");
    EXPECT_EQ(getArchiveEntrySize("script\\ver1.00", "init.xml") > 0, true);
    EXPECT_EQ(loadCompressedArchiveEntry("script\\ver1.00", "init.xml"), init);
    EXPECT_EQ(lastDecodedSize(), static_cast<int32_t>(init.size()));
    uint32_t offset = 0;
    uint32_t size = 0;
    // The made sounds: Ogg Vorbis in "sound" (voices under "v\"), raw
    // entries in "raw", one loose WAV.
    for (const char* name : {"bgm_demo.ogg", "v\\voice_start.ogg"}) {
        // The handle already stands at the entry's first byte inside the shared data file, so the
        // read below needs no seek. An Ogg stream starts with the capture pattern "OggS".
        ArchiveFile sound = openArchiveEntry("sound", name, offset, size);
        ASSERT_TRUE(sound) << name;
        char magic[4] = {};
        EXPECT_EQ(sound.read(magic, 4), 4u);
        EXPECT_EQ(std::string(magic, 4), "OggS");
    }
    ArchiveFile raw = openArchiveEntry("raw", "shot.wav.raw", offset, size);
    ASSERT_TRUE(raw);
    EXPECT_GT(size, 18u);
    EXPECT_EQ(readBytes("Contents/sound/demo_beep.wav").size() > 44, true);
    // The packs without demo files yet exist and are empty.
    EXPECT_FALSE(archiveEntryExists("mesh", "anything.x"));
    // The existence test answers false without a fatal stop, which matters here because this test
    // has no override to catch one.
    EXPECT_FALSE(archiveEntryExists("xtal\\ver1.00", "main.luao"));
    destroyArchiveManager();
    std::filesystem::current_path(previous);
}

TEST(PackTool, ListsAndExtractsByteIdentical) {
    ArchiveFolder folder;
    std::string output;
    const std::string pack = kGameDir + "/Contents/texture";
    ASSERT_EQ(runTool("list --compressed " + pack, output), 0) << output;
    // A list line has three columns divided by tabs, the last being the name. The middle one is
    // the size once unpacked: the next test finds 2 there for the two bytes of "A!" even in a
    // compressed pack.
    EXPECT_THAT(output, HasSubstr("\t246\tdemo_checker.bmp\n"));
    ASSERT_EQ(runTool("extract --compressed " + pack + " demo_checker.bmp out.bmp", output), 0) << output;
    EXPECT_EQ(readBytes("out.bmp"), readBytes(kContentDir + "/texture/demo_checker.bmp"));
}

TEST(PackTool, PacksEveryModeAndReadsItBack) {
    ArchiveFolder folder;
    writeBytes("src/b.txt", archive_test::bytesOf("bee"));
    writeBytes("src/A.txt", archive_test::bytesOf("A!"));
    // Each round packs into the same "out" folder, so a pack must fully replace the one of the
    // mode before it. Otherwise the list and extract steps would meet entries stored in the wrong
    // mode.
    for (const char* mode : {"--plain", "--compressed", "--scrambled"}) {
        std::string output;
        ASSERT_EQ(runTool(std::string("pack ") + mode + " src out", output), 0) << output;
        ASSERT_EQ(runTool(std::string("list ") + mode + " out", output), 0) << output;
        EXPECT_THAT(output, HasSubstr("\t2\tA.txt\n"));
        // Entries are listed in name order, although b.txt was written first.
        EXPECT_LT(output.find("A.txt"), output.find("b.txt"));
        ASSERT_EQ(runTool(std::string("extract ") + mode + " out b.txt b.txt", output), 0) << output;
        EXPECT_EQ(readBytes("b.txt"), archive_test::bytesOf("bee")) << mode;
    }
}

// The pack does not store its mode: a wrong one is refused, and nothing is
// written, instead of giving scrambled bytes.
TEST(PackTool, AModeThatDoesNotMatchThePackIsRefused) {
    ArchiveFolder folder;
    writeBytes("src/b.txt", archive_test::bytesOf("a few plain words"));
    std::string output;
    ASSERT_EQ(runTool("pack --compressed src compressed", output), 0) << output;
    ASSERT_EQ(runTool("pack --plain src plain", output), 0) << output;
    struct Case {
        const char* command;
        const char* reason;
    };
    // The second case names no mode and is refused with the same words as --plain. The listing is
    // refused too, not only the extraction.
    const Case cases[] = {
        {"extract --plain compressed b.txt out.txt", "entry b.txt is stored compressed: this is a compressed pack (use --compressed)"},
        {"extract compressed b.txt out.txt", "entry b.txt is stored compressed: this is a compressed pack (use --compressed)"},
        {"extract --scrambled compressed b.txt out.txt", "entry b.txt is stored compressed: this is a compressed pack (use --compressed)"},
        {"list --plain compressed", "entry b.txt is stored compressed: this is a compressed pack (use --compressed)"},
        {"extract --compressed plain b.txt out.txt", "the pack is not compressed (try --plain or --scrambled)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runTool(c.command, output), 1) << c.command;
        EXPECT_THAT(output, HasSubstr(c.reason)) << c.command;
        // Holds for each case only because nothing before the loop writes out.txt. The matching
        // extraction, which does create it, has to stay below the loop.
        EXPECT_FALSE(std::filesystem::exists("out.txt")) << c.command;
    }
    // The matching modes still read the entry.
    ASSERT_EQ(runTool("extract --compressed compressed b.txt out.txt", output), 0) << output;
    EXPECT_EQ(readBytes("out.txt"), archive_test::bytesOf("a few plain words"));
}

// Plain and scrambled packs share their index format; their entries tell
// them apart: the demo's documents read as text only as stored, its scripts
// only unscrambled, and so do the Lua bytecode and the text of a pack made
// here. The wrong mode is refused instead of writing scrambled bytes.
TEST(PackTool, PlainAndScrambledPacksAreToldApartByTheirEntries) {
    ArchiveFolder folder;
    std::string text(300, 'x');
    // Puts a line break at 0, 20, 40 and so on up to 280, which gives 15 short lines, so that the
    // entry reads as ordinary text.
    for (size_t i = 0; i < text.size(); i += 20) {
        text[i] = '\n';
    }
    writeBytes("src/doc.txt", archive_test::bytesOf(text));
    // Two bytes say little about a mode by themselves. The cases below expect the refusal for this
    // entry too, so the verdict is about the pack and rests on its other entries.
    writeBytes("src/tiny.bin", archive_test::bytesOf("ab"));
    // Escape followed by "Lua" is the signature of compiled Lua. The hex escape ends at the L,
    // which is no hex digit, so the text is five bytes long.
    std::vector<uint8_t> bytecode = archive_test::bytesOf("\x1bLuaT");
    // The zero bytes are added here because a string made from a literal would end at the first of
    // them.
    bytecode.resize(40, 0);
    writeBytes("bytecode/chunk.luao", bytecode);
    std::string output;
    ASSERT_EQ(runTool("pack --plain src plain", output), 0) << output;
    ASSERT_EQ(runTool("pack --scrambled src scrambled", output), 0) << output;
    ASSERT_EQ(runTool("pack --scrambled bytecode bytecode_pack", output), 0) << output;
    struct Case {
        std::string command;
        const char* reason;
    };
    // Both reasons are named strings because the table below keeps only pointers into them. They
    // must live as long as the table does.
    const std::string plainReason = "is a plain pack: its entries are text or known files as stored "
                                    "and not once unscrambled (use --plain)";
    const std::string scrambledReason = "is a scrambled pack: its entries are text or known files only "
                                        "once unscrambled (use --scrambled)";
    // The cases without a mode option expect the same refusal as --plain gives. The last ones run
    // on the game's own packs, so the rule is tried on real content and not only on files made for
    // it.
    const Case cases[] = {
        {"extract --scrambled plain doc.txt out.txt", plainReason.c_str()},
        {"extract --scrambled plain tiny.bin out.txt", plainReason.c_str()},
        {"list --scrambled plain", plainReason.c_str()},
        {"extract --plain scrambled doc.txt out.txt", scrambledReason.c_str()},
        {"extract scrambled doc.txt out.txt", scrambledReason.c_str()},
        {"extract bytecode_pack chunk.luao out.txt", scrambledReason.c_str()},
        {"extract --scrambled " + kGameDir + "/Contents/effect NoFilter.fxo out.txt",
         plainReason.c_str()},
        {"list --scrambled " + kGameDir + "/Contents/mesh", plainReason.c_str()},
        {"list --scrambled " + kGameDir + "/Contents/sound", plainReason.c_str()},
        {"list " + kGameDir + "/Contents/xtal/ver1.00", scrambledReason.c_str()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runTool(c.command, output), 1) << c.command;
        EXPECT_THAT(output, HasSubstr(c.reason)) << c.command;
        EXPECT_FALSE(std::filesystem::exists("out.txt")) << c.command;
    }
    // The matching modes read every entry back.
    for (const char* mode : {"plain", "scrambled"}) {
        // The pack folders carry the names of their modes, so one word serves as both: for "plain"
        // the command is "extract --plain plain doc.txt out.txt". Each extraction overwrites the
        // out.txt of the one before.
        ASSERT_EQ(runTool(std::string("extract --") + mode + " " + mode + " doc.txt out.txt", output),
                  0)
            << output;
        EXPECT_EQ(readBytes("out.txt"), archive_test::bytesOf(text)) << mode;
        ASSERT_EQ(runTool(std::string("extract --") + mode + " " + mode + " tiny.bin out.txt", output),
                  0)
            << output;
        EXPECT_EQ(readBytes("out.txt"), archive_test::bytesOf("ab")) << mode;
    }
    ASSERT_EQ(runTool("extract --scrambled bytecode_pack chunk.luao out.txt", output), 0) << output;
    EXPECT_EQ(readBytes("out.txt"), bytecode);
    ASSERT_EQ(runTool("list --scrambled " + kGameDir + "/Contents/xtal/ver1.00", output), 0) << output;
    EXPECT_THAT(output, HasSubstr("\tbattle.luao\n"));
    // No plain pack of the game is taken for scrambled (the compiled
    // effects of "bm" show nothing either way).
    for (const char* pack : {"bm", "effect", "mesh", "sound"}) {
        EXPECT_EQ(runTool("list --plain " + kGameDir + "/Contents/" + pack, output), 0) << output;
    }
}

TEST(PackTool, SubfoldersLeftOutAreNamed) {
    ArchiveFolder folder;
    writeBytes("src/a.txt", archive_test::bytesOf("a"));
    writeBytes("src/more/b.txt", archive_test::bytesOf("b"));
    std::string output;
    // A skipped subfolder is a warning and not an error: the exit status stays 0 and the pack is
    // written.
    ASSERT_EQ(runTool("pack src out", output), 0) << output;
    EXPECT_EQ(output,
              "vellis_pack: warning: the subfolder src/more is not packed (a pack holds the files "
              "directly in its folder)\n");
    ASSERT_EQ(runTool("list out", output), 0) << output;
    // The whole output is compared, so b.txt from the subfolder is shown to be absent.
    EXPECT_EQ(output, "1\t1\ta.txt\n");
}

TEST(PackTool, ReportsClearErrors) {
    ArchiveFolder folder;
    std::string output;
    EXPECT_EQ(runTool("pack missing out", output), 1);
    EXPECT_EQ(output, "vellis_pack: cannot list the folder missing\n");

    std::filesystem::create_directories("src");
    // A link to a file that does not exist shows up when the folder is listed but fails to open.
    // This reaches the error for a single file after the listing has succeeded.
    std::filesystem::create_symlink("nowhere", "src/broken.png");
    EXPECT_EQ(runTool("pack --compressed src out", output), 1);
    EXPECT_EQ(output, "vellis_pack: cannot open src/broken.png\n");
    // A pack that fails leaves no index behind, so nothing can take the output folder for a
    // finished pack.
    EXPECT_FALSE(std::filesystem::exists("out/idx.dat"));

    // The broken link has to go first, or the pack needed by the next checks would fail in the
    // same way.
    std::filesystem::remove("src/broken.png");
    writeBytes("src/a.txt", archive_test::bytesOf("a"));
    ASSERT_EQ(runTool("pack src out", output), 0) << output;
    EXPECT_EQ(runTool("extract out b.txt b.txt", output), 1);
    EXPECT_EQ(output, "vellis_pack: no entry b.txt in out\n");
    EXPECT_EQ(runTool("list missing", output), 1);
    EXPECT_EQ(output, "vellis_pack: cannot read missing/idx.dat: No such file or directory\n");
    // A wrong option gives 2, while work that was tried and failed gives 1. Scripts can tell the
    // two apart.
    EXPECT_EQ(runTool("pack --fast src out", output), 2);
}

TEST(PackTool, AFolderOrFifoInPlaceOfAPackFileIsRefusedWithoutWaiting) {
    ArchiveFolder folder;
    writeBytes("src/a.txt", archive_test::bytesOf("a"));
    std::string output;
    for (const char* file : {"idx.dat", "arc.dat"}) {
        for (const bool fifo : {false, true}) {
            // Packed anew in every round, since the end of each round deletes the folder. Only one
            // of the two files is replaced at a time, so the message must name that one.
            ASSERT_EQ(runTool("pack src out", output), 0) << output;
            const std::string path = std::string("out/") + file;
            std::filesystem::remove(path);
            if (fifo) {
                // Opening a FIFO for reading normally blocks until a writer comes, and none comes
                // here. A tool that opened it in the plain way would hang this test.
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            } else {
                std::filesystem::create_directory(path);
            }
            EXPECT_EQ(runTool("list out", output), 1) << path;
            EXPECT_EQ(output, "vellis_pack: cannot read " + path + ": " + (fifo ? "Is a FIFO" : "Is a directory") +
                                  "\n");
            // Without this the next pack would meet the FIFO or folder left under the name of a
            // file it has to write.
            std::filesystem::remove_all("out");
        }
    }
}

}  // namespace
