// A steady frame with 32 playing sounds allocates nothing from the heap: the
// tracks' buffers and decoders are made when they load, and the update, the
// refills, the sweep and the mixer work in what they have.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Src/sound_input/sound_object_manager.h"
#include "tests/sound_input/track_rig.h"

namespace {
// Rises by one on each call of the operator new forms replaced below, so the test can read it
// before and after a run of frames and compare. Direct malloc calls do not show in it.
std::atomic<long> heapAllocations{0};
// Returns null on failure instead of throwing, so the throwing and nothrow forms can share it. A
// size of 0 asks for one byte, because malloc(0) may return null, which would pass for a lack of
// memory.
void* countedAllocation(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
// These forms of delete must go to free, since the replaced forms of new take their memory from
// malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {
// "<prefix><i><suffix>" (built without string concatenation, which GCC's
// restrict check misreads in this file's optimised build).
std::string entryName(const char* prefix, int i, const char* suffix) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d%s", prefix, i, suffix);
    return text;
}
}  // namespace

TEST(SoundSteadyFrame, ThirtyTwoPlayingSoundsAllocateNothing) {
    sound_test::TrackRig rig;
    for (int i = 0; i < 28; ++i) {
        // Lengths run from 3000 to 3270 ms, too long for a single fill, so these tracks have to
        // refill while they play.
        rig.folder().addRaw(entryName("s", i, ".wav.raw"),
                            sound_test::toneMs(3000 + 10 * static_cast<uint32_t>(i), i % 2 ? 22050 : 8000));
    }
    for (int i = 0; i < 4; ++i) {
        rig.folder().addOgg(entryName("o", i, ".ogg"),
                            sound_synth::tone(300.0 + 50 * i, 3.0, 44100, 2, 8000.0));
    }
    rig.folder().pack();
    DSoundObjectManager manager;
    for (int i = 0; i < 32; ++i) {
        const bool ogg = i >= 28;
        const std::string name = ogg ? entryName("o", i - 28, ".ogg") : entryName("s", i, ".wav.raw");
        DSoundObject* object = manager.createObject();
        ASSERT_EQ(manager.playSound(name, ogg ? kSoundTypeOgg : kSoundTypeRaw, object), S_OK);
        // The 300 frames last 4800 ms, longer than the longest sound here, so a track that did not
        // loop would end and drop its object from the final count of 32.
        object->track_->looping_ = 1;
        object->track_->decoder_->loop_ = 1;
        object->setCategoryVolume(-500);
        object->track_->play();
        // A term of 300 frames spans the 60 warm-up and 240 counted frames, so volumes keep
        // changing while allocations are counted.
        object->fadeTo(-2000, 300);
    }
    std::vector<int16_t> out(706 * 2);
    auto frame = [&] {
        rig.folder().clock().advance(16);
        manager.soundManager_->device()->mix(out.data(), 706);
        manager.update();
        manager.sweep();
    };
    for (int i = 0; i < 60; ++i) {
        frame();
    }
    const long before = heapAllocations.load();
    for (int i = 0; i < 240; ++i) {
        frame();
    }
    EXPECT_EQ(heapAllocations.load() - before, 0);
    EXPECT_EQ(manager.objectCount(), 32u);
    uint32_t refills = 0;
    for (const auto& track : manager.soundManager_->tracks_) {
        refills += track->fillCount_;
    }
    // The bound is 1600: 20 fills per track from loading, plus 30 refills per track on average.
    EXPECT_GT(refills, 32u * 20u + 32u * 30u);  // the frames did refill
}
