/*
 * Tests how the start-up settings travel between SystemInfo and the dialog.
 * SettingsDialogModel::fill turns the stored values into a dialog state of radio numbers and list
 * indexes, and apply writes a state back. The early tests call this pair directly; the later ones
 * go through runSettingsDialog or runSettingsStep, with a script standing in for the user, which
 * edits the state and returns the answer. Only an Ok answer may reach SystemInfo. The fixture
 * installs its own shell services so that both routes work on the same two mode lists.
 */
#include "Src/core/settings_dialog.h"

#include <gtest/gtest.h>

#include "Src/core/startup.h"
#include "platform/ui/settings_dialog_view.h"
#include "tests/core/shell_fixture.h"

namespace {

const std::vector<DisplayModeEntry> kFullScreenModes = {
    {"1920 x 1080", 1920, 1080}, {"1280 x 720", 1280, 720}, {"1024 x 768", 1024, 768}};
const std::vector<DisplayModeEntry> kWindowSizes = {
    {"800 x 450", 800, 450}, {"1024 x 576", 1024, 576}, {"1280 x 720", 1280, 720}};

// Hands out the lists the fixture's model is built from, so an index such as windowSize 2 means
// 1280 x 720 in the scripted tests too.
class ModesServices : public ShellServices {
public:
    std::vector<DisplayModeEntry> displayModes(bool fullScreen) const override {
        return fullScreen ? kFullScreenModes : kWindowSizes;
    }
};

class SettingsDialogTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        installShellServices(&services);
    }
    // Undoes SetUp in reverse order. The script goes first because a test's script may hold
    // references to that test's locals, and the services are uninstalled while the member they
    // point to still exists.
    void TearDown() override {
        platform::ui::setSettingsDialogScript(nullptr);
        installShellServices(nullptr);
        ShellFixture::TearDown();
    }

    ModesServices services;
    SettingsDialogModel model{kFullScreenModes, kWindowSizes};
};

}  // namespace

// The radio joins two settings: 0 is no forced 60 fps, 1 is 60 fps with vsyncMode 1, and 2 is 60
// fps with vsyncMode 0. The row {0, 1, 0} does not come back as it went in: without forced 60 fps
// vsyncMode is ignored when reading and written as 0.
TEST_F(SettingsDialogTest, SyncRadioReadsAndWritesBothSettings) {
    const struct {
        int32_t force60fps;
        int32_t vsyncMode;
        int sync;
    } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 2}};
    for (const auto& c : cases) {
        systemInfo->force60fps_ = c.force60fps;
        systemInfo->vsyncMode_ = c.vsyncMode;
        auto state = model.fill(*systemInfo, std::nullopt);
        EXPECT_EQ(state.sync, c.sync);
        model.apply(state, *systemInfo);
        EXPECT_EQ(systemInfo->force60fps_, c.sync == 0 ? 0 : 1);
        EXPECT_EQ(systemInfo->vsyncMode_, c.sync == 1 ? 1 : 0);
    }
}

TEST_F(SettingsDialogTest, QualityRadioMapsThreeTwoOneAndNone) {
    for (const int quality : {3, 2, 1, 0}) {
        systemInfo->quality_ = quality;
        auto state = model.fill(*systemInfo, std::nullopt);
        EXPECT_EQ(state.quality, quality);
        // Spoils the stored value after fill has read it, so the last check passes only if apply
        // really writes the quality, 0 included.
        systemInfo->quality_ = 99;
        model.apply(state, *systemInfo);
        EXPECT_EQ(systemInfo->quality_, quality);
    }
}

// Indexes count from 0 within each list, so the same 1280 x 720 is entry 1 of the full-screen
// modes but entry 2 of the window sizes.
TEST_F(SettingsDialogTest, StoredModesSelectTheirEntryOrTheFirst) {
    systemInfo->setClientWidth(1280);
    systemInfo->setClientHeight(720);
    systemInfo->windowWidth_ = 1280;
    systemInfo->windowHeight_ = 720;
    auto state = model.fill(*systemInfo, std::nullopt);
    EXPECT_EQ(state.fullScreenMode, 1);
    EXPECT_EQ(state.windowSize, 2);
    EXPECT_EQ(state.fullScreenModes.front(), "1920 x 1080");

    systemInfo->setClientWidth(3840);
    systemInfo->setClientHeight(2160);
    // The height stays 720, which a listed size has; the width alone no longer fits, so an entry
    // must match in both to be chosen. With no match the index falls back to 0 and stays valid for
    // the list.
    systemInfo->windowWidth_ = 333;
    state = model.fill(*systemInfo, std::nullopt);
    EXPECT_EQ(state.fullScreenMode, 0);
    EXPECT_EQ(state.windowSize, 0);
}

// Both sizes are written whichever display is chosen: entry 2 gives 1024 x 768 for full screen and
// entry 0 gives 800 x 450 for the window. Vsync and vertical scrolling start at 0 and end at 1
// although no field of the state was set for them.
TEST_F(SettingsDialogTest, OkWritesTheChoicesAndForcesVsyncAndScrolling) {
    systemInfo->vsync_ = 0;
    systemInfo->scrollVertical_ = 0;
    auto state = model.fill(*systemInfo, std::nullopt);
    state.fullScreen = true;
    state.wideScreen = false;
    state.fullScreenMode = 2;
    state.windowSize = 0;
    state.stayOffline = true;
    model.apply(state, *systemInfo);
    EXPECT_EQ(systemInfo->clientWidth_, 1024);
    EXPECT_EQ(systemInfo->clientHeight_, 768);
    EXPECT_EQ(systemInfo->windowWidth_, 800);
    EXPECT_EQ(systemInfo->windowHeight_, 450);
    EXPECT_EQ(systemInfo->windowed_, 0);
    EXPECT_EQ(systemInfo->windowedAtStart_, 0);
    EXPECT_EQ(systemInfo->wideScreen_, 0);
    EXPECT_EQ(systemInfo->vsync_, 1);
    EXPECT_EQ(systemInfo->scrollVertical_, 1);
    EXPECT_EQ(systemInfo->online_, 0);
    // The box was left unchecked, so apply must not create the file.
    EXPECT_FALSE(systemInfo->hasNoDialogFile());
}

// This choice is kept as a file and not as a setting: apply creates it, and its presence is what
// later skips the dialog.
TEST_F(SettingsDialogTest, LastBoxCreatesNoDialogFile) {
    auto state = model.fill(*systemInfo, std::nullopt);
    state.dontShowAgain = true;
    model.apply(state, *systemInfo);
    EXPECT_TRUE(systemInfo->hasNoDialogFile());
}

TEST_F(SettingsDialogTest, OnlineStatusByClientState) {
    // Without a client state the text is the offline one, just as for the states of the first
    // list.
    EXPECT_STREQ(SettingsDialogModel::onlineStatusText(std::nullopt), kOfflineStatusText);
    for (const int32_t state : {0, 1, 4, 5, 10}) {
        EXPECT_STREQ(SettingsDialogModel::onlineStatusText(state), kOfflineStatusText) << state;
    }
    for (const int32_t state : {2, 3, 6, 7, 8, 9, 11, 18}) {
        EXPECT_STREQ(SettingsDialogModel::onlineStatusText(state), kOnlineStatusText) << state;
    }
}

TEST_F(SettingsDialogTest, CancelChangesNothing) {
    systemInfo->quality_ = 2;
    systemInfo->vsync_ = 0;
    // The encoded configuration stands for many settings at once, so a change to one not named
    // here is caught as well. The script edits the state before it cancels; those edits must be
    // dropped with it.
    const auto before = systemInfo->encodeGameConfig();
    platform::ui::setSettingsDialogScript([](platform::ui::SettingsDialogState& state) {
        state.quality = 1;
        state.fullScreen = true;
        state.dontShowAgain = true;
        return platform::ui::DialogAnswer::Cancel;
    });
    EXPECT_FALSE(runSettingsDialog());
    EXPECT_EQ(systemInfo->encodeGameConfig(), before);
    // Cancel also holds back the vsync value that Ok would force to 1.
    EXPECT_EQ(systemInfo->vsync_, 0);
    EXPECT_FALSE(systemInfo->hasNoDialogFile());
}

TEST_F(SettingsDialogTest, ScriptedOkAppliesThroughTheView) {
    platform::ui::setSettingsDialogScript([](platform::ui::SettingsDialogState& state) {
        // Shows that the view's lists come from the installed services, since runSettingsDialog is
        // given no model.
        EXPECT_EQ(state.windowSizes.size(), kWindowSizes.size());
        state.windowSize = 2;
        state.sync = 1;
        return platform::ui::DialogAnswer::Ok;
    });
    EXPECT_TRUE(runSettingsDialog());
    EXPECT_EQ(systemInfo->windowWidth_, 1280);
    EXPECT_EQ(systemInfo->vsyncMode_, 1);
}

// The file wins over showDialog_ = 1. The two forced settings are still written on this path, so a
// player who hides the dialog gets the same values as one who answers Ok.
TEST_F(SettingsDialogTest, NoDialogFileSkipsTheDialogAndForcesVsyncAndScroll) {
    systemInfo->showDialog_ = 1;
    systemInfo->online_ = 0;
    systemInfo->vsync_ = 0;
    systemInfo->scrollVertical_ = 0;
    systemInfo->createNoDialogFile();
    bool shown = false;
    // Cancel would make the step return -1, so the result 0 confirms along with the flag that the
    // script was not run.
    platform::ui::setSettingsDialogScript([&](platform::ui::SettingsDialogState&) {
        shown = true;
        return platform::ui::DialogAnswer::Cancel;
    });
    EXPECT_EQ(runSettingsStep(), 0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(systemInfo->vsync_, 1);
    EXPECT_EQ(systemInfo->scrollVertical_, 1);
}

// The step's result steers the start-up: 0 goes on, -1 ends it.
TEST_F(SettingsDialogTest, CancelledDialogEndsTheStartUp) {
    systemInfo->showDialog_ = 1;
    platform::ui::setSettingsDialogScript(
        [](platform::ui::SettingsDialogState&) { return platform::ui::DialogAnswer::Cancel; });
    EXPECT_EQ(runSettingsStep(), -1);
}

// The last box tells where nodialog.txt really is: under the user-data root,
// the home folder written "~" when the root lies in it.
TEST_F(SettingsDialogTest, TheLastBoxNamesWhereNoDialogTxtIs) {
    const std::string kept = systemInfo->getBaseDir();
    // The home folder is shortened only as whole path parts: /home/annex merely begins with the
    // same letters and stays in full. A slash at the end of the home path makes no difference, and
    // an empty home or the root "/" shortens nothing.
    const struct {
        const char* base;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/ann/.local/share/NIVREX/", "/home/ann", "~/.local/share/NIVREX/UserData/nodialog.txt"},
        {"/home/ann/.local/share/NIVREX/", "/home/ann/", "~/.local/share/NIVREX/UserData/nodialog.txt"},
        {"/srv/xdg/NIVREX/", "/home/ann", "/srv/xdg/NIVREX/UserData/nodialog.txt"},
        {"/home/annex/NIVREX/", "/home/ann", "/home/annex/NIVREX/UserData/nodialog.txt"},
        {"/home/ann/.local/share/NIVREX/", "", "/home/ann/.local/share/NIVREX/UserData/nodialog.txt"},
        {"/.local/share/NIVREX/", "/", "/.local/share/NIVREX/UserData/nodialog.txt"},
    };
    for (const auto& c : cases) {
        systemInfo->setBaseDir(c.base);
        EXPECT_EQ(SettingsDialogModel::dontShowAgainLabel(*systemInfo, c.home),
                  std::string("次回以降このダイアログを開かない\n（再表示するには ") + c.shown + " を削除)")
            << c.base << " " << c.home;
    }
    // Back to the fixture's folder before apply, which creates a real file below the base
    // directory.
    systemInfo->setBaseDir(kept);

    // The dialog shows the file that checking the box creates.
    const auto state = model.fill(*systemInfo, std::nullopt);
    EXPECT_EQ(state.dontShowAgainLabel.find('\\'), std::string::npos) << state.dontShowAgainLabel;
    EXPECT_NE(state.dontShowAgainLabel.find("UserData/nodialog.txt"), std::string::npos)
        << state.dontShowAgainLabel;
    auto checked = state;
    checked.dontShowAgain = true;
    model.apply(checked, *systemInfo);
    EXPECT_TRUE(platform::os::fileExists(systemInfo->noDialogFilePath()));
}
