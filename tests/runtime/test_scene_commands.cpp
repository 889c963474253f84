// Scene and mesh commands run through the stage runner against a recording
// scene target: each case gives a document whose commands run on the top
// object's second step, and the calls they made.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Src/runtime/scene_commands.h"
#include "shared/string_conv.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Joins the numbers with single spaces and no trailing one, so {1, 2, 3} becomes "1 2 3"; an empty
// list gives an empty string.
std::string nums(std::initializer_list<double> values) {
    std::string out;
    for (const double v : values) {
        if (!out.empty()) {
            out += ' ';
        }
        // The floats handed to the scene arrive here widened to double, so expected texts such as
        // "0.6" depend on num dropping the digits that the widening adds.
        out += num(v);
    }
    return out;
}

// A mesh of a slot: visibility and vanishing land in the shared log.
class RecordingMesh final : public ObjectMesh {
public:
    // The log is held by reference, not copied, so it must outlive the mesh.
    RecordingMesh(std::string tag, std::vector<std::string>& log) : tag_(std::move(tag)), log_(log) {}
    int setVisible(int visible) override {
        log_.push_back(tag_ + ".visible " + std::to_string(visible));
        return visible;
    }
    // Logs the call whatever the value; the value itself shows up only through isVanished.
    uint8_t setVanish(uint8_t vanish) override {
        log_.push_back(tag_ + ".vanish");
        vanished_ = vanish;
        return vanish;
    }
    uint8_t isVanished() const override { return vanished_; }
    // Placement is left out of the log, and projectToScreen leaves its two output arguments as the
    // caller set them.
    void placeAtScreen(float, float, float) override {}
    void projectToScreen(float&, float&) const override {}
    // Only linking to an object is logged, with the slot number: 0 for the first mesh, 1 for the
    // shadow copy. A null owner passes silently, so detaching a mesh adds nothing to the expected
    // text.
    void setOwner(GameObject* owner, int32_t slot, uint8_t) override {
        if (owner != nullptr) {
            log_.push_back(tag_ + ".owner " + std::to_string(slot));
        }
    }
    const std::string& tag() const { return tag_; }

private:
    std::string tag_;
    // The same vector the scene writes to, which keeps mesh and scene calls in one sequence. Cases
    // rely on that order, for example "m3.clearColor 3; A.vanish; B.vanish; m3.owner 0".
    std::vector<std::string>& log_;
    uint8_t vanished_ = 0;
};

// Two values are tested and the rest fall through to "up", so a further CameraVector value would
// be logged as "up" too.
const char* vectorName(CameraVector v) {
    return v == CameraVector::Eye ? "eye" : v == CameraVector::LookAt ? "lookat" : "up";
}

// Turns each command's call into one line of text: the call's name, then its arguments in the
// order of the interface. Nothing is computed or clamped here, so a rounded, clamped or defaulted
// number in the log was produced by the command code before the call.
class RecordingScene final : public SceneCommandTarget {
public:
    // Registers itself as the target of the scene commands, and the destructor resets the target
    // to null instead of restoring an earlier one. Two of these alive at once would therefore
    // disturb each other.
    RecordingScene() { setSceneCommandTarget(this); }
    ~RecordingScene() override { setSceneCommandTarget(nullptr); }

    void setCamera(CameraVector v, float x, float y, float z) override {
        add(std::string("set ") + vectorName(v) + " " + nums({x, y, z}));
    }
    void changeCamera(CameraVector v, int32_t f, float x, float y, float z) override {
        // The frame count comes first here but last in changeCameraSpeed, following the parameter
        // lists: "change lookat 30 4 0 0" has term 30, "changeSpeed eye 0 0 -1 0" has term 0. The
        // double(f) is needed because a braced list does not accept a narrowing int to double
        // conversion.
        add(std::string("change ") + vectorName(v) + " " + nums({double(f), x, y, z}));
    }
    void setCameraSpeed(CameraVector v, float x, float y, float z) override {
        add(std::string("speed ") + vectorName(v) + " " + nums({x, y, z}));
    }
    void changeCameraSpeed(CameraVector v, float x, float y, float z, int32_t f) override {
        add(std::string("changeSpeed ") + vectorName(v) + " " + nums({x, y, z, double(f)}));
    }
    void setPlainShadowPoint(float x, float y, float z) override {
        add("plainShadow " + nums({x, y, z}));
    }
    void setFog(uint32_t colour, float start, float end) override {
        // The colour is one packed value in hex with alpha on top. Red 300, green 2 and blue 3
        // arrive as ff2c0203, since 300 & 255 is 44, or 2c, and the document's alpha 7 is replaced
        // by ff.
        add("fog " + hex(colour) + " " + nums({start, end}));
    }
    void changeFog(uint32_t colour, float start, float end, int32_t f) override {
        add("changeFog " + hex(colour) + " " + nums({start, end, double(f)}));
    }
    void setDirectionalLight(float a, float r, float g, float b, float x, float y,
                             float z) override {
        add("directional " + nums({a, r, g, b, x, y, z}));
    }
    void changeDirectionalLight(float a, float r, float g, float b, float x, float y, float z,
                                int32_t f) override {
        add("changeDirectional " + nums({a, r, g, b, x, y, z, double(f)}));
    }
    void setPointLight(float a, float r, float g, float b, float x, float y, float z,
                       float range) override {
        add("point " + nums({a, r, g, b, x, y, z, range}));
    }
    // A light that is neither directional nor point ends up here, as does one without a type. The
    // last number is the command's flag: type "spot" with red 8 and flag 1 logs "ambient 0 8 0 0
    // 1".
    void setAmbientLight(float a, float r, float g, float b, int32_t second) override {
        add("ambient " + nums({a, r, g, b, double(second)}));
    }
    // Changing a light of type "point" also arrives here: red 6, term 20 and flag 1 give
    // "changeAmbient 20 0 6 0 0 1", with the term first.
    void changeAmbientLight(int32_t f, float a, float r, float g, float b,
                            int32_t second) override {
        add("changeAmbient " + nums({double(f), a, r, g, b, double(second)}));
    }
    // The vector is already normalised when it gets here: 3, 4, 0 has length 5 and is logged as
    // 0.6 0.8 0. A zero vector stays 0 0 0.
    void setBumpVector(float x, float y, float z) override { add("bump " + nums({x, y, z})); }
    void changeBumpVector(float x, float y, float z, int32_t f) override {
        add("changeBump " + nums({x, y, z, double(f)}));
    }
    void setBackgroundColor(int32_t r, int32_t g, int32_t b) override {
        add("bg " + nums({double(r), double(g), double(b)}));
    }
    // The name arrives as the document wrote it, unlike mesh files, which come with ".x" added,
    // and textures, which come with ".dds".
    void loadShader(const std::string& file) override { add("shader " + file); }

    ObjectMesh* createMesh(const std::string& file, const MeshSetup& s) override {
        // Plays the model that cannot be loaded. It returns before anything is logged or numbered,
        // so a case using it sees only what the commands do afterwards. The document writes
        // "missing"; the extension has been added by then.
        if (file == "missing.x") {
            return nullptr;
        }
        return make("create " + file, s);
    }
    ObjectMesh* createShapeMesh(float w, float h, const MeshSetup& s) override {
        return make("shape " + nums({w, h}), s);
    }
    void preloadMesh(const std::string& file, WNameId name) override {
        add("preload " + file + " " + toNarrowString(name.text()));
    }
    void setAllMeshAcceleration(float x, float y, float z) override {
        add("accelAll " + nums({x, y, z}));
    }
    void setAllMeshVelocity(float x, float y, float z) override {
        add("velocityAll " + nums({x, y, z}));
    }
    // Speed and direction share one call, and a value other than Speed is logged as a direction.
    void setMeshValue(ObjectMesh& m, MeshValue which, float v) override {
        add(tag(m) + (which == MeshValue::Speed ? ".speed " : ".direction ") + num(v));
    }
    void changeMeshValue(ObjectMesh& m, MeshValue which, float v, int32_t f) override {
        add(tag(m) + (which == MeshValue::Speed ? ".changeSpeed " : ".changeDirection ") +
            nums({v, double(f)}));
    }
    // The kind is the number written directly in the command's text and the material is its num
    // child; a child left out is logged as 0. So 2 with num 1, alpha 255 and red 10 gives "color 2
    // 1 255 10 0 0".
    void setMeshColor(ObjectMesh& m, int32_t kind, int32_t material, int32_t a, int32_t r,
                      int32_t g, int32_t b) override {
        add(tag(m) + ".color " + nums({double(kind), double(material), double(a), double(r),
                                       double(g), double(b)}));
    }
    void changeMeshColor(ObjectMesh& m, int32_t kind, int32_t material, int32_t a, int32_t r,
                         int32_t g, int32_t b, int32_t f) override {
        add(tag(m) + ".changeColor " + nums({double(kind), double(material), double(a),
                                             double(r), double(g), double(b), double(f)}));
    }
    void clearMeshColor(ObjectMesh& m, int32_t kind) override {
        add(tag(m) + ".clearColor " + std::to_string(kind));
    }
    void setMeshTexture(ObjectMesh& m, int32_t material, int32_t stage,
                        const std::string& file) override {
        add(tag(m) + ".texture " + nums({double(material), double(stage)}) + " " + file);
    }
    void setMeshDrawState(ObjectMesh& m, int32_t preset) override {
        add(tag(m) + ".drawState " + std::to_string(preset));
    }
    // Reached when the object has a shadow copy, and then for that second mesh alone; otherwise
    // the point goes to setPlainShadowPoint.
    void setMeshShadowPoint(ObjectMesh& m, float x, float y, float z) override {
        add(tag(m) + ".shadowPoint " + nums({x, y, z}));
    }

    // The scene owns the mesh and hands out a plain pointer that is good for as long as the scene
    // lives. Used both by the create calls and by the prepare functions, which pick their own
    // tags.
    RecordingMesh* mesh(const std::string& tag) { return &meshes_.emplace_back(tag, log); }
    std::vector<std::string> log;

private:
    // Prints without prefix or leading zeros, so 16 is logged as "10" and must be written that way
    // in the expected text.
    static std::string hex(uint32_t v) {
        std::ostringstream out;
        out << std::hex << v;
        return out.str();
    }
    // The cast is unchecked: a mesh passed to the scene must have come from mesh(), or the tag
    // read here is undefined behaviour.
    static std::string tag(ObjectMesh& m) { return static_cast<RecordingMesh&>(m).tag(); }
    void add(const std::string& call) { log.push_back(call); }
    RecordingMesh* make(const std::string& call, const MeshSetup& s) {
        // The number counts the meshes already held, including those a prepare function made.
        // After twoMeshes has added A and B, the first created mesh is therefore m3, not m1.
        RecordingMesh* m = mesh("m" + std::to_string(meshes_.size() + 1));
        // Flags are logged only if the command asked for them, so "no flags set" and "flags 0"
        // stay distinct. Flag 48 (hex 30) gives the mesh 10 and its shadow copy 20; flag 32 (hex
        // 20) gives the mesh none and the copy 20.
        std::string flags = s.setFlags ? " flags " + hex(s.effectFlags) : "";
        add(call + " -> " + m->tag() + " [" + toNarrowString(s.name.text()) + "] at " +
            nums({s.position[0], s.position[1], s.position[2]}) + " v " +
            nums({s.velocity[0], s.velocity[1], s.velocity[2]}) + " max " +
            nums({s.maximum[0], s.maximum[1], s.maximum[2]}) + " min " +
            nums({s.minimum[0], s.minimum[1], s.minimum[2]}) + " rot " +
            nums({s.rotation[0], s.rotation[1], s.rotation[2]}) + " spin " +
            nums({s.rotationSpeed[0], s.rotationSpeed[1], s.rotationSpeed[2]}) + flags);
        return m;
    }
    // A deque, because adding at its end leaves existing elements in place. The objects and the
    // commands keep pointers to these meshes, which a growing vector would invalidate.
    std::deque<RecordingMesh> meshes_;
};

// Declared ahead because the two types need each other: SceneCase::prepare takes the fixture by
// reference, and the fixture is parameterised by SceneCase.
class SceneCommands;

struct SceneCase {
    // Becomes part of the test's name, so it must be unique in the table and use only characters
    // that GoogleTest accepts there.
    const char* name;
    const char* commands;
    // Runs before the commands (on the first step); may give the object meshes.
    std::function<void(SceneCommands&, BulletObject&)> prepare;
    // The logged calls of the second step joined by "; ", or an empty string where the commands
    // must do nothing.
    const char* expected;
};
// GoogleTest finds this by argument lookup and shows the case's name in its messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class SceneCommands : public StageTest, public ::testing::WithParamInterface<SceneCase> {
public:
    // The leading wait of 1 holds the commands back until the second step, which leaves room after
    // the first step to equip the top object. The closing wait of -1 never ends, so the program is
    // still waiting when the log is read.
    std::string run(const SceneCase& c) {
        load(std::string(R"(<action label="top"><wait>1</wait>)") + c.commands +
             "<wait>-1</wait></action>");
        step();
        // Must follow the first step, since it works on the running top object. A null prepare
        // leaves the object without meshes from the case.
        if (c.prepare) {
            c.prepare(*this, top());
        }
        // Drops what the first step and the prepare function logged, such as owner links of the
        // meshes just given, so that only the commands' own calls are compared.
        scene.log.clear();
        step();
        std::string out;
        for (const std::string& call : scene.log) {
            if (!out.empty()) {
                out += "; ";
            }
            out += call;
        }
        return out;
    }
    // Constructed with the fixture, so it is registered as the target before run loads a document.
    // It is public because the prepare functions take their meshes from it.
    RecordingScene scene;
};

// The object holds a mesh and its shadow copy.
void twoMeshes(SceneCommands& t, BulletObject& o) {
    o.setMeshes(t.scene.mesh("A"), t.scene.mesh("B"));
}
// With the second slot null the object counts as having no shadow copy, which sends a plain shadow
// point to the scene instead of to a mesh.
void oneMesh(SceneCommands& t, BulletObject& o) { o.setMeshes(t.scene.mesh("A"), nullptr); }

// In each row the commands are placed inside the top action, so they share one step and their
// calls appear in document order. Numeric children that are left out reach the target as 0, as in
// "change lookat 30 4 0 0", where only x and the term were given. To add a row, count the meshes
// made by its prepare function first, because they shift the numbers of the created ones.
const SceneCase kSceneCases[] = {
    // --- camera -----------------------------------------------------------------
    {"CameraVectorsSetAndChange",
     R"(<seteye><worldx>1</worldx><worldy>2</worldy><worldz>3</worldz></seteye>
        <changelookat><worldx>4</worldx><term>30</term></changelookat>
        <setupvecspeed><worldy>0.5</worldy></setupvecspeed>
        <changeeyespeed><worldz>-1</worldz><term>0</term></changeeyespeed>)",
     nullptr,
     "set eye 1 2 3; change lookat 30 4 0 0; speed up 0 0.5 0; changeSpeed eye 0 0 -1 0"},
    {"PlainShadowPointWithoutAShadowCopyMovesTheCamerasPoint",
     R"(<plainshadowpoint><worldx>1</worldx><worldy>-20</worldy></plainshadowpoint>)", oneMesh,
     "plainShadow 1 -20 0"},
    {"PlainShadowPointWithAShadowCopyMovesOnlyThatMesh",
     R"(<plainshadowpoint><worldx>1</worldx><worldy>-20</worldy></plainshadowpoint>)", twoMeshes,
     "B.shadowPoint 1 -20 0"},
    // --- fog, lights, bump, background ------------------------------------------------
    {"FogTakesTheLowByteOfEachChannelAndIsOpaque",
     R"(<setfog><red>300</red><green>2</green><blue>3</blue><alpha>7</alpha>
          <worldminz>10</worldminz><worldmaxz>500</worldmaxz></setfog>
        <changefog><blue>255</blue><worldmaxz>80</worldmaxz><term>60</term></changefog>)",
     nullptr, "fog ff2c0203 10 500; changeFog ff0000ff 0 80 60"},
    {"LightTypesAndTheAmbientFallback",
     R"(<setlight type="directional"><alpha>1</alpha><red>2</red><green>3</green><blue>4</blue>
          <x>0</x><y>-1</y><z>0</z></setlight>
        <setlight type="point"><red>9</red><x>5</x><radius>40</radius></setlight>
        <setlight type="spot"><red>8</red><flag>1</flag></setlight>
        <setlight><green>7</green></setlight>)",
     nullptr,
     "directional 1 2 3 4 0 -1 0; point 0 9 0 0 5 0 0 40; ambient 0 8 0 0 1; ambient 0 0 7 0 0"},
    {"ChangeLightOfAPointChangesTheAmbientColour",
     R"(<changelight type="directional"><red>5</red><y>1</y><term>10</term></changelight>
        <changelight type="point"><red>6</red><term>20</term><flag>1</flag></changelight>)",
     nullptr, "changeDirectional 0 5 0 0 0 1 0 10; changeAmbient 20 0 6 0 0 1"},
    {"BumpVectorsAreUnitLength",
     R"(<setbumpvector><worldx>3</worldx><worldy>4</worldy></setbumpvector>
        <changebumpvector><worldz>-2</worldz><term>5</term></changebumpvector>
        <setbumpvector></setbumpvector>)",
     nullptr, "bump 0.6 0.8 0; changeBump 0 0 -1 5; bump 0 0 0"},
    {"BackgroundChannelsAreClamped",
     R"(<setbgcolor><red>-5</red><green>999</green><blue>128</blue></setbgcolor>)", nullptr,
     "bg 0 255 128"},
    // --- meshes ---------------------------------------------------------------------
    {"MeshReadsItsPlacementAndNoFogReplacesTransparent",
     R"(<mesh label="rock"><file>rock</file><flag>80</flag>
          <worldx>1</worldx><worldy>2</worldy><worldz>3</worldz><worldvx>4</worldvx>
          <worldmaxx>5</worldmaxx><worldminz>-6</worldminz><rotatey>90</rotatey>
          <rotatevx>7</rotatevx></mesh>)",
     nullptr,
     "create rock.x -> m1 [rock] at 1 2 3 v 4 0 0 max 5 0 0 min 0 0 -6 rot 0 90 0 "
     "spin 7 0 0 flags 40"},
    {"MeshWithAShadowCopyAndWithoutFlags",
     R"(<mesh label="r"><file>rock</file><flag>48</flag></mesh>
        <mesh><file>tree</file></mesh>)",
     nullptr,
     "create rock.x -> m1 [r] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 spin 0 0 0 "
     "flags 10; create rock.x -> m2 [r_shadow] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 "
     "spin 0 0 0 flags 20; create tree.x -> m3 [] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 "
     "rot 0 0 0 spin 0 0 0"},
    {"ObjMeshReplacesBothSlotsAndLinksTheNewMeshes",
     R"(<objmesh><file>rock</file><flag>32</flag></objmesh>)", twoMeshes,
     "create rock.x -> m3 [] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 spin 0 0 0; "
     "create rock.x -> m4 [_shadow] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 spin 0 0 0 "
     "flags 20; A.vanish; B.vanish; m3.owner 0; m4.owner 1"},
    {"ObjMeshWithoutAShadowCopyEmptiesTheSecondSlot",
     R"(<objmesh><file>rock</file></objmesh><setinvisible><num>2</num></setinvisible>)",
     twoMeshes,
     "create rock.x -> m3 [] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 spin 0 0 0; "
     "A.vanish; B.vanish; m3.owner 0; m3.visible 0"},
    {"AMissingModelLeavesTheSlots",
     R"(<objmesh><file>missing</file><flag>32</flag></objmesh>
        <setinvisible><num>0</num></setinvisible>)",
     twoMeshes, "A.visible 1; B.visible 1"},
    {"ObjShapeMeshIsFlatWithoutShadowAndFlag2Matte",
     R"(<objshapemesh><width>8</width><height>4</height><flag>32</flag><flag2>1</flag2>
        </objshapemesh>)",
     twoMeshes,
     "shape 8 4 -> m3 [] at 0 0 0 v 0 0 0 max 0 0 0 min 0 0 0 rot 0 0 0 spin 0 0 0; "
     "m3.clearColor 2; m3.clearColor 3; A.vanish; B.vanish; m3.owner 0"},
    {"PreloadAndAllMeshMotion",
     R"(<preloadmesh label="boss"><file>boss</file></preloadmesh>
        <setmeshaccel><worldvx>1</worldvx></setmeshaccel>
        <setmeshvelocity><worldvz>-2</worldvz></setmeshvelocity>)",
     nullptr, "preload boss.x boss; accelAll 1 0 0; velocityAll 0 0 -2"},
    {"TheObjectsFirstMeshTakesMotionColourTextureAndState",
     R"(<setmeshspeed><speed>2</speed></setmeshspeed>
        <changemeshspeed><speed>4</speed><term>0</term></changemeshspeed>
        <setmeshdirection><direction>90</direction></setmeshdirection>
        <changemeshdirection><direction>180</direction><term>30</term></changemeshdirection>
        <setmeshcolor>2<num>1</num><alpha>255</alpha><red>10</red></setmeshcolor>
        <setmeshcolor><green>20</green></setmeshcolor>
        <changemeshcolor>3<blue>30</blue><term>15</term></changemeshcolor>
        <setmeshtexture><num>1</num><stage>2</stage><file>sky</file></setmeshtexture>
        <setmeshdrawstate><num>9</num></setmeshdrawstate>)",
     twoMeshes,
     "A.speed 2; A.changeSpeed 4 0; A.direction 90; A.changeDirection 180 30; "
     "A.color 2 1 255 10 0 0; A.color 0 0 0 0 20 0; A.changeColor 3 0 0 0 0 30 15; "
     "A.texture 1 2 sky.dds; A.drawState 9"},
    {"WithoutAMeshTheObjectsMeshCommandsDoNothing",
     R"(<setmeshspeed><speed>2</speed></setmeshspeed><setmeshdrawstate><num>4</num></setmeshdrawstate>
        <setmeshcolor><red>1</red></setmeshcolor><setinvisible><num>1</num></setinvisible>)",
     nullptr, ""},
    {"SetShaderNamesTheEffectAsWritten",
     R"(<setshader><file>Water.fx</file></setshader>)", nullptr, "shader Water.fx"},
};

// Compares the whole joined text, so a missing, extra or reordered call fails the case just as a
// wrong number does.
TEST_P(SceneCommands, Calls) { EXPECT_EQ(run(GetParam()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, SceneCommands, ::testing::ValuesIn(kSceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& c) {
                             // Names the test after its row instead of its index, so a single case
                             // can be picked with a filter and keeps its name when rows are added
                             // above it.
                             return std::string(c.param.name);
                         });

}  // namespace
