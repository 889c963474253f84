// The script functions of sound, effects, lights, camera and fog, called
// from Lua on the engine singletons.

#include <gtest/gtest.h>

#include "Src/sprites/bm_effect.h"
#include "Src/objects/bullet_object.h"
#include "Src/script/script_game_functions.h"
#include "shared/string_conv.h"
#include "tests/script/game_script_fixture.h"

namespace {

using ScriptMedia = GameScriptTest;

// Levels are limited to 0 to 100 first, so 101 and 2147483647 act as 100 and -40 as 0. The way
// back is not exact: 50 and 51 both give -2500, which reads as 50, and level 1 already lies at the
// floor of -10000 and reads as 0.
TEST_F(ScriptMedia, VolumeCeilingsMapLevelsToDecibelsAndBack) {
    struct Case {
        int level;
        int db;
        int readBack;
    } cases[] = {{100, 0, 100}, {50, -2500, 50}, {1, -10000, 0}, {101, 0, 100},
                 {51, -2500, 50}, {0, -10000, 0}, {-40, -10000, 0}, {2147483647, 0, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // One level goes to both ceilings, so each case checks the mapping in the two live
        // categories and in the two values systemInfo saves.
        run("SetMaxVolumeBGM(" + std::to_string(c.level) + ") SetMaxVolumeSE(" + std::to_string(c.level) +
            ") bgm = GetMaxVolumeBGM() se = GetMaxVolumeSE()");
        EXPECT_EQ(soundObjectManager->getCategoryDb(1), c.db);
        EXPECT_EQ(soundObjectManager->getCategoryDb(0), c.db);
        EXPECT_EQ(systemInfo->bgmVolume_, c.db) << "saved as gameconfig.dat word 1";
        EXPECT_EQ(systemInfo->seVolume_, c.db);
        EXPECT_EQ(number("bgm"), c.readBack);
        EXPECT_EQ(number("se"), c.readBack);
    }
}

// The loop start is given in seconds but kept in bytes of the entry's own format. Three seconds
// are 529200 bytes at 176400 per second for 'music' and 48000 at 16000 per second for 'mono', so a
// fixed rate would break one of the cases.
TEST_F(ScriptMedia, MusicLoopsFromItsStartSecondInTheEntrysOwnByteRate) {
    struct Case {
        const char* name;
        uint32_t loopStart;  // bytes for a loop start of 3 s
    } cases[] = {{"music", 529200}, {"mono", 3 * 8000 * 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string("PlaySoundBGM('") + c.name + "', 1, 3)");
        ASSERT_FALSE(sounds().empty());
        // The sound of the earlier case is still listed on the second pass; the newest one is at
        // the back.
        DSoundObject* music = sounds().back();
        ASSERT_NE(music->track_, nullptr);
        EXPECT_EQ(music->category_, kSoundCategoryMusic);
        EXPECT_EQ(music->patternName_, WNameId::intern(toWideString(c.name)));
        EXPECT_EQ(music->track_->looping_, 1);
        EXPECT_EQ(music->track_->loopStart_, c.loopStart);
        ASSERT_NE(music->track_->decoder_, nullptr);
        // The track and its decoder each hold the offset, and both must agree.
        EXPECT_EQ(music->track_->decoder_->loopStart_, c.loopStart);
        EXPECT_EQ(music->track_->playing_, 1);
        // The played mark is kept under the track's file name, with .wav.raw added, not under the
        // name the script uses.
        EXPECT_TRUE(gameInfo->isTrackPlayed(NameId::intern(std::string(c.name) + ".wav.raw")));
    }
}

// The second argument picks the category, and 2 counts as music just as 1 does. Only the music is
// marked as played, and the effect does not loop.
TEST_F(ScriptMedia, AnyNonZeroBgmPlaysAsMusicAndAZeroOneAsAnEffect) {
    run("PlaySound('music', 2, 0, 0) PlaySound('fx', 0, 0, 0)");
    const std::vector<DSoundObject*> playing = sounds();
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(playing[0]->category_, kSoundCategoryMusic);
    EXPECT_TRUE(gameInfo->isTrackPlayed(NameId::intern("music.wav.raw")));
    EXPECT_EQ(playing[1]->category_, kSoundCategoryEffect);
    EXPECT_FALSE(gameInfo->isTrackPlayed(NameId::intern("fx.wav.raw")));
    EXPECT_EQ(playing[1]->track_->looping_, 0);
}

// The second call in the same frame adds no sound. The list then grows to 2 because the first
// sound is still in it when the later frame starts another.
TEST_F(ScriptMedia, AnEffectStartsOncePerFrame) {
    run("PlaySoundSE('fx') PlaySoundSE('fx')");
    EXPECT_EQ(sounds().size(), 1u);
    soundFrame();
    for (int i = 0; i < 5; ++i) {
        soundFrame();
    }
    run("PlaySoundSE('fx')");
    EXPECT_EQ(sounds().size(), 2u) << "a later frame starts it again";
}

TEST_F(ScriptMedia, StopSoundStopsMusicAndEffectsOfOneName) {
    run("PlaySoundSE('fx') PlaySoundBGM('music', 1, 0)");
    for (int i = 0; i < 6; ++i) {
        soundFrame();
    }
    // The same name now plays as music too, so the list holds the effect 'fx', then 'music', then
    // the music 'fx'.
    run("PlaySoundBGM('fx', 1, 0)");
    ASSERT_EQ(sounds().size(), 3u);
    run("StopSound('fx')");
    // Stopping marks a sound as vanished and leaves it in the list for now, so the three indices
    // still mean the same sounds.
    const std::vector<DSoundObject*> after = sounds();
    EXPECT_EQ(after[0]->isVanished(), 1);
    EXPECT_EQ(after[1]->isVanished(), 0) << "another name plays on";
    EXPECT_EQ(after[2]->isVanished(), 1);
}

// The sounds are listed in starting order: index 0 is the effect and index 1 the music. The BGM
// calls pick by category and ChangeVolume by name, so each fade must leave the other sound alone.
TEST_F(ScriptMedia, FadesReachTheirCategoryOrName) {
    run("PlaySoundSE('fx') PlaySoundBGM('music', 1, 0)");
    run("ChangeBGMVolume(-3000, 10)");
    EXPECT_EQ(sounds()[0]->fading_, 0);
    EXPECT_EQ(sounds()[1]->fading_, 1);
    EXPECT_EQ(sounds()[1]->fadeTarget_, -3000);
    run("ChangeVolume('fx', -2000, 5)");
    EXPECT_EQ(sounds()[0]->fadeTarget_, -2000);
    run("ChangeBGMVolumeAndStop(-10000, 3)");
    EXPECT_EQ(sounds()[1]->stopAfterFade_, 1);
    EXPECT_EQ(sounds()[0]->stopAfterFade_, 0);
}

TEST_F(ScriptMedia, UnknownNamesAndWrongArgumentsPlayNothing) {
    // An error would end the chunk before its last statement.
    run("reached = false PlaySoundSE('no such sound') PlaySoundSE(nil) StopSound(nil) "
        "ChangeVolume(nil, 1, 1) reached = true");
    EXPECT_EQ(text("reached"), "true");
    // A failed start may leave an object in the list, but it has to be vanished already; an empty
    // list passes as well.
    for (DSoundObject* object : sounds()) {
        EXPECT_EQ(object->isVanished(), 1);
    }
}

TEST_F(ScriptMedia, PreloadCachesTheTrackWithoutPlaying) {
    // The count is taken first because only the growth by one matters, not how many tracks are
    // already cached.
    const size_t tracks = soundObjectManager->trackCount();
    run("PreloadSound('fx')");
    EXPECT_EQ(soundObjectManager->trackCount(), tracks + 1);
    for (DSoundObject* object : sounds()) {
        EXPECT_EQ(object->isVanished(), 1);
    }
}

// ---- Effects ----

class FakeEffects final : public BMManager {
public:
    FakeEffects() : BMManager(nullptr) {}
    // Only 'spark' exists here; any other name gives null, which lets the test play the case of an
    // effect that cannot be created.
    BMEffect* createEffect(const std::wstring& name) override {
        if (name != L"spark") {
            return nullptr;
        }
        effects.push_back(std::make_unique<BMEffect>());
        return effects.back().get();
    }
    // The fake owns the effects and bullet objects only point to them. Its effect therefore stays
    // readable after the object has let go of it, which the last check of the test needs.
    std::vector<std::unique_ptr<BMEffect>> effects;
};

TEST_F(ScriptMedia, EffectSettersActOnTheCurrentObjectsEffect) {
    FakeEffects effects;
    bmManager = &effects;
    BulletObject* object = new BulletObject();
    bulletObjectManager->current_ = object;
    run("SetBMEffect3D(1)");  // no effect yet: nothing
    run("CreateBMEffect('spark') SetBMEffect3D(1) SetBMEffectRepeat(1) SetBMEye(1, 2, 3) "
        "SetBMPerspectiveFOV(45, 1.5, 1, 500)");
    ASSERT_EQ(effects.effects.size(), 1u);
    const BMEffect& e = *effects.effects[0];
    EXPECT_EQ(object->coldView().effect_, &e);
    EXPECT_EQ(e.threeD_, 1);
    EXPECT_EQ(e.repeat_, 1);
    EXPECT_EQ(e.eye_.z, 3.0f);
    EXPECT_EQ(e.fieldOfView_, 45.0f);
    EXPECT_EQ(e.aspect_, 1.5f);
    EXPECT_EQ(e.nearZ_, 1.0f);
    EXPECT_EQ(e.farZ_, 500.0f);
    // A failed creation clears the object's old effect, so the setter after it has nothing to act
    // on and the first effect keeps its 1.
    run("CreateBMEffect('unknown') SetBMEffect3D(0)");
    EXPECT_EQ(object->coldView().effect_, nullptr);
    EXPECT_EQ(e.threeD_, 1);
    // The global pointers are cleared because they refer to an object deleted here and to a local
    // that ends with the test; left set, they would dangle in the teardown.
    bulletObjectManager->current_ = nullptr;
    delete object;
    bmManager = nullptr;
}

// ---- Lights, camera and fog ----

TEST_F(ScriptMedia, EveryLightAndCameraSetterRaisesTheCameraChangedFlag) {
    const char* calls[] = {
        "SetDirectionalLight(0, -1, 0)", "SetDirectionalLightColor(255, 10, 20, 30)",
        "SetPointLightPos(1, 2, 3, 1, 0, 0, 100)", "SetPointLightColor(0, 255, 0, 0)",
        "SetAmbientLight(255, 1, 2, 3)", "SetEye(0, 5, -10)", "SetLookAt(0, 0, 1)", "SetUpVec(0, 1, 0)",
        "AddEye(1, 0, 0)", "AddLookAt(1, 0, 0)", "AddUpVec(0, 0, 0)", "ChangeEye(1, 2, 3, 10)",
        "ChangeLookAt(1, 2, 3, 10)", "ChangeUpVec(0, 1, 0, 10)", "SetFog(10, 100, 1, 2, 3)",
        "ChangeFog(10, 100, 1, 2, 3, 5)",
    };
    for (const char* call : calls) {
        // The flag is lowered before every call, so each one has to raise it by itself. That
        // includes AddUpVec(0, 0, 0), which changes no value.
        d3dObject->cameraChanged_ = 0;
        run(call);
        EXPECT_EQ(d3dObject->cameraChanged_, 1) << call;
    }
}

// Setting the position also resets the diffuse colour to white: green goes from 0 to 1. A script
// that wants a coloured light must therefore set the position first and the colour after it.
TEST_F(ScriptMedia, APointLightMovedAfterItsColourIsWhite) {
    run("SetPointLightColor(0, 255, 0, 0)");
    EXPECT_EQ(d3dObject->pointLight_.diffuse.r, 1.0f);
    EXPECT_EQ(d3dObject->pointLight_.diffuse.g, 0.0f);
    run("SetPointLightPos(1, 2, 3, 1, 0, 0, 100)");
    EXPECT_EQ(d3dObject->pointLight_.diffuse.g, 1.0f);
    EXPECT_EQ(d3dObject->pointLight_.diffuse.b, 1.0f);
    EXPECT_EQ(d3dObject->pointLight_.position[0], 1.0f);
}

TEST_F(ScriptMedia, FogColourTakesTheLowByteOfEachChannel) {
    // 300 is 0x12C, and its low byte 0x2C is 44, which gives the colour 0xFF2C0000.
    run("SetFog(100, 500, 300, 0, 0)");
    EXPECT_EQ(d3dObject->fog_.red_, 44.0f);
    EXPECT_EQ(d3dObject->fog_.colour_, 0xFF2C0000u);
    EXPECT_EQ(d3dObject->fog_.start_, 100.0f);
    EXPECT_EQ(d3dObject->fog_.end_, 500.0f);
    run("DisableFog()");
    EXPECT_EQ(d3dObject->fogSwitch_, 0);
    EXPECT_EQ(d3dObject->fog_.enabled_, 0);
    // In Lua 0/0 is NaN. It and 1e30 count as 0, while -1 has the low byte 255, so only blue is
    // full.
    run("EnableFog() SetFog(0, 1, 0/0, 1e30, -1)");
    EXPECT_EQ(d3dObject->fogSwitch_, 1);
    EXPECT_EQ(d3dObject->fog_.colour_, 0xFF0000FFu) << "NaN and huge channels count as 0";
}

TEST_F(ScriptMedia, ChangeEyeReachesItsTargetInItsFrames) {
    run("SetEye(0, 0, 0) ChangeEye(10, 20, 30, 4)");
    // The eye is read before each update, so the four reads follow 0, 1, 2 and 3 updates and must
    // all fall short of 10. The fourth update lands on the target.
    for (int frame = 1; frame <= 4; ++frame) {
        run("x = GetEyeX() y = GetEyeY() z = GetEyeZ()");
        EXPECT_LT(number("x"), 10.0) << frame;
        d3dObject->update();
    }
    run("x = GetEyeX() y = GetEyeY() z = GetEyeZ() lx = GetLookAtX() uy = GetUpVecY()");
    EXPECT_FLOAT_EQ(number("x"), 10.0);
    EXPECT_FLOAT_EQ(number("y"), 20.0);
    EXPECT_FLOAT_EQ(number("z"), 30.0);
}

// With the device and the sound manager gone, the calls do nothing and the camera getter answers
// 0. The volume ceiling still works, because systemInfo holds it: 50 is stored there and read
// back.
TEST_F(ScriptMedia, WithoutTheManagersNothingHappens) {
    deleteAll(d3dObject, soundObjectManager);
    run("PlaySoundSE('fx') SetMaxVolumeBGM(50) SetEye(1, 2, 3) SetFog(1, 2, 3, 4, 5) EnableFog() "
        "x = GetEyeX() v = GetMaxVolumeBGM()");
    EXPECT_EQ(number("x"), 0.0);
    EXPECT_EQ(number("v"), 50.0) << "the saved ceiling";
    EXPECT_FALSE(runtime().hasPendingError());
}

}  // namespace
