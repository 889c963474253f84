// The bullet-pattern sound commands on a headless stage, with the sound
// objects on the pull device.

#include <gtest/gtest.h>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/sound_commands.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/system_info.h"
#include "tests/sound_input/track_rig.h"
#include "tools/stage_runner.h"

using sound_test::toneMs;

namespace {

class SoundCommands : public ::testing::Test {
protected:
    void SetUp() override {
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        rig_.folder().addRaw("m.wav.raw", toneMs(3000, 44100));
        rig_.folder().addRaw("fx.wav.raw", toneMs(200));
        rig_.folder().addOgg("v\\hello.ogg", sound_synth::tone(300.0, 0.5, 22050, 1, 9000.0));
        rig_.folder().addOgg("v\\again.ogg", sound_synth::tone(400.0, 0.5, 22050, 1, 9000.0));
        rig_.folder().pack();
        sound_ = std::make_unique<DSoundObjectManager>();
        sound_->applySavedVolume(0, -500);
        sound_->applySavedVolume(1, -800);
        sound_->applySavedVolume(2, -400);
        setSoundCommandTarget(sound_.get());
    }
    void TearDown() override {
        runner_.reset();
        setSoundCommandTarget(nullptr);
        sound_.reset();
        delete systemInfo;
        systemInfo = nullptr;
    }

    void load(const std::string& body) {
        runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
        std::string error;
        ASSERT_TRUE(runner_->loadDocument("<exbulletml>" + body + "</exbulletml>", &error)) << error;
        ASSERT_TRUE(runner_->start("top", &error)) << error;
    }
    // One game frame: the object step, then the sound step.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            runner_->step();
            rig_.folder().clock().advance(16);
            out_.resize(706 * 2);
            sound_->soundManager_->device()->mix(out_.data(), 706);
            sound_->update();
            sound_->sweep();
            ++rig_.frames().frameNumber;
        }
    }
    std::vector<DSoundObject*> objects() {
        return {sound_->objects_.begin(), sound_->objects_.end()};
    }
    double local(const char* name) {
        const auto& locals =
            static_cast<ExBulletML_Runtime*>(runner_->topObject()->runtime_)->locals_;
        const auto it = locals.find(NameId::intern(name));
        return it == locals.end() ? -1.0 : it->second;
    }

    sound_test::TrackRig rig_;
    std::unique_ptr<DSoundObjectManager> sound_;
    std::unique_ptr<StageRunner> runner_;
    std::vector<int16_t> out_;
};

}  // namespace

TEST_F(SoundCommands, MusicObjectBindsPlaysAndLoops) {
    load(R"(<action label="top">
      <checkplaytrack name="before"><file>m</file></checkplaytrack>
      <sound label="music" type="bgm">
        <track><file>m</file></track>
        <play><flag>1</flag><loop>88200</loop></play>
        <wait>9999</wait>
      </sound>
      <wait>2</wait>
      <checkplaytrack name="after"><file>m</file></checkplaytrack>
      <wait>9999</wait>
    </action>)");
    frame(4);
    ASSERT_EQ(objects().size(), 1u);
    DSoundObject* music = objects()[0];
    EXPECT_EQ(music->category_, kSoundCategoryMusic);
    EXPECT_EQ(music->categoryVolume_, -800);
    EXPECT_EQ(music->patternName_, WNameId::intern(L"music"));
    ASSERT_NE(music->track_, nullptr);
    EXPECT_TRUE(music->hasName("m.wav.raw"));
    EXPECT_EQ(music->track_->looping_, 1);
    EXPECT_EQ(music->track_->decoder_->loop_, 1);
    EXPECT_EQ(music->track_->decoder_->loopStart_, 88200u);
    EXPECT_EQ(music->track_->requestedVolume_, -800);
    EXPECT_EQ(music->track_->playing_, 1);
    EXPECT_EQ(local("before"), 0.0);
    EXPECT_EQ(local("after"), 1.0);
    // A looping sound plays on past its end.
    frame(300);
    EXPECT_EQ(music->track_->playing_, 1);
}

TEST_F(SoundCommands, SoundtrackPlaysOnceAtItsCategoryVolume) {
    load(R"(<action label="top">
      <soundtrack label="fx"><file>fx</file></soundtrack>
      <soundtrack label="fx"><file>fx</file></soundtrack>
      <soundtrack label="song" type="bgm"><file>m</file></soundtrack>
      <wait>1</wait>
      <checkplaytrack name="fx"><file>fx</file></checkplaytrack>
      <checkplaytrack name="song"><file>m</file></checkplaytrack>
      <wait>9999</wait>
    </action>)");
    frame(1);
    ASSERT_EQ(objects().size(), 2u);  // one start for the repeated label
    DSoundObject* fx = objects()[0];
    DSoundObject* song = objects()[1];
    EXPECT_EQ(fx->category_, 0);
    EXPECT_EQ(fx->track_->requestedVolume_, -500);
    EXPECT_EQ(song->category_, 1);
    EXPECT_EQ(song->track_->requestedVolume_, -800);
    EXPECT_EQ(fx->track_->looping_, 0);
    frame(2);
    EXPECT_EQ(local("fx"), 0.0);
    EXPECT_EQ(local("song"), 1.0);
    // The effect ends by itself and its object goes.
    frame(20);
    EXPECT_EQ(objects().size(), 1u);
}

TEST_F(SoundCommands, TrackThatCannotPlayEndsTheProgram) {
    load(R"(<action label="top">
      <sound label="bad">
        <track><file>missing</file></track>
        <play><flag>0</flag></play>
      </sound>
      <track><file>m</file></track>
      <play/>
      <changevolume><num>-100</num><term>1</term></changevolume>
      <wait>9999</wait>
    </action>)");
    frame(2);
    EXPECT_TRUE(objects().empty());
    // Outside a sound program: the warning line, nothing else.
    EXPECT_NE(rig_.folder().log().find("Src/runtime/cmd_sound.cpp:"), std::string::npos);
    EXPECT_NE(rig_.folder().log().find("Null Pointer Warning"), std::string::npos);
}

TEST_F(SoundCommands, FadesByObjectLabelAndAll) {
    load(R"(<action label="top">
      <soundref label="a"/>
      <soundref label="b"/>
      <wait>2</wait>
      <changetargetvolume label="a"><num>-1000</num><term>3</term></changetargetvolume>
      <wait>5</wait>
      <changeallvolume><num>-300</num><term>0</term></changeallvolume>
      <wait>9999</wait>
    </action>
    <sound label="a">
      <track><file>m</file></track>
      <play><flag>1</flag></play>
      <wait>9999</wait>
    </sound>
    <sound label="b">
      <track><file>fx</file></track>
      <play><flag>1</flag></play>
      <wait>9999</wait>
    </sound>)");
    frame(4);
    ASSERT_EQ(objects().size(), 2u);
    DSoundObject* a = objects()[0];
    DSoundObject* b = objects()[1];
    EXPECT_EQ(a->fading_, 1);
    EXPECT_EQ(b->fading_, 0);
    frame(3);
    EXPECT_EQ(a->volume_, -1000);
    EXPECT_EQ(b->volume_, 0);
    frame(3);
    EXPECT_EQ(a->volume_, -300);
    EXPECT_EQ(b->volume_, -300);
}

TEST_F(SoundCommands, PreloadUsesTheNameTrackPlays) {
    load(R"(<action label="top">
      <preloadtrack><file type="raw">m</file></preloadtrack>
      <wait>2</wait>
      <soundtrack><file>m</file></soundtrack>
      <wait>9999</wait>
    </action>)");
    frame(1);
    const size_t tracks = sound_->trackCount();
    EXPECT_EQ(sound_->soundManager_->tracks_.back()->getNameId(), NameId::intern("m.wav.raw"));
    frame(3);
    EXPECT_EQ(sound_->trackCount(), tracks);
    ASSERT_EQ(objects().size(), 1u);
    EXPECT_EQ(objects()[0]->track_->getNameId(), NameId::intern("m.wav.raw"));
}

TEST_F(SoundCommands, PlaySoundDirectTwiceAndWhileTextIsSkippable) {
    load(R"(<action label="top">
      <playsounddirect><file>hello.ogg</file></playsounddirect>
      <wait>2</wait>
      <playsounddirect><file>again.ogg</file></playsounddirect>
      <wait>2</wait>
      <playsounddirect><file>hello.ogg</file></playsounddirect>
      <wait>9999</wait>
    </action>)");
    frame(1);
    DSoundObject* first = sound_->voiceObject_;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->categoryVolume_, -400);
    EXPECT_EQ(sound_->streamTrack_->decoder_->name_, "v\\hello.ogg");
    frame(2);
    EXPECT_NE(sound_->voiceObject_, first);
    EXPECT_EQ(sound_->streamTrack_->decoder_->name_, "v\\again.ogg");
    EXPECT_EQ(sound_->streamTrack_->playing_, 1);
    // The text-skippable switch of `textblock` stops voices instead.
    gameInfo->textSkippable_ = 1;
    frame(2);
    EXPECT_EQ(sound_->voiceObject_, nullptr);
    EXPECT_EQ(sound_->streamTrack_->playing_, 0);
    EXPECT_EQ(sound_->streamTrack_->decoder_->name_, "v\\again.ogg");
    gameInfo->textSkippable_ = 0;
}

TEST_F(SoundCommands, StopSoundDirect) {
    load(R"(<action label="top">
      <playsounddirect><file>hello.ogg</file></playsounddirect>
      <wait>2</wait>
      <stopsounddirect/>
      <wait>9999</wait>
    </action>)");
    frame(1);
    ASSERT_NE(sound_->voiceObject_, nullptr);
    frame(2);
    EXPECT_EQ(sound_->voiceObject_, nullptr);
    EXPECT_EQ(sound_->streamTrack_->playing_, 0);
}
