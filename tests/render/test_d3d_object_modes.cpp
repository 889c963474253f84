// The adapter survey and the two mode lists, against a scripted adapter.

#include <functional>

#include "tests/render/render_test_support.h"

namespace render_test {
namespace {

using platform::gfx::DisplayMode;
using platform::gfx::Format;

constexpr Format kX8 = Format::X8R8G8B8;
constexpr Format kA8 = Format::A8R8G8B8;

// Keys come out in list order, so comparing the result checks which records exist, how they are
// sorted and whether any is repeated.
std::vector<int32_t> keys(const std::vector<DisplayModeInfo>& list) {
    std::vector<int32_t> out;
    for (const auto& r : list) {
        out.push_back(r.orderKey);
    }
    return out;
}

// One row of the survey table. The script changes the adapter, windowFormatRow is expected in both
// format indices of the window records, and fullScreenRates runs parallel to fullScreenKeys.
struct SurveyCase {
    const char* name;
    std::function<void(platform::gfx::ScriptedAdapter&)> script;
    std::vector<int32_t> windowKeys;
    int32_t windowFormatRow;
    std::vector<int32_t> fullScreenKeys;
    std::vector<int32_t> fullScreenRates;
};

class SurveyTable : public D3DObjectFixture, public ::testing::WithParamInterface<SurveyCase> {};

TEST_P(SurveyTable, ListsFollowTheTablesAndTheAdapter) {
    const SurveyCase& c = GetParam();
    // The script must run before the survey, which builds both lists from what the adapter answers
    // at that moment.
    c.script(adapter_);
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    EXPECT_EQ(keys(d3d.windowModes()), c.windowKeys);
    // An empty list would slip through this loop, but the key comparison above already demands the
    // six window records.
    for (const auto& r : d3d.windowModes()) {
        EXPECT_EQ(r.formatIndex, c.windowFormatRow);
        EXPECT_EQ(r.formatIndex2, c.windowFormatRow);
        // The survey log names the depth formats in the order D32, D24X8, D24S8, D16, which fits
        // row 3 for D16.
        EXPECT_EQ(r.depthIndex, 3);  // D16 only
        EXPECT_EQ(r.refreshRate, 60);
    }
    EXPECT_EQ(keys(d3d.fullScreenModes()), c.fullScreenKeys);
    std::vector<int32_t> rates;
    for (const auto& r : d3d.fullScreenModes()) {
        rates.push_back(r.refreshRate);
    }
    EXPECT_EQ(rates, c.fullScreenRates);
}

const std::vector<int32_t> kSixWindowKeys{0, 1, 2, 3, 4, 5};

// The last argument turns the row's name into the test name, so names must be unique and made of
// letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Adapters, SurveyTable,
    ::testing::Values(
        // Only A8R8G8B8 on X8R8G8B8 with D16 by default; 1280 x 720 gives keys
        // 0 and 9, 1024 x 576 key 1, 1920 x 1080 key 5.
        SurveyCase{"Default", [](auto&) {}, kSixWindowKeys, 0, {0, 1, 5, 9}, {60, 60, 60, 60}},
        // Six window records per usable pair however many modes there are.
        SurveyCase{"ManyModes",
                   [](auto& a) {
                       for (uint32_t i = 0; i < 20; ++i) {
                           // Twenty sizes from 801 x 601 to 820 x 601 join the default modes. None
                           // of them yields a record, so the expected keys equal those of the
                           // Default row.
                           a.modes[kX8].push_back({801 + i, 601, 60, kX8});
                       }
                   },
                   kSixWindowKeys, 0, {0, 1, 5, 9}, {60, 60, 60, 60}},
        // An X8R8G8B8-only display: records only after the relaxation.
        SurveyCase{"X8Only",
                   [](auto& a) {
                       // With X8R8G8B8 as the sole usable pair, the window records move from
                       // format row 0 to row 1.
                       a.deviceTypes = {{kX8, kX8}};
                       a.modes[kX8] = {{1280, 720, 60, kX8}};
                   },
                   kSixWindowKeys, 1, {0, 9}, {60, 60}},
        // Duplicate full-screen modes stay.
        SurveyCase{"DuplicateModes",
                   [](auto& a) { a.modes[kX8] = {{1024, 576, 60, kX8}, {1024, 576, 60, kX8}}; },
                   kSixWindowKeys, 0, {1, 1}, {60, 60}},
        // 59 and 75 Hz only: nothing on the 60 Hz pass, both on the relaxed one.
        SurveyCase{"NoSixtyHertz",
                   [](auto& a) { a.modes[kX8] = {{1024, 576, 59, kX8}, {1024, 576, 75, kX8}}; },
                   kSixWindowKeys, 0, {1, 1, 1, 1}, {59, 75, 59, 75}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(D3DObjectFixture, SixtyHertzOnlyRefusesOtherRates) {
    // The single 60 Hz mode is enough to keep the 59 and 75 Hz ones out. In the NoSixtyHertz row
    // above, where no such mode exists, those same rates are accepted.
    adapter_.modes[kX8] = {{1280, 720, 59, kX8}, {1280, 720, 75, kX8}, {1024, 576, 60, kX8}};
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    EXPECT_EQ(keys(d3d.fullScreenModes()), (std::vector<int32_t>{1}));
}

TEST_F(D3DObjectFixture, CaptionsAreByteForByte) {
    adapter_.modes[kX8] = {{1280, 720, 60, kX8}, {640, 480, 60, kX8}};
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    // Width and height are padded to four places. Window captions end in a blank and carry no
    // rate, while the full-screen ones below start with a blank and end with the rate.
    const std::vector<std::string> window{"1920 x 1080 ", "1600 x  900 ", "1280 x  720 ",
                                          "1024 x  576 ", " 800 x  450 ", " 640 x  360 "};
    for (int32_t i = 0; i < 6; ++i) {
        std::string caption;
        d3d.getModeName(i, caption, true);
        EXPECT_EQ(caption, window[static_cast<size_t>(i)]);
    }
    std::string caption;
    d3d.getModeName(0, caption, false);
    EXPECT_EQ(caption, " 1280 x  720  60Hz");
    // One 1280 x 720 mode gives two records, with keys 0 and 9, so the same caption appears twice
    // and 640 x 480 moves to index 2.
    d3d.getModeName(1, caption, false);
    EXPECT_EQ(caption, " 1280 x  720  60Hz");
    d3d.getModeName(2, caption, false);
    EXPECT_EQ(caption, "  640 x  480  60Hz");
    // The settings dialog's view: sizes through the size index.
    const auto entries = d3d.modeEntries(false);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].width, 640);
    EXPECT_EQ(entries[2].height, 480);
    EXPECT_EQ(d3d.modeEntries(true)[3].width, 1024);
}

TEST_F(D3DObjectFixture, FullScreenSurveyLogsItsRecords) {
    adapter_.modes[kX8] = {{1280, 720, 60, kX8}};
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    const auto part = section(log_.text(), "フルスクリーンモードのフォーマットを調査中",
                              "グラフィックボードの能力を調査中");
    // Both format pairs are surveyed, so the four depth lines and the 1280 x 720 mode line appear
    // twice. The closing summary keeps A8R8G8B8 with D16 alone and prints the order key after the
    // size, here 0 and 9. Trailing blanks count in the comparison.
    const std::vector<std::string> expected{
        "フルスクリーンモードのフォーマットを調査中",
        "",
        "利用可能なディスプレイフォーマット、バックバッファフォーマットを調査中",
        " A8R8G8B8 / X8R8G8B8",
        " X8R8G8B8 / X8R8G8B8",
        "",
        "利用可能な深度バッファフォーマットを調査中",
        " 深度 D32   ",
        " 深度 D24X8 ",
        " 深度 D24S8 ",
        " 深度 D16 ",
        " 深度 D32   ",
        " 深度 D24X8 ",
        " 深度 D24S8 ",
        " 深度 D16 ",
        "",
        "利用可能なディスプレイモードを調査中",
        " A8R8G8B8 / X8R8G8B8 1280 x  720  RefreshRate = 60",
        " X8R8G8B8 / X8R8G8B8 1280 x  720  RefreshRate = 60",
        "",
        "利用可能なバッファフォーマットの組み合わせは以下の通り",
        " 1280 x  720 0 A8R8G8B8 / X8R8G8B8x 32 (A8R8G8B8)  深度 D16   60Hz",
        " 1280 x  720 9 A8R8G8B8 / X8R8G8B8x 32 (A8R8G8B8)  深度 D16   60Hz",
    };
    EXPECT_EQ(part, expected);
}

TEST_F(D3DObjectFixture, FailedModeEnumerationMatchesNothing) {
    // Mode 0 fails to enumerate (its values are whatever the call left: here
    // 1280 x 720); mode 1 is real.
    adapter_.modes[kX8] = {{0, 0, 0, kX8}, {1024, 576, 60, kX8}};
    // The entry names a format and an index in that format's mode list, so the first mode fails
    // and the second still answers.
    adapter_.failingModes = {{kX8, 0}};
    D3DObject& d3d = make();
    // One mode that cannot be read does not end the survey: it still returns S_OK, logs the error
    // by name and goes on to find 1024 x 576.
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    EXPECT_EQ(d3d.fullScreenTable_.fullScreenFound_[0], 0);  // 1280 x 720 not found
    EXPECT_EQ(d3d.fullScreenTable_.fullScreenFound_[1], 1);
    EXPECT_EQ(keys(d3d.fullScreenModes()), (std::vector<int32_t>{1}));
    const std::string text = log_.text();
    EXPECT_EQ(text.find("1280 x  720  RefreshRate"), std::string::npos);
    EXPECT_NE(text.find("Direct3D アダプタの列挙失敗\nD3DERR_INVALIDCALL\n"), std::string::npos);
}

TEST_F(D3DObjectFixture, FirstStartTakesTheFirstFullScreenSize) {
    // A client size of 1 x 1 marks a first start. The survey then takes the size of the first
    // full-screen record, brings the client rectangle into line and switches to full screen.
    info_.setClientWidth(1);
    info_.setClientHeight(1);
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    EXPECT_EQ(info_.clientWidth_, 1280);
    EXPECT_EQ(info_.clientHeight_, 720);
    EXPECT_EQ(info_.clientRect_.right, 1280);
    EXPECT_EQ(d3d.windowed_, 0);
}

TEST_F(D3DObjectFixture, SurveyLogsTheAdapterAndItsCapabilities) {
    adapter_.ident.description = "Scripted GPU";
    adapter_.ident.driver = "gpu.so";
    adapter_.ident.deviceName = "DISPLAY1";
    // The two halves of the 64-bit number are printed differently: the high half 0xFFFFFFFF as
    // signed, giving -1, and the low half 0xFFFFFFFE as unsigned, giving 4294967294. Values with
    // the top bit set make that difference visible.
    adapter_.ident.driverVersion = (uint64_t{0xFFFFFFFFu} << 32) | 0xFFFFFFFEu;
    adapter_.ident.deviceId = 4660;
    adapter_.ident.revision = 2;
    // With a maximum of 1 the expected log below has no line about anisotropic filtering.
    adapter_.caps.maxAnisotropy = 1;
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    const auto part = section(log_.text(), "グラフィックボードの能力を調査中",
                              "ウィンドウモードのフォーマットを調査中");
    const std::vector<std::string> expected{
        "グラフィックボードの能力を調査中",
        "",
        "Description       Scripted GPU",
        "Driver            gpu.so",
        "DeviceName        DISPLAY1",
        "DriverVersion     -1 4294967294",
        "DeviceID          4660",
        "Revision          2",
        "",
        "MaxStreams          = 16",
        "MaxPrimitiveCount   = 1048575",
        "MaxVertexIndex      = 16777215",
        "",
        "VertexShader 2.0 が利用可能",
        "VertexShader 3.0 が利用可能",
        "PixelShader  2.0 が利用可能",
        "PixelShader  3.0 が利用可能",
        "頂点フォグが利用可能",
        "W フォグが利用可能",
        "Z フォグが利用可能",
        "バンプ環境マッピングが利用可能",
        "内積バンプマッピングが利用可能",
        "圧縮テクスチャ DXT1 が利用可能",
        "最大テクスチャブレンドステージ数は 8",
        "ビデオメモリ上にテクスチャメモリを確保可能",
        "",
        std::string(kBanner79),
    };
    EXPECT_EQ(part, expected);
    EXPECT_EQ(d3d.capability(kCapVertexShader20), 1);
    EXPECT_EQ(d3d.capability(kCapDxt1), 1);
    EXPECT_EQ(d3d.textureFormatTable().at(static_cast<int32_t>(Format::R5G6B5)), 0);
}

TEST_F(D3DObjectFixture, CapabilityFourAndUnknownIdsAnswerZero) {
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    EXPECT_TRUE(d3d.capsView().isSupported(5));
    // Id 4 is refused on the same default adapter that supports id 5, and an id outside the known
    // range gets the same answer instead of an error.
    EXPECT_FALSE(d3d.capsView().isSupported(4));
    EXPECT_FALSE(d3d.capsView().isSupported(99));
}

// One kind of weak driver. vertexBuffersCleared selects which of the two log notices is expected
// and whether the vertex buffer setting survives the survey.
struct WeakDriverCase {
    const char* name;
    uint32_t maxStreams;
    uint32_t vertexShader;
    bool vertexBuffersCleared;
};

class WeakDriver : public D3DObjectFixture, public ::testing::WithParamInterface<WeakDriverCase> {};

TEST_P(WeakDriver, SoftwareVertexProcessingFromTheStart) {
    const WeakDriverCase& c = GetParam();
    adapter_.caps.maxStreams = c.maxStreams;
    adapter_.caps.vertexShaderVersion = c.vertexShader;
    // The setting starts at 1 so that a survey that clears it can be told from one that leaves it
    // alone.
    info_.useVertexBuffers_ = 1;
    D3DObject& d3d = make();
    ASSERT_EQ(d3d.surveyAdapter(), S_OK);
    // Both kinds of driver end with the same flag; they differ in the notice logged and in what
    // happens to the vertex buffer setting.
    EXPECT_EQ(d3d.behaviourFlags_, 0x20u);
    EXPECT_EQ(info_.useVertexBuffers_, c.vertexBuffersCleared ? 0 : 1);
    if (c.vertexBuffersCleared) {
        EXPECT_EQ(d3d.capability(kCapVertexShader20), 0);
        EXPECT_NE(log_.text().find("ソフトウェア頂点処理を強制します\n"), std::string::npos);
    } else {
        EXPECT_NE(log_.text().find("*** 注意 : ディスプレイドライバが DirectX9 に対応していません"
                                   "        ***\nソフトウェア頂点処理でデバイスの作成を試みます\n"),
                  std::string::npos);
    }
}

// Each row weakens one thing: NoStreams keeps shader 3.0 but has no streams, VertexShader1 keeps
// 16 streams but has shader 1.1. A failure therefore points to one of the two checks.
INSTANTIATE_TEST_SUITE_P(Drivers, WeakDriver,
                         ::testing::Values(WeakDriverCase{"NoStreams", 0, 0x300, false},
                                           WeakDriverCase{"VertexShader1", 16, 0x101, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace render_test
