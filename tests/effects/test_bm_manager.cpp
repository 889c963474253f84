// The effect wrappers: effect files, textures, models and children loaded
// once and shared by count; effects repeating, finishing and drawn in the
// sprite layers or the mesh pass; refused files; device resets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"
#include "tests/effects/bm_test_support.h"

namespace {

namespace fx = platform::effects;
using effect_test::compiled;

// Adds to the base fixture a set of hostile effect files and three shortcuts. The tests create
// effects through manager_, advance them with step, end them with finish, and then check both
// views of what is loaded: the caches asked by name, and the name tables the effect runtime reads.
class BMManagerTest : public effect_test::BMFixture {
protected:
    // Each file breaks one rule: self lists itself, ping and pong list each other, broken_texture
    // names an image that will not decode, and the last two are damaged copies of trail.fx that
    // must be refused.
    std::map<std::string, m3r_tool::Bytes> extraEffects() override {
        m3r_tool::Bytes truncated = effect_test::demoFile("trail.fx");
        // Cutting the tail leaves the header as it was, so the size it states is now larger than
        // the data.
        truncated.resize(truncated.size() - 8);
        m3r_tool::Bytes lying = effect_test::demoFile("trail.fx");
        // The file keeps its true size here; only the child table's offset is overwritten, with a
        // value far past the end. A loader that followed it unchecked would read outside the
        // buffer.
        const uint32_t far = 0x7FFFFFF0u;
        std::memcpy(&lying[fx::field::kChildTable], &far, 4);
        return {
            {"self", compiled("emitter\n child self\n texture spark\n burst 1 0\n")},
            {"ping", compiled("emitter\n child pong\n texture spark\n burst 1 0\n")},
            {"pong", compiled("emitter\n child ping\n model shard\n burst 1 0\n")},
            {"broken_texture", compiled("emitter\n texture broken\n burst 4 0\n")},
            {"truncated", truncated},
            {"lying", lying},
        };
    }

    size_t tableSize(fx::TableKind kind) { return manager_->table(kind).size(); }
    // setFinished only marks the effect; the sweep then takes it off the list and drops its hold
    // on its file. The sweep covers the whole list, so any other marked effect goes too. Don't use
    // the pointer afterwards.
    void finish(BMEffect* effect) {
        effect->setFinished();
        manager_->removeFinishedEffects();
    }
    // Counts over the whole log so far, not since the last call, so a line expected once must not
    // have been provoked earlier in the same test. An empty text would match at every position.
    int logCount(const std::string& text) {
        const std::string log = folder_.log();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(BMManagerTest, TwoEffectsOfOneFileShareItUntilTheLastGoes) {
    BMEffect* first = manager_->createEffect(L"sparks3d");
    BMEffect* second = manager_->createEffect(L"sparks3d");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    BMBinary* file = manager_->cachedBinary(L"sparks3d");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->refCount(), 2);  // one per effect, none for the cache
    EXPECT_EQ(manager_->cachedTexture(L"spark")->refCount(), 2);  // sparks3d and hit_burst
    EXPECT_TRUE(manager_->cachedTexture(L"spark")->hasTexture());
    EXPECT_NE(manager_->cachedModel(L"shard")->handle(), nullptr);
    EXPECT_EQ(tableSize(fx::TableKind::Textures), 2u);  // spark, glow
    EXPECT_EQ(tableSize(fx::TableKind::Models), 1u);
    // The table lists only files reached as children. sparks3d was loaded for an effect directly,
    // so cachedBinary finds it while the table does not count it.
    EXPECT_EQ(tableSize(fx::TableKind::EffectFiles), 1u);  // the child hit_burst

    // The file's count drops from 2 to 1, so the same object must stay, along with the textures it
    // holds.
    finish(first);
    EXPECT_EQ(manager_->effects().size(), 1u);
    EXPECT_EQ(manager_->cachedBinary(L"sparks3d"), file);
    EXPECT_EQ(file->refCount(), 1);
    EXPECT_EQ(tableSize(fx::TableKind::Textures), 2u);

    // The last effect gone, the file goes with everything only it held.
    finish(second);
    EXPECT_TRUE(manager_->effects().empty());
    // Run after the first unload and again after the reload. The tables are checked as well as the
    // caches, because an entry left behind would hand the runtime a pointer to an object that is
    // gone.
    auto expectUnloaded = [&] {
        EXPECT_EQ(manager_->cachedBinary(L"sparks3d"), nullptr);
        EXPECT_EQ(manager_->cachedBinary(L"hit_burst"), nullptr);
        EXPECT_EQ(manager_->cachedTexture(L"spark"), nullptr);
        EXPECT_EQ(manager_->cachedModel(L"shard"), nullptr);
        for (const auto kind :
             {fx::TableKind::Textures, fx::TableKind::Models, fx::TableKind::EffectFiles}) {
            EXPECT_EQ(tableSize(kind), 0u);
            EXPECT_FALSE(manager_->table(kind).contains(L"spark"));
        }
        EXPECT_EQ(manager_->table(fx::TableKind::Models).find(L"shard"), nullptr);
        EXPECT_EQ(manager_->table(fx::TableKind::EffectFiles).find(L"hit_burst"), nullptr);
    };
    expectUnloaded();

    // The next effect of it loads it again, whole.
    BMEffect* again = manager_->createEffect(L"sparks3d");
    ASSERT_NE(again, nullptr);
    BMBinary* reloaded = manager_->cachedBinary(L"sparks3d");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->refCount(), 1);
    // Only one effect exists now, yet the count is 2 as before: a texture is counted once per file
    // that lists it, not once per effect.
    EXPECT_EQ(manager_->cachedTexture(L"spark")->refCount(), 2);
    EXPECT_TRUE(manager_->cachedTexture(L"spark")->hasTexture());
    EXPECT_NE(manager_->cachedModel(L"shard")->handle(), nullptr);
    // The table must give the handle of the reloaded model, not one left from the first load. The
    // cast names the base type under which the handle is looked up.
    EXPECT_EQ(manager_->table(fx::TableKind::Models).find(L"shard"),
              static_cast<fx::BytesHandle*>(manager_->cachedModel(L"shard")));
    EXPECT_EQ(manager_->table(fx::TableKind::EffectFiles).find(L"hit_burst"),
              static_cast<fx::BytesHandle*>(manager_->cachedBinary(L"hit_burst")));
    EXPECT_EQ(tableSize(fx::TableKind::Textures), 2u);
    finish(again);
    expectUnloaded();
}

// A file loaded again from the bytes kept for the scene gives the same
// particles as the first load: replays see the same play.
TEST_F(BMManagerTest, AnEffectMadeAfterItsFileWentPlaysAsTheFirst) {
    // The hash is read before finish, since the instance goes with its effect. finish also brings
    // the file's count to zero, so each call starts with a fresh load. The null check is an EXPECT
    // because ASSERT macros return void, which a lambda returning a value cannot do.
    auto stateAfter = [&](int updates) {
        BMEffect* effect = manager_->createEffect(L"sparks3d");
        EXPECT_NE(effect, nullptr);
        step(*effect, updates);
        const uint64_t state = effect->instance()->stateHash();
        finish(effect);
        return state;
    };
    const uint64_t first = stateAfter(40);
    // Without this the next comparison could pass on a file that had simply stayed cached.
    ASSERT_EQ(manager_->cachedBinary(L"sparks3d"), nullptr);
    // Equal hashes also need every new effect to start from the same seed, since another seed
    // gives the same file other particles.
    EXPECT_EQ(stateAfter(40), first);
    // And after the scene's end, from the pack again.
    manager_->destroyAllEffects();
    EXPECT_EQ(stateAfter(40), first);
}

TEST_F(BMManagerTest, ATextureOfTwoFilesIsMadeOnceAndLeavesWithTheLast) {
    BMEffect* burst = manager_->createEffect(L"hit_burst");
    BMEffect* trail = manager_->createEffect(L"trail");
    BMTexture* spark = manager_->cachedTexture(L"spark");
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->refCount(), 2);
    EXPECT_EQ(manager_->table(fx::TableKind::Textures).find(L"spark"),
              static_cast<fx::TextureHandle*>(spark));
    // Takes spark from 2 to 1, so the same object must remain for trail, while glow loses its only
    // holder.
    finish(burst);
    EXPECT_EQ(manager_->cachedBinary(L"hit_burst"), nullptr);
    EXPECT_EQ(manager_->cachedTexture(L"spark"), spark);
    EXPECT_EQ(spark->refCount(), 1);
    EXPECT_TRUE(manager_->table(fx::TableKind::Textures).contains(L"spark"));
    EXPECT_FALSE(manager_->table(fx::TableKind::Textures).contains(L"glow"));  // hit_burst's alone
    finish(trail);
    EXPECT_FALSE(manager_->table(fx::TableKind::Textures).contains(L"spark"));
    EXPECT_EQ(manager_->cachedTexture(L"spark"), nullptr);
}

TEST_F(BMManagerTest, ARepeatingEffectRestartsWhenItRunsOutAnotherWaitsForItsOwner) {
    // Times are frames shifted left by 16. The restarting update sets the time to 0 and carries
    // nothing over: trail passes frame 120 on update 121 and reads 0, then reads 9 after update
    // 130. hit_burst restarts on update 91, so it reads 9 after 100.
    const struct {
        const wchar_t* name;
        int32_t repeat;
        int updates;
        int64_t time;  // 16.16 after the updates
    } cases[] = {
        {L"trail", 0, 121, 121 << 16},  // runs on past its end frame, still listed
        {L"trail", 1, 120, 120 << 16},  // at its end frame (120): not past it yet
        {L"trail", 1, 121, 0},          // past it: started again
        {L"trail", 1, 130, 9 << 16},
        // Its last spark is gone after 91 frames, before its end frame (100).
        {L"hit_burst", 1, 100, 9 << 16},
    };
    for (const auto& c : cases) {
        BMEffect* effect = manager_->createEffect(c.name);
        effect->repeat_ = c.repeat;
        step(*effect, c.updates);
        EXPECT_EQ(effect->instance()->currentTime(), c.time) << c.repeat << " " << c.updates;
        manager_->removeFinishedEffects();
        EXPECT_EQ(manager_->effects().back(), effect);  // only the owner finishes it
        finish(effect);
    }
    // A repeating effect without an end frame starts again once it is empty.
    BMEffect* loop = manager_->createEffect(L"self");
    loop->repeat_ = 1;
    // Without a restart the time would be 31 << 16. The bound of two frames allows the restart to
    // fall on update 30 or 31.
    step(*loop, 31);  // one particle of 30 frames
    EXPECT_LT(loop->instance()->currentTime(), 2 << 16);
}

TEST_F(BMManagerTest, NegativeSpeedStandsStill) {
    BMEffect* effect = manager_->createEffect(L"trail");
    // A negative speed must count as 0 and not run time backwards. The later change to 0.5 shows
    // that speed is read at each update: two half frames make 1 << 16.
    effect->speed_ = -2.0f;
    step(*effect, 5);
    EXPECT_EQ(effect->instance()->currentTime(), 0);
    effect->speed_ = 0.5f;
    step(*effect, 2);
    EXPECT_EQ(effect->instance()->currentTime(), 1 << 16);
}

TEST_F(BMManagerTest, EffectsDrawInTheirSpriteLayerOrOnceInTheMeshPass) {
    SpriteManagerManager sprites;
    StageSpriteLayers layers(sprites.stream());
    // Connects the effects to the sprite manager's passes. Layer 60 belongs to the high pass, so
    // the low pass below must draw nothing.
    sprites.extras_ = &layers;
    BMEffect* flat = manager_->createEffect(L"hit_burst");
    BMEffect* deep = manager_->createEffect(L"hit_burst");
    flat->setLayer(60);
    deep->threeD_ = 1;
    step(*flat, 1);
    step(*deep, 1);
    platform::gfx::Device& device = *object_->device();
    // Takes the difference of the frame's counter, so each pass is judged alone, whatever was
    // drawn before it.
    auto drawsOf = [&device](auto&& pass) {
        const uint32_t before = device.frameStats().drawCalls;
        pass();
        return device.frameStats().drawCalls - before;
    };
    device.beginScene();
    // Must come before the first draw, as the write position checked at the end counts from here.
    // One hit_burst is 49 quads, a flash and 48 sparks, or 294 vertices; three passes write 882.
    manager_->resetWriteOffset();
    // Two emitters with particles: two draws per effect drawn.
    EXPECT_EQ(drawsOf([&] { sprites.drawLayersLow(); }), 0u);
    EXPECT_EQ(drawsOf([&] { sprites.drawLayersHigh(); }), 2u);
    EXPECT_EQ(drawsOf([&] { manager_->draw3DEffects(); }), 2u);
    deep->setLayer(60);  // a 3-D effect is skipped by its own sprite layer too
    EXPECT_EQ(drawsOf([&] { manager_->drawLayer(60); }), 2u);
    // Three draws of 49 quads since the frame's reset.
    EXPECT_EQ(manager_->vertices().writePosition(), 3u * 49 * 6 * sizeof(fx::ScreenVertex));
    device.endScene();
    EXPECT_EQ(device.texture(0), nullptr);  // the end of drawing lets go of the texture
}

TEST_F(BMManagerTest, MissingTruncatedAndLyingFilesGiveNoEffectAndCacheNothing) {
    const struct {
        const wchar_t* name;
        const char* log;  // empty: nothing logged
    } cases[] = {
        {L"nothing_here", ""},
        {L"truncated", "BMManager: truncated を読み込めません: its header claims more bytes"},
        {L"lying", "BMManager: lying を読み込めません: its child list lies outside the file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager_->createEffect(c.name), nullptr);
        EXPECT_EQ(manager_->cachedBinary(c.name), nullptr);
        if (*c.log != '\0') {
            EXPECT_EQ(logCount(c.log), 1) << folder_.log();
        }
    }
    EXPECT_TRUE(manager_->effects().empty());
    // Both damaged files come from trail, which lists spark. A loader that took textures before
    // checking the offsets would leave spark behind here.
    EXPECT_EQ(tableSize(fx::TableKind::Textures), 0u);
}

TEST_F(BMManagerTest, SelfListingAndCyclicFilesStopWithALogLineAndLoadTheRest) {
    BMEffect* self = manager_->createEffect(L"self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(logCount("BMManager: self は読み込み中です"), 1);
    // The one count is the effect's. If the file's own listing added another, the file would hold
    // itself and never be unloaded.
    EXPECT_EQ(manager_->cachedBinary(L"self")->refCount(), 1);
    EXPECT_TRUE(manager_->table(fx::TableKind::Textures).contains(L"spark"));

    BMEffect* ping = manager_->createEffect(L"ping");
    ASSERT_NE(ping, nullptr);
    // Loading ping loads pong, which asks for ping while it is still loading. That second request
    // is logged and dropped, which ends the recursion.
    EXPECT_EQ(logCount("BMManager: ping は読み込み中です"), 1);
    EXPECT_NE(manager_->cachedBinary(L"pong"), nullptr);  // the rest loaded
    EXPECT_NE(manager_->cachedModel(L"shard"), nullptr);
    step(*ping, 1);
    // Exactly two also shows that the cycle is not followed in play: pong's listing of ping adds
    // no particles.
    EXPECT_EQ(ping->instance()->liveParticles(), 2u);  // ping's and pong's
    manager_->destroyAllEffects();
    EXPECT_EQ(manager_->cachedBinary(L"ping"), nullptr);
    EXPECT_EQ(manager_->cachedBinary(L"pong"), nullptr);
    EXPECT_EQ(manager_->cachedBinary(L"self"), nullptr);
    EXPECT_EQ(manager_->cachedModel(L"shard"), nullptr);
    EXPECT_EQ(tableSize(fx::TableKind::EffectFiles), 0u);
}

TEST_F(BMManagerTest, AnUndecodableTextureLeavesTheHandleEmptyWithOneLogLine) {
    BMEffect* effect = manager_->createEffect(L"broken_texture");
    ASSERT_NE(effect, nullptr);
    BMTexture* broken = manager_->cachedTexture(L"broken");
    // The failed image still gets an entry under its name, so the effect loads and a lookup finds
    // a handle without a texture.
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->hasTexture());
    EXPECT_EQ(logCount("BMTexture: broken.dds を読み込めません"), 1);
    // One line naming the effect, on standard error too.
    const std::string line =
        "effect broken_texture: its texture broken.dds cannot be had; its particles draw untextured";
    EXPECT_EQ(logCount(line), 1);
    EXPECT_EQ(lastDebugProblem(), line);
    // Its particles draw untextured.
    step(*effect, 1);
    platform::gfx::Device& device = *object_->device();
    device.beginScene();
    const uint32_t before = device.frameStats().drawCalls;
    // The effect was never given a layer, so 1 is where a new effect draws.
    manager_->drawLayer(1);
    EXPECT_EQ(device.frameStats().drawCalls - before, 1u);
    device.endScene();
}

TEST_F(BMManagerTest, AcrossADeviceResetEffectsKeepPlayingAndTheBuffersComeBack) {
    BMEffect* effect = manager_->createEffect(L"trail");
    step(*effect, 10);
    platform::gfx::Device& device = *object_->device();
    // Taken once the effect exists, so the difference after the loss comes from the reset alone:
    // exactly the two vertex buffers.
    const uint32_t live = device.liveDefaultPoolResources();
    manager_->onDeviceLost();
    EXPECT_EQ(manager_->vertices().buffer(0), nullptr);
    EXPECT_EQ(manager_->vertices().buffer(1), nullptr);
    EXPECT_EQ(device.liveDefaultPoolResources(), live - 2);
    // Updates must work while the buffers are gone, because play goes on without the device: 10
    // frames before the loss and 5 during it give the 15 checked below.
    step(*effect, 5);
    manager_->onDeviceRestored();
    EXPECT_NE(manager_->vertices().buffer(0), nullptr);
    EXPECT_EQ(device.liveDefaultPoolResources(), live);
    EXPECT_EQ(effect->instance()->currentTime(), 15 << 16);
    device.beginScene();
    // Drawing after the reset shows that the new buffers can be written and drawn from, not only
    // that they exist.
    manager_->resetWriteOffset();
    const uint32_t before = device.frameStats().drawCalls;
    manager_->drawLayer(1);
    EXPECT_EQ(device.frameStats().drawCalls - before, 2u);
    device.endScene();
}

}  // namespace
