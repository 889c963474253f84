// The effect runtime: instances of the demo effects play the same in every
// build, keep their time in 16.16, finish and restart; the vertex manager
// stays inside its buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/effects/effect_runtime.h"
#include "platform/gfx/gfx_math.h"
#include "tests/effects/effect_test_support.h"
#include "tests/platform/gfx_test_support.h"

namespace {

namespace fx = platform::effects;
using m3r_tool::Bytes;

class EffectRuntime : public ::testing::Test {
protected:
    void SetUp() override { fx::initialize(memory_, nullptr); }
    void TearDown() override {
        for (fx::EffectInstance* instance : instances_) {
            fx::EffectInstance::destroy(instance, memory_);
        }
        fx::shutdown();
        EXPECT_EQ(memory_.blocks, 0);
    }

    fx::EffectInstance* make(const Bytes& file, uint32_t seed = 1) {
        files_.push_back(file);
        const Bytes& kept = files_.back();
        fx::EffectInstance* instance =
            fx::EffectInstance::create(kept.data() + fx::kHeaderSize, kept.data(), kept.size(), seed);
        if (instance != nullptr) {
            instances_.push_back(instance);
        }
        return instance;
    }

    static void play(fx::EffectInstance& instance, int updates, float scale = 1.0f) {
        for (int i = 0; i < updates; ++i) {
            instance.update({scale, 1.0f, 65536});
        }
    }

    effect_test::HeapAllocator memory_;
    std::vector<Bytes> files_;
    std::vector<fx::EffectInstance*> instances_;
};

TEST_F(EffectRuntime, NullAndShortFilesAreRefusedBeforeAnyOffsetIsTaken) {
    // A file of one byte reaches the reader as an empty buffer: no storage,
    // so its data pointer is null (an offset from it is undefined).
    const Bytes one(1, 0x4D);
    const Bytes shortFile(fx::kHeaderSize - 1, 0);
    EXPECT_EQ(fx::EffectInstance::create(nullptr, nullptr, 0, 1), nullptr);
    EXPECT_EQ(fx::EffectInstance::create(nullptr, one.data(), one.size(), 1), nullptr);
    EXPECT_EQ(fx::EffectInstance::create(nullptr, shortFile.data(), shortFile.size(), 1), nullptr);
}

TEST_F(EffectRuntime, ParticleStatesThrough120UpdatesArePinned) {
    // The same numbers in debug and release builds: the simulation is
    // floats without contraction and the instance's own generator. The
    // hash folds the state after every update, so every frame counts.
    const struct {
        const char* file;
        uint32_t liveAt30;
        uint64_t hash;
    } cases[] = {
        {"hit_burst.fx", 48, 0x763a5f45158e93bdULL},
        {"ring_wave.fx", 73, 0xaab9c6d540509ecaULL},
        {"trail.fx", 87, 0x132816e533b326adULL},
        {"sparks3d.fx", 120, 0xa67f9f824ceab6c9ULL}  // no child without the table,
    };
    for (const auto& c : cases) {
        fx::EffectInstance* instance = make(effect_test::demoFile(c.file));
        ASSERT_NE(instance, nullptr) << c.file;
        uint64_t hash = 0;
        for (int update = 1; update <= 120; ++update) {
            play(*instance, 1);
            hash = hash * 31 + instance->stateHash();
            if (update == 30) {
                EXPECT_EQ(instance->liveParticles(), c.liveAt30) << c.file;
            }
        }
        EXPECT_EQ(hash, c.hash) << c.file;
    }
}

TEST_F(EffectRuntime, EachInstanceDrawsFromItsOwnSeededGenerator) {
    const Bytes file = effect_test::demoFile("trail.fx");
    fx::EffectInstance& a = *make(file, 7);
    fx::EffectInstance& b = *make(file, 7);
    fx::EffectInstance& other = *make(file, 8);
    play(a, 40);
    play(other, 40);
    // Interleaving another instance's updates changes nothing of b's.
    for (int i = 0; i < 40; ++i) {
        b.update({1.0f, 1.0f, 65536});
        other.update({1.0f, 1.0f, 65536});
    }
    EXPECT_EQ(a.stateHash(), b.stateHash());
    EXPECT_NE(a.stateHash(), other.stateHash());
    // A restart replays the same particles.
    const uint64_t at40 = a.stateHash();
    a.restart();
    EXPECT_EQ(a.currentTime(), 0);
    EXPECT_EQ(a.liveParticles(), 0u);
    play(a, 40);
    EXPECT_EQ(a.stateHash(), at40);
}

TEST_F(EffectRuntime, TimeIsSixteenSixteenFramesScaledByTheUpdate) {
    fx::EffectInstance& instance = *make(effect_test::demoFile("hit_burst.fx"));
    EXPECT_EQ(instance.endFrame(), 100u);
    play(instance, 3);
    EXPECT_EQ(instance.currentTime(), 3 << 16);
    play(instance, 1, 0.5f);
    EXPECT_EQ(instance.currentTime(), (3 << 16) + 32768);
    const uint64_t before = instance.stateHash();
    play(instance, 5, 0.0f);  // a time scale of 0 stands still
    EXPECT_EQ(instance.currentTime(), (3 << 16) + 32768);
    EXPECT_EQ(instance.stateHash(), before);
    instance.update({1.0f, 2.0f, 65536});  // the factor scales too
    EXPECT_EQ(instance.currentTime(), (5 << 16) + 32768);
}

TEST_F(EffectRuntime, FinishedOnceEmittersAreDoneAndNoParticleLives) {
    const struct {
        const char* file;
        int notYet;    // still playing after this many updates
        int finished;  // finished after this many
    } cases[] = {
        {"hit_burst.fx", 60, 95},  // bursts at 0 and 35; sparks live up to 55 frames
        {"trail.fx", 100, 140},    // emits for 90 frames
        {"sparks3d.fx", 60, 100},  // its child burst counts too
    };
    for (const auto& c : cases) {
        fx::EffectInstance& instance = *make(effect_test::demoFile(c.file));
        EXPECT_FALSE(instance.isFinished()) << c.file;
        play(instance, c.notYet);
        EXPECT_FALSE(instance.isFinished()) << c.file;
        play(instance, c.finished - c.notYet);
        EXPECT_TRUE(instance.isFinished()) << c.file;
        EXPECT_EQ(instance.liveParticles(), 0u) << c.file;
    }
}

TEST_F(EffectRuntime, ChildEffectsComeFromTheEffectFileTableAndStopAtTheDepthLimit) {
    // sparks3d lists hit_burst: found in the table, it plays along.
    const Bytes child = effect_test::demoFile("hit_burst.fx");
    struct Handle final : fx::BytesHandle {
        const Bytes* bytes;
        const uint8_t* handle() const override { return bytes->data(); }
        size_t handleSize() const override { return bytes->size(); }
    } childHandle;
    childHandle.bytes = &child;
    fx::NameTable files;
    files.insert(L"hit_burst", &childHandle);
    fx::setNameTable(fx::TableKind::EffectFiles, &files);
    fx::EffectInstance& withChild = *make(effect_test::demoFile("sparks3d.fx"));
    fx::setNameTable(fx::TableKind::EffectFiles, nullptr);
    fx::EffectInstance& alone = *make(effect_test::demoFile("sparks3d.fx"));
    play(withChild, 2);
    play(alone, 2);
    EXPECT_EQ(withChild.liveParticles(), alone.liveParticles() + 49);  // flash and 48 sparks

    // A file that lists itself is followed only so deep, and ends.
    const Bytes loop = effect_test::compiled("emitter\n child loop\n burst 1 0\n");
    Handle loopHandle;
    loopHandle.bytes = &loop;
    files.insert(L"loop", &loopHandle);
    fx::setNameTable(fx::TableKind::EffectFiles, &files);
    fx::EffectInstance& nested = *make(loop);
    play(nested, 1);
    EXPECT_EQ(nested.liveParticles(), static_cast<uint32_t>(fx::EffectInstance::kMaxChildDepth));
}

TEST_F(EffectRuntime, AnInvalidFileOrNoMemoryGivesNoInstance) {
    Bytes broken = effect_test::demoFile("trail.fx");
    broken.resize(200);
    EXPECT_EQ(make(broken), nullptr);
    struct NoMemory final : fx::MemoryAllocator {
        void* alloc(size_t, uint32_t) override { return nullptr; }
        void free(void*, uint32_t) override {}
        size_t maxSize() const override { return 2147483647; }
    } none;
    fx::initialize(none, nullptr);
    EXPECT_EQ(make(effect_test::demoFile("trail.fx")), nullptr);
    fx::initialize(memory_, nullptr);
}

TEST_F(EffectRuntime, A2DParticleAtTheOriginLandsInTheMiddleOfTheTarget) {
    fx::EffectInstance& instance =
        *make(effect_test::compiled("emitter\n burst 1 0\n speed 0 0\n size 2 2\n life 9 9\n"));
    play(instance, 1);
    fx::DrawInfo info;
    info.view = platform::gfx::lookAtLH({0, 0, -20}, {0, 0, 0}, {0, 1, 0});
    platform::gfx::inverse(info.view, info.inverseView);
    info.projection = platform::gfx::perspectiveFovLH(40.0f, 1024.0f / 576.0f, 0.1f, 1000.0f);
    fx::ScreenVertex vertices[6];
    ASSERT_EQ(instance.writeVertices(info, vertices, 6), 6u);
    const float centreX = (vertices[0].x + vertices[5].x) * 0.5f;
    const float centreY = (vertices[0].y + vertices[5].y) * 0.5f;
    EXPECT_NEAR(centreX, 511.5f, 0.01f);
    EXPECT_NEAR(centreY, 287.5f, 0.01f);
    EXPECT_LT(vertices[0].x, vertices[5].x);  // left-top first, right-bottom last
    EXPECT_LT(vertices[0].y, vertices[5].y);
    EXPECT_EQ(instance.writeVertices(info, vertices, 5), 0u);  // no room: nothing half-written
}

// ---- The vertex manager on a device ----

class EffectVertices : public gfx_test::DeviceTest {};

TEST_F(EffectVertices, WritesMoveToTheSecondBufferAndNeverPassTheEnd) {
    fx::VertexManager vertices;
    ASSERT_TRUE(vertices.create(*device));
    constexpr uint32_t kBuffer = fx::VertexManager::kBufferBytes;
    uint32_t start = 0;
    ASSERT_NE(vertices.reserve(kBuffer - 28, &start), nullptr);
    EXPECT_EQ(start, 0u);
    EXPECT_NE(vertices.lockedPointer(0), nullptr);
    // 56 more bytes do not fit in the first buffer: the second one takes them.
    ASSERT_NE(vertices.reserve(56, &start), nullptr);
    EXPECT_EQ(vertices.currentBuffer(), 1u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(vertices.reserve(kBuffer, &start), nullptr);  // fits in neither
    EXPECT_LE(vertices.writePosition(), kBuffer);
    EXPECT_EQ(device->frameStats().locksNoOverwrite, 2u);
    vertices.unlock();
    EXPECT_EQ(vertices.lockedPointer(0), nullptr);
    vertices.resetWritePosition();
    EXPECT_EQ(vertices.writePosition(), 0u);
    EXPECT_EQ(vertices.currentBuffer(), 0u);
    EXPECT_EQ(device->liveDefaultPoolResources(), 2u);
    vertices.release();
    EXPECT_EQ(device->liveDefaultPoolResources(), 0u);
    EXPECT_EQ(vertices.buffer(0), nullptr);
}

}  // namespace
