// Image and text commands run through the stage runner against recording
// images: each case gives a document whose commands act on the top object
// from its second step, and the calls they made (or the limits they left).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Src/objects/laser_sprite.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/image_commands.h"
#include "Src/runtime/runtime_services.h"
#include "shared/string_conv.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// One image of a slot: every command call lands in the shared log, prefixed
// with the image's tag.
class RecordingImage final : public ObjectImage {
public:
    // The log is held by reference and has to outlive the image.
    RecordingImage(std::string tag, std::vector<std::string>& log, float w, float h)
        : tag_(std::move(tag)), log_(log), width_(w), height_(h) {}

    // The overrides without a log call leave no trace, so the expected strings below need not
    // mention them.
    int setVisible(int) override { return 0; }
    uint8_t setVanish(uint8_t vanish) override {
        // Only a nonzero value is logged, so an entry such as "C1.vanish" marks an image being
        // told to go.
        if (vanish != 0) {
            add("vanish");
        }
        return 0;
    }
    void setLayer(int level) override { add("layer " + std::to_string(level)); }
    void setScreenX(float) override {}
    void setScreenY(float) override {}
    bool stepSize() override { return false; }
    // The limit rules take the image's sides from here. resize() and changeSize() only log, so the
    // sides stay as they were made.
    float width() const override { return width_; }
    float height() const override { return height_; }
    float radius() const override { return radius_; }
    void setAngle(float) override {}
    float angle() const override { return 0.0f; }
    void setGeometry(int32_t) override {}
    void updateColor() override {}

    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override {
        add("color " + ints({a, r, g, b}));
    }
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override {
        add("changeColor " + ints({a, r, g, b, frames}));
    }
    void setAlpha(int32_t a) override { add("alpha " + std::to_string(a)); }
    void changeAlpha(int32_t a, int32_t frames) override { add("changeAlpha " + ints({a, frames})); }
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t flag,
                        int32_t count) override {
        add("corner " + ints({a, r, g, b, flag, count}));
    }
    // The expected text follows this argument order: num 5 arrives as delayStep and num2 2 as
    // spared, which reads "1 2 3 4 30 1 5 2".
    void changeCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                           int32_t flag, int32_t delayStep, int32_t spared) override {
        add("changeCorner " + ints({a, r, g, b, frames, flag, delayStep, spared}));
    }
    void setUV(float sx, float sy, float ex, float ey) override {
        add("uv " + num(sx) + " " + num(sy) + " " + num(ex) + " " + num(ey));
    }
    // The blend type arrives as a number. The cases below expect 1 without a type, 2 for maskadd,
    // 4 for add, 5 for add2, 6 for add3 and 9 for sub.
    void setImgState(uint8_t state) override { add("state " + std::to_string(state)); }
    void changeSize(float w, float h, int32_t frames) override {
        add("changeSize " + num(w) + " " + num(h) + " " + std::to_string(frames));
    }
    void resize(float w, float h, bool relative) override {
        // One method serves both meanings, so the verb tells them apart: "grow" adds to the size,
        // "resize" replaces it.
        add(std::string(relative ? "grow " : "resize ") + num(w) + " " + num(h));
    }

    // Public so that a preparation step can give the image a radius; threeSlots does this for the
    // circle.
    float radius_ = 0.0f;

private:
    static std::string ints(std::initializer_list<int32_t> values) {
        std::string out;
        for (const int32_t v : values) {
            if (!out.empty()) {
                out += ' ';
            }
            out += std::to_string(v);
        }
        return out;
    }
    void add(const std::string& call) { log_.push_back(tag_ + "." + call); }

    std::string tag_;
    std::vector<std::string>& log_;
    float width_, height_;
};

class RecordingText final : public TextImage {
public:
    // The prefix is a fixed "text" with no number, because one instance stands for the text of
    // every image.
    explicit RecordingText(std::vector<std::string>& log) : log_(log) {}
    void setFont(int32_t size, int32_t style) override {
        log_.push_back("text.font " + std::to_string(size) + " " + std::to_string(style));
    }
    // The colour is packed with red highest: 1, 2, 3 arrives as 1 × 65536 + 2 × 256 + 3 = 66051.
    void setTextColor(uint32_t rgb) override {
        log_.push_back("text.color " + std::to_string(rgb));
    }
    int32_t setText(std::string_view text) override {
        // The brackets make leading spaces visible. Number commands put a space before each
        // character, so -12 is logged as "[ - 1 2]".
        log_.push_back("text.set [" + std::string(text) + "]");
        return 0;
    }
    int32_t addText(std::string_view text) override {
        log_.push_back("text.add [" + std::string(text) + "]");
        return 0;
    }
    void setInterval(int32_t frames) override {
        log_.push_back("text.interval " + std::to_string(frames));
    }
    int32_t remaining() const override { return remaining_; }
    int32_t fontSize() const override { return 24; }
    void showAll() override { log_.push_back("text.showAll"); }
    void clearSurface() override { log_.push_back("text.clear"); }
    void loadSurface(const std::string& name) override { log_.push_back("text.load " + name); }

    // Set by the test to play the part of text still being drawn; showAll() does not change it.
    int32_t remaining_ = 0;

private:
    std::vector<std::string>& log_;
};

// Images are made with the size asked and tagged by kind and number.
class RecordingImages final : public ImageCommandTarget {
public:
    // Registers itself as the global target that the image commands call, so only one instance can
    // be active at a time. The destructor clears the pointer again and no command can reach a dead
    // object.
    RecordingImages() : text_(log) { setImageCommandTarget(this); }
    ~RecordingImages() override { setImageCommandTarget(nullptr); }

    ObjectImage* createSprite(float w, float h, float sx, float sy, float ex, float ey,
                              NameId image) override {
        // The name is logged as the command passes it on, with the extension already added: "ball"
        // arrives as "ball.dds".
        log.push_back("createSprite " + num(w) + "x" + num(h) + " " + num(sx) + "," + num(sy) +
                      "-" + num(ex) + "," + num(ey) + " " + image.text());
        return make("sprite", w, h);
    }
    ObjectImage* createCircle(float w, float h, float, float, float, float, NameId image,
                              int32_t segments) override {
        // The texture rectangle is left out of the circle and ring entries; only sizes, name and
        // segment count are compared.
        log.push_back("createCircle " + num(w) + "x" + num(h) + " " + image.text() + " " +
                      std::to_string(segments));
        return make("circle", w, h);
    }
    ObjectImage* createRing(float outer, float inner, float, float, float, float, NameId image,
                            int32_t segments) override {
        log.push_back("createRing " + num(outer) + "/" + num(inner) + " " + image.text() + " " +
                      std::to_string(segments));
        // The ring's outer and inner sizes become the width and height of the recorded image.
        return make("ring", outer, inner);
    }
    LaserSprite* createLaserSprite(const std::string& image, float, float, float headWidth,
                                   float, float, float, float, float, int32_t,
                                   int32_t segments) override {
        log.push_back("createLaserSprite " + image + " " + num(headWidth) + " " +
                      std::to_string(segments));
        // No laser is made, so a caller gets null and only the log entry remains.
        return nullptr;
    }
    ObjectImage* createBatchSprite(NameId name) override {
        log.push_back("createBatchSprite " + name.text());
        // A batch has no size in the call, so a fixed 64 × 64 stands in.
        return make("sprite", 64, 64);
    }
    ObjectImage* createBlankImage(BlankImage kind, float w, float h, int32_t tw, int32_t th,
                                  ObjectImage* copySource, bool pauseText) override {
        // The enum value indexes this array, so its order must match BlankImage: text, copy,
        // surface.
        const char* names[] = {"text", "copy", "surface"};
        log.push_back(std::string("createBlank ") + names[static_cast<int>(kind)] + " " + num(w) +
                      "x" + num(h) + " texture " + std::to_string(tw) + "x" +
                      std::to_string(th) + (copySource != nullptr ? " from source" : "") +
                      (pauseText ? " pause" : ""));
        return make("sprite", w, h);
    }
    // The answer is the same for whichever image is asked, so the log cannot tell which image a
    // text command went to.
    TextImage* textOf(ObjectImage&) override { return &text_; }
    bool preloadTexture(const std::string& name) override {
        log.push_back("preload " + name);
        return preloadResult;
    }
    void setupParticles(int32_t group, int32_t mode, int32_t capacity, int32_t layer, float w,
                        float h, NameId image) override {
        log.push_back("setupParticles " + std::to_string(group) + " " + std::to_string(mode) +
                      " " + std::to_string(capacity) + " " + std::to_string(layer) + " " +
                      num(w) + "x" + num(h) + " " + image.text());
    }
    void emitParticle(int32_t group, float x, float y, float a, float b, int32_t life) override {
        log.push_back("emit " + std::to_string(group) + " " + num(x) + "," + num(y) + " " +
                      num(a) + "," + num(b) + " " + std::to_string(life));
    }
    void setRenderTargetColor(int32_t target, int32_t a, int32_t r, int32_t g, int32_t b,
                              uint8_t kind) override {
        // The values arrive already clamped and translated: alpha 300 is logged as 255 and red -4
        // as 0. Type add2 gives kind 1 here, while add gives 4.
        log.push_back("targetColor " + std::to_string(target) + " " + std::to_string(a) + " " +
                      std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) +
                      " kind " + std::to_string(kind));
    }

    RecordingImage* make(const std::string& kind, float w, float h) {
        // Each kind has its own counter starting at 1, which gives tags such as sprite1, C1 or R1.
        // Clearing the log does not restart the numbers.
        const int n = ++counts_[kind];
        // Objects keep the returned pointer. A deque leaves existing elements in place when one is
        // added at the end, whereas a vector could move them and break earlier pointers.
        return &images_.emplace_back(kind + std::to_string(n), log, w, h);
    }

    // Declared before the images and the text, so it is destroyed after everything that refers to
    // it.
    std::vector<std::string> log;
    RecordingText text_;
    bool preloadResult = true;

private:
    std::deque<RecordingImage> images_;
    std::map<std::string, int> counts_;
};

class DecideKey final : public PatternRuntimeServices {
public:
    int32_t decideKeyState() override { return bits; }
    // The key state for the next step: bit 0 is pressed and bit 1 is held from before, so 1 is a
    // fresh press and 3 a held key.
    int32_t bits = 0;
};

// Needed early because the functions in ImageCase take an ImageCommands, while that fixture is
// itself parameterised by ImageCase.
class ImageCommands;

// One row of the table. `prepare` may be null; `trace` turns what the commands left behind into
// the text compared with `expected`.
struct ImageCase {
    const char* name;
    // Commands run on the second step; the first gives `prepare` its turn.
    const char* commands;
    std::function<void(ImageCommands&, BulletObject&)> prepare;
    std::function<std::string(ImageCommands&, BulletObject&)> trace;
    const char* expected;
};

// GoogleTest finds this overload by argument type and shows the case's name; without it a failure
// would print the struct as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ImageCommands : public StageTest, public ::testing::WithParamInterface<ImageCase> {
protected:
    void TearDown() override {
        // The pointer may refer to `keys`, a member of this fixture, so it is cleared while that
        // member still exists.
        setPatternRuntimeServices(nullptr);
        StageTest::TearDown();
    }

public:
    // Runs one case in two steps. The first stops at the wait, which makes the object available to
    // `prepare`; the second runs the case's commands. The closing wait of -1 keeps the action
    // going, so that `trace` can still read top().
    void run(const ImageCase& c) {
        load(std::string(R"(<action label="top"><wait>1</wait>)") + c.commands +
             "<wait>-1</wait></action>");
        step();
        if (c.prepare) {
            c.prepare(*this, top());
        }
        // Preparation can log calls of its own, for instance when an image is replaced; they are
        // dropped here so that only the commands' calls are compared.
        images.log.clear();
        step();
    }
    std::string calls() const {
        std::string out;
        for (const std::string& call : images.log) {
            if (!out.empty()) {
                out += "; ";
            }
            out += call;
        }
        return out;
    }
    // The table's functions are not members of the fixture, so they reach the log text through
    // this public wrapper.
    std::string log() const { return logText(); }

    // As a member it is registered before SetUp and destroyed after TearDown, so the stage's
    // objects never outlive the images they point to.
    RecordingImages images;
    DecideKey keys;
};

// Gives the member function the signature that `trace` needs.
std::string calls(ImageCommands& t, BulletObject&) { return t.calls(); }

std::string limits(ImageCommands&, BulletObject& o) {
    // Printed as minX,minY then maxX,maxY.
    return num(o.minX_) + "," + num(o.minY_) + " " + num(o.maxX_) + "," + num(o.maxY_);
}

// A main, a circle and a ring image on the object.
void threeSlots(ImageCommands& t, BulletObject& o) {
    // These three come out as M1, C1 and R1 in the expected strings, whatever the order of the
    // calls.
    o.setSprite(t.images.make("M", 32, 16));
    auto* circle = t.images.make("C", 10, 10);
    circle->radius_ = 10.0f;
    o.setCircleSprite(circle);
    o.setRingSprite(t.images.make("R", 20, 10));
}

void withSecond(ImageCommands& t, BulletObject& o) {
    threeSlots(t, o);
    // S1 is the image that flag 16 selects in the cases below.
    o.setSprite2(t.images.make("S", 8, 8));
}

// Builds a preparation step for one limit rule. With a 40 × 20 image, rule 0 widens only the lower
// limits: 0 - 40 = -40 and -100 - 20 = -120. Rule 1 keeps the image inside, with 1000 - 40 = 960
// and 500 - 20 = 480 as upper limits. Rule 2 widens all four, up to 1040 and 520.
std::function<void(ImageCommands&, BulletObject&)> limitRule(int rule, int reflect = 0,
                                                              int32_t dirMode = 1536) {
    // The arguments are captured by value because the closure runs long after this call has
    // returned.
    return [=](ImageCommands&, BulletObject& o) {
        o.limitMode_ = static_cast<uint8_t>(rule);
        // These bits matter to rule 3, which treats each edge by its own bit.
        o.motion().fireState_ = reflect;
        o.cold().imgDirMode_ = dirMode;
        // The order is left, right, top, bottom.
        o.movableArea_[0] = 0;
        o.movableArea_[1] = 1000;
        o.movableArea_[2] = -100;
        o.movableArea_[3] = 500;
    };
}

// The sides differ so that a limit taken from the wrong one shows up: the square limits of the
// sync cases use 40 both ways, which moves the top from -120 to -140 and the bottom from 520 to
// 540.
constexpr const char* kImg40x20 =
    R"(<img><width>40</width><height>20</height><file>a</file></img>)";
// Under rule 4 the circle's top limit is -100 - 600 = -700, while the plain image of the same size
// gets -100 - 20 = -120.
constexpr const char* kCircle40x20 =
    R"(<circleimg><width>40</width><height>20</height><num>8</num><file>a</file></circleimg>)";

// The expected strings fix the order of the calls as well as their values. A new image gets its
// state and colour first, then the image it replaces is told to vanish, and the layer comes last.
// Colour parts missing from an img, circleimg or ringimg command count as 0.
const ImageCase kImageCases[] = {
    // --- creating ------------------------------------------------------------------------
    {"ImgMakesTheMainImageWithBlendAndColour",
     R"(<img type="sub"><left>1</left><top>2</top><right>33</right><bottom>18</bottom>
          <width>32</width><height>16</height><alpha>200</alpha><red>1</red><green>2</green>
          <blue>3</blue><file>ball</file></img>)",
     nullptr, calls,
     "createSprite 32x16 1,2-33,18 ball.dds; sprite1.state 9; sprite1.color 200 1 2 3; "
     "sprite1.layer 20"},
    {"ImgWithFlag16ReplacesTheSecondImageAndKeepsTheLimits",
     R"(<img><width>40</width><height>20</height><flag>16</flag><file>a</file></img>)",
     [](ImageCommands& t, BulletObject& o) {
         // withSecond comes first so that the limits written below are the last thing set before
         // the command runs.
         withSecond(t, o);
         limitRule(2)(t, o);
         // Values that no rule produces here: rule 2 would leave -40,-120 1040,520, so finding
         // 7777 proves that the limits were not recomputed.
         o.minX_ = o.minY_ = -7777;
         o.maxX_ = o.maxY_ = 7777;
     },
     [](ImageCommands& t, BulletObject& o) { return t.calls() + " | " + limits(t, o); },
     "createSprite 40x20 0,0-0,0 a.dds; sprite1.state 1; sprite1.color 0 0 0 0; S1.vanish; "
     "sprite1.layer 20 | -7777,-7777 7777,7777"},
    {"CircleAndRingTakeTheirSegmentsAndSlots",
     R"(<circleimg type="add"><width>10</width><height>0</height><num>4</num><file>c</file></circleimg>
        <ringimg type="add2"><width>20</width><height>10</height><num>6</num><file>r</file></ringimg>)",
     threeSlots, calls,
     "createCircle 10x0 c.dds 4; circle1.state 4; circle1.color 0 0 0 0; C1.vanish; "
     "circle1.layer 20; createRing 20/10 r.dds 6; ring1.state 5; ring1.color 0 0 0 0; R1.vanish; "
     "ring1.layer 20"},
    {"SetupMultiImgAsksForTheNamedBatch",
     R"(<setupmultiimg><string>ball.dds</string></setupmultiimg>)", nullptr, calls,
     "createBatchSprite ball.dds; sprite1.layer 20"},
    // Ladders: 16 .. 1024 then 2048 for text and copies, from 64 for surfaces.
    {"ImgStringTextureSidesFollowTheLadder",
     R"(<imgstring><width>300</width><height>16</height></imgstring>
        <imgstring><width>1500</width><height>17</height></imgstring>
        <createsurface><width>40</width><height>40</height></createsurface>)",
     nullptr,
     [](ImageCommands& t, BulletObject&) {
         std::string out;
         for (const std::string& call : t.images.log) {
             // State, colour and layer calls are filtered out, leaving the texture sizes. Each
             // side takes the first step that holds it: 300 gives 512, 16 stays 16, 17 gives 32
             // and 1500 gives 2048. The 40 × 40 surface gets 64 because its ladder starts there.
             if (call.starts_with("createBlank")) {
                 out += call + "; ";
             }
         }
         return out;
     },
     "createBlank text 300x16 texture 512x16; createBlank text 1500x17 texture 2048x32; "
     "createBlank surface 40x40 texture 64x64; "},
    {"ImgStringIsOpaqueWhiteAndAPauseObjectRefreshesWhilePaused",
     R"(<imgstring><width>8</width><height>8</height></imgstring>)",
     [](ImageCommands&, BulletObject& o) { o.objectKind_ = 18; }, calls,
     "createBlank text 8x8 texture 16x16 pause; sprite1.color 255 255 255 255; sprite1.layer 20"},
    {"CreateDupImgWithoutAParentDoesNothing",
     R"(<createdupimg><width>8</width><height>8</height></createdupimg>)", nullptr, calls, ""},
    {"PreloadWithoutAFileKeywordLoadsDds", R"(<preloadimg><file>pic</file></preloadimg>
        <preloadimg><file type="bmp">pic</file></preloadimg>)",
     nullptr, calls, "preload pic.dds; preload pic.bmp"},

    // --- limits: rules 0 to 4; area 0..1000 × -100..500, image 40 × 20 -------------------
    {"LimitRule0", kImg40x20, limitRule(0), limits, "-40,-120 1000,500"},
    {"LimitRule1", kImg40x20, limitRule(1), limits, "0,-100 960,480"},
    {"LimitRule2", kImg40x20, limitRule(2), limits, "-40,-120 1040,520"},
    {"LimitRule3ByReflectBits", kImg40x20, limitRule(3, 2 | 4), limits, "-40,-100 960,500"},
    {"LimitRule4ImgUsesTheHeight", kImg40x20, limitRule(4), limits, "-40,-120 1000,500"},
    {"LimitRule4CircleUses600", kCircle40x20, limitRule(4), limits, "-40,-700 1000,500"},
    {"LimitRule3ImgStringReadsAsRule2",
     R"(<imgstring><width>40</width><height>20</height></imgstring>)", limitRule(3, 15), limits,
     "-40,-120 1040,520"},
    {"SyncImgGetsSquareLimits", kImg40x20, limitRule(2, 0, 1541), limits, "-40,-140 1040,540"},
    {"SyncCircleKeepsItsSides", kCircle40x20, limitRule(2, 0, 1541), limits, "-40,-120 1040,520"},
    {"SyncSetImgSizeGetsSquareLimitsFromTheSprite",
     R"(<setimgsize><width>4</width><height>2</height><flag>16</flag></setimgsize>)",
     [](ImageCommands& t, BulletObject& o) {
         // limitRule only returns the step, so it is called at once with this case's arguments.
         limitRule(2, 0, 1567)(t, o);
         // The command asks for 4 × 2 on the second image, yet the limits must follow this 40-wide
         // main image: -100 - 40 = -140 and 500 + 40 = 540.
         o.setSprite(t.images.make("M", 40, 20));
     },
     limits, "-40,-140 1040,540"},

    // --- changing: every slot the flag chooses gets the call (a ring ignores
// the corner and rectangle calls, see ObjectImage) ---------------------------------------
    {"SetImgSizeWithoutFlagOnAMainOnlyObjectChangesNothing",
     R"(<setimgsize><width>4</width><height>2</height></setimgsize>)",
     [](ImageCommands& t, BulletObject& o) { o.setSprite(t.images.make("M", 40, 20)); }, calls,
     ""},
    {"SetImgSizeReachesCircleAndRingWhateverTheFlag",
     R"(<setimgsize type="relative"><width>4</width><height>2</height></setimgsize>)",
     threeSlots, calls, "C1.grow 4 2; R1.grow 4 2"},
    {"SetColorCornerBitsColourSpriteCornersAndRimPoints",
     R"(<setcolor><alpha>1</alpha><red>2</red><green>3</green><blue>4</blue><flag>5</flag>
          <num>3</num></setcolor>)",
     threeSlots, calls, "M1.corner 1 2 3 4 5 3; C1.corner 1 2 3 4 5 3; R1.corner 1 2 3 4 5 3"},
    {"SetColorWithoutCornerBitsColoursEverySlot",
     R"(<setcolor><alpha>1</alpha><red>2</red><green>3</green><blue>4</blue></setcolor>)",
     threeSlots, calls, "M1.color 1 2 3 4; C1.color 1 2 3 4; R1.color 1 2 3 4"},
    {"SetColorFlag16ColoursOnlyTheSecondImage",
     R"(<setcolor><alpha>1</alpha><red>2</red><green>3</green><blue>4</blue><flag>16</flag></setcolor>)",
     withSecond, calls, "S1.color 1 2 3 4"},
    {"ChangeColorSweepsTheRimWithItsDelay",
     R"(<changecolor><alpha>1</alpha><red>2</red><green>3</green><blue>4</blue><term>30</term>
          <flag>1</flag><num>5</num><num2>2</num2></changecolor>)",
     threeSlots, calls,
     "M1.changeCorner 1 2 3 4 30 1 5 2; C1.changeCorner 1 2 3 4 30 1 5 2; "
     "R1.changeCorner 1 2 3 4 30 1 5 2"},
    {"ChangeColorAlphaAndSetColorAlpha",
     R"(<changecoloralpha><alpha>9</alpha><term>4</term></changecoloralpha>
        <setcoloralpha><alpha>7</alpha><flag>16</flag></setcoloralpha>)",
     withSecond, calls,
     "M1.changeAlpha 9 4; C1.changeAlpha 9 4; R1.changeAlpha 9 4; S1.alpha 7"},
    {"SetImgUvAndChangeImgSize",
     R"(<setimguv><left>1</left><top>2</top><right>3</right><bottom>4</bottom></setimguv>
        <changeimgsize><width>5</width><height>6</height><term>0</term></changeimgsize>)",
     threeSlots, calls,
     "M1.uv 1 2 3 4; C1.uv 1 2 3 4; R1.uv 1 2 3 4; M1.changeSize 5 6 0; C1.changeSize 5 6 0; "
     "R1.changeSize 5 6 0"},
    {"SetDrawStateSetsTheMainOrSecondImage",
     R"(<setdrawstate type="add3"/><setdrawstate type="maskadd"><flag>16</flag></setdrawstate>)",
     withSecond, calls, "M1.state 6; S1.state 2"},
    {"SetDrawLevelClampsToTheLayers",
     R"(<setdrawlevel><num>-3</num></setdrawlevel><setdrawlevel><num>0.9</num></setdrawlevel>
        <setdrawlevel><num>150</num></setdrawlevel><setdrawlevel><num>150</num><flag>16</flag></setdrawlevel>)",
     withSecond,
     [](ImageCommands& t, BulletObject& o) {
         // Levels are cut to an integer and held between 0 and 99: -3 and 0.9 give 0, and 150
         // gives 99 with a line in the log. The last command, with flag 16, moves only S1.
         return t.calls() + " | level " + std::to_string(o.drawLevel_) +
                (t.log().find("setdrawlevel: level 150 drawn at 99") != std::string::npos
                     ? " logged"
                     : "");
     },
     "M1.layer 0; C1.layer 0; R1.layer 0; M1.layer 0; C1.layer 0; R1.layer 0; M1.layer 99; "
     "C1.layer 99; R1.layer 99; S1.layer 99 | level 99 logged"},
    {"SetRenderTargetColorClampsAndHasNoAdd2",
     R"(<setrendertargetcolor type="add2"><alpha>300</alpha><red>-4</red><green>5</green>
          <blue>6</blue><num>2</num></setrendertargetcolor>
        <setrendertargetcolor type="add"><num>3</num></setrendertargetcolor>)",
     nullptr, calls, "targetColor 2 255 0 5 6 kind 1; targetColor 3 0 0 0 0 kind 4"},
    {"SpriteParticlesSetUpAndEmit",
     R"(<setupspriteparticle><flag>3</flag><num>0</num><flag2>50</flag2><flag3>24</flag3>
          <width>8</width><height>6</height><file>spark</file></setupspriteparticle>
        <createspriteparticle><cx>10</cx><cy>20</cy><flag>3</flag><flag2>2</flag2><flag3>90</flag3>
          <term>4</term></createspriteparticle>)",
     nullptr, calls, "setupParticles 3 0 50 24 8x6 spark.dds; emit 3 10,20 2,90 4"},

    // --- text ------------------------------------------------------------------------------
    {"SetStringNumWritesASpaceBeforeEachCharacter",
     R"(<setstringnum><num>0</num></setstringnum><setstringnum><num>-12</num></setstringnum>
        <addstringnum><num>305</num></addstringnum>)",
     threeSlots, calls, "text.set [ 0]; text.set [ - 1 2]; text.add [ 3 0 5]"},
    {"FontSizeZeroIsTwentyFourAndColourPacksRgb",
     R"(<setfontsize><height>0</height></setfontsize><setfontsize><height>12</height></setfontsize>
        <setfontcolor><red>1</red><green>2</green><blue>3</blue></setfontcolor>
        <setstringwait><term>3</term></setstringwait>)",
     threeSlots, calls, "text.font 24 0; text.font 12 0; text.color 66051; text.interval 3"},
    {"TextCommandsWithoutAMainImageDoNothing",
     R"(<setstring><string>abc</string></setstring><clearsurface/>)", nullptr, calls, ""},
    {"StringsAndSurfaces",
     R"(<setstring><string>abc</string></setstring><addstring><string>de</string></addstring>
        <clearsurface/><loadsurface><file>pic</file></loadsurface>)",
     threeSlots, calls, "text.set [abc]; text.add [de]; text.clear; text.load pic.dds"},
};

TEST_P(ImageCommands, LeaveTheExpectedCalls) {
    const ImageCase& c = GetParam();
    run(c);
    // `expected` is a C string, but the left side is a std::string, so the text is compared and
    // not the pointers.
    EXPECT_EQ(c.trace(*this, top()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageCommands, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& c) {
                             // The case name becomes part of the test name, so it must be unique
                             // and made of letters and digits.
                             return std::string(c.param.name);
                         });

// A suite of its own for a test that steps frame by frame. It has no table row behind it, so
// GetParam() must not be called here.
class WaitDrawString : public ImageCommands {};

// The wait holds (2) while text remains, so the command after it waits too;
// a fresh decide press (bit 0 without bit 1) or text already read shows the
// rest, a held key does not.
TEST_F(WaitDrawString, WaitsUntilTheTextIsDrawn) {
    setPatternRuntimeServices(&keys);
    load(R"(<action label="top"><wait>1</wait><waitdrawstring/>
              <setstringwait><term>1</term></setstringwait><wait>-1</wait></action>)");
    step();
    // The images are added between the steps because text commands do nothing without a main
    // image, and the next step reaches the wait.
    threeSlots(*this, top());
    images.text_.remaining_ = 4;
    struct Frame {
        int32_t keyBits;
        int32_t skippable;
        int32_t remaining;
        const char* calls;
    };
    // A held key (3) does nothing, and a fresh press (1) or skippable text shows the rest. Neither
    // ends the wait, since `remaining` stays above 0. Only the last frame, with 0 remaining, lets
    // the wait pass, and the following command then runs within the same step.
    const Frame frames[] = {{0, 0, 4, ""},
                            {3, 0, 4, ""},
                            {1, 0, 4, "text.showAll"},
                            {0, 1, 2, "text.showAll"},
                            {0, 0, 0, "text.interval 1"}};
    for (const Frame& f : frames) {
        images.log.clear();
        // All three inputs are set before the step, which reads them.
        keys.bits = f.keyBits;
        gameInfo->textSkippable_ = f.skippable;
        images.text_.remaining_ = f.remaining;
        step();
        EXPECT_EQ(calls(), f.calls) << f.keyBits << " " << f.skippable << " " << f.remaining;
    }
    gameInfo->textSkippable_ = 0;
}

TEST_F(ImageCommands, PreloadFailureWritesTheFailureLine) {
    // Must be set before the step, which is when the command asks for the texture.
    images.preloadResult = false;
    load(R"(<action label="top"><preloadimg><file>gone</file></preloadimg><wait>-1</wait></action>)");
    step();
    const std::string text = logText();
    EXPECT_NE(text.find("cmd_image.cpp:"), std::string::npos) << text;
    // The line shows the name as it was requested, "gone" with .dds added, and not as the document
    // wrote it.
    EXPECT_NE(text.find("  Arg:gone.dds  FAILED"), std::string::npos) << text;
    EXPECT_NE(text.find("E_FAIL"), std::string::npos) << text;
}

}  // namespace
