// Reads from a loader thread and the main thread at once. Meant to run under
// ThreadSanitizer (the tsan preset); in other builds it checks the results.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "tests/core/archive_test_support.h"

namespace {

using archive_test::ArchiveFolder;
using archive_test::pseudoRandomBytes;
using archive_test::writeBytes;

TEST(ArchiveConcurrency, LoaderThreadAndMainThreadReadTogether) {
    ArchiveFolder folder;
    // Kept as the expected contents for both packs. The threads only read it once they have
    // started, so it needs no lock.
    std::vector<std::vector<uint8_t>> documents;
    for (int i = 0; i < 8; ++i) {
        // Sizes run from 2000 to 5500 bytes, all different, so an answer that belongs to another
        // document shows in its length too.
        documents.push_back(pseudoRandomBytes(2000 + 500 * i, static_cast<uint32_t>(i), 40));
        writeBytes("Contents/script/ver1.00/doc" + std::to_string(i) + ".xml", documents.back());
        writeBytes("Contents/mesh/m" + std::to_string(i) + ".x", documents.back());
    }
    ASSERT_EQ(archive::packFolder("Contents/script/ver1.00", "Contents/script/ver1.00",
                                  archive::PackMode::Compressed),
              S_OK);
    ASSERT_EQ(packArchive("mesh"), S_OK);
    createArchiveManager();

    // Both threads add to this count, hence the atomic. The checks inside the reader count instead
    // of asserting, and the total is judged once after the join.
    std::atomic<int> mismatches{0};
    auto reader = [&](const std::string& pack, const std::string& prefix, const std::string& suffix,
                      bool compressed, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            // Steps through 3, 0, 5, 2, 7, 4, 1, 6 and repeats. As 5 and 8 share no factor, all
            // eight documents come up in every eight rounds.
            const int i = (round * 5 + 3) % 8;
            const std::string name = prefix + std::to_string(i) + suffix;
            const uint32_t size = getArchiveEntrySize(pack, name);
            const auto bytes = compressed ? loadCompressedArchiveEntry(pack, name) : loadArchiveEntry(pack, name);
            // The decoded length must belong to the calling thread's own last read. A value shared
            // by both threads could come from the other's document, which has another size.
            if (bytes != documents[static_cast<size_t>(i)] || size == 0 ||
                (compressed && lastDecodedSize() != static_cast<int32_t>(bytes.size()))) {
                ++mismatches;
            }
            if (!archiveEntryExists(pack, name)) {
                ++mismatches;
            }
        }
    };
    std::thread loader(reader, "script\\ver1.00", "doc", ".xml", true, 200);
    reader("script\\ver1.00", "doc", ".xml", true, 100);
    reader("mesh", "m", ".x", false, 100);
    // Queues work for a pack that was not made, possibly while the loader thread is still reading.
    archiveManager->queuePreload(7, "nothing");
    // The loader uses the manager and this function's locals by reference, so it must end before
    // either goes away.
    loader.join();
    EXPECT_EQ(mismatches.load(), 0);
    destroyArchiveManager();
}

}  // namespace
