/*
 * Replaces the hooks, runtimes, images, effects, meshes and characters that an object drives with
 * versions that record what is done to them. Hooks and runtimes write their labels into one shared
 * log, so their order relative to each other can be checked. State that a real counterpart would
 * work out itself is a plain public field here, which the test sets. The destruction counters and
 * the log are static and outlast the fakes, so a test should clear them or compare differences.
 */
#pragma once
// Recording stand-ins for what the object model calls above itself.

#include <string>
#include <vector>

#include "Src/objects/bullet_object.h"

namespace object_fakes {

// Shared call log, so that tests can check the order of calls.
inline std::vector<std::string>& callLog() {
    // A static inside an inline function is one object for the whole program, so test files that
    // include this header share the same log. Entries stay until someone clears them.
    static std::vector<std::string> log;
    return log;
}

class FakeHook : public ScriptHook {
public:
    explicit FakeHook(std::string name, int result = 1) : label(std::move(name)), result(result) {}
    // Counted in a static because the hook itself is gone by the time a test asks whether it was
    // deleted.
    ~FakeHook() override { ++destroyed(); }
    int call() override {
        ++calls;
        callLog().push_back(label);
        return result;
    }
    void rebind() override { ++rebinds; }
    // Returned by reference so that a test can set the count back to 0.
    static int& destroyed() {
        static int n = 0;
        return n;
    }
    std::string label;
    int result;
    int calls = 0;
    int rebinds = 0;
};

// setFinished just records its flag; it changes neither running nor spent, which the test sets
// itself. The default result of 7 differs from the hook's 1, so the two can be told apart when
// passed on.
class FakeRuntime : public ObjectRuntime {
public:
    explicit FakeRuntime(std::string name, int result = 7) : label(std::move(name)), result(result) {}
    ~FakeRuntime() override { ++destroyed(); }
    int setFinished(int flag) override {
        finished = flag;
        return flag;
    }
    int exec() override {
        ++execs;
        callLog().push_back(label);
        return result;
    }
    void restartAtRoot() override { ++restarts; }
    bool isRunning() const override { return running; }
    void setLocalVar(NameId, double) override {}
    bool isSpent() const override { return spent; }
    static int& destroyed() {
        static int n = 0;
        return n;
    }
    std::string label;
    int result;
    int execs = 0;
    int restarts = 0;
    int finished = 0;
    bool running = false;
    bool spent = false;
};

// Setters store their value without side effects, and the size comes from w and h as the test set
// them. The layer starts at -1, so a change to layer 0 can be seen.
class FakeImage : public ObjectImage {
public:
    int setVisible(int v) override {
        visible = v;
        return v;
    }
    uint8_t setVanish(uint8_t v) override {
        vanish = v;
        return v;
    }
    void setLayer(int level) override { layer = level; }
    void setScreenX(float v) override { x = v; }
    void setScreenY(float v) override { y = v; }
    // Reports false on each call and leaves w and h alone.
    bool stepSize() override { return false; }
    float width() const override { return w; }
    float height() const override { return h; }
    void setAngle(float a) override { angleValue = a; }
    float angle() const override { return angleValue; }
    void setGeometry(int32_t mode) override { geometry = mode; }
    void updateColor() override { ++colorUpdates; }
    int visible = 1;
    uint8_t vanish = 0;
    int layer = -1;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f, angleValue = 0.0f;
    int32_t geometry = 0;
    int colorUpdates = 0;
};

// Updates are counted but do not finish the effect; it stays unfinished until setFinished is
// called or the test sets the field.
class FakeEffect : public ObjectEffect {
public:
    void setFinished() override { finished = true; }
    bool isFinished() const override { return finished; }
    void update() override { ++updates; }
    void setLayer(int level) override { layer = level; }
    bool finished = false;
    int updates = 0;
    int layer = -1;
};

// Records the timed velocity changes it is asked for.
class RecordingMesh : public ObjectMesh {
public:
    // The defaulted comparison is exact on the floats, so expected values must be computed the
    // same way or be exactly representable.
    struct Change {
        float vx, vy, vz;
        int32_t frames;
        bool operator==(const Change&) const = default;
    };
    int setVisible(int v) override { return v; }
    uint8_t setVanish(uint8_t v) override { return v; }
    uint8_t isVanished() const override { return 0; }
    void placeAtScreen(float, float, float) override {}
    void projectToScreen(float&, float&) const override {}
    void changeVelocity(float vx, float vy, float vz, int32_t frames) override {
        changes.push_back({vx, vy, vz, frames});
    }
    std::vector<Change> changes;
};

// The maximum is the sum of three parts, for example 200 + 0 + 100 = 300. setHitPoints stores what
// it gets without a limit, so a cap seen in a test was applied by the object.
class FakeCharacter : public CharacterRecord {
public:
    int32_t hitPoints() const override { return hp; }
    void setHitPoints(int32_t v) override { hp = v; }
    int32_t maxHitPoints() const override { return maxBase + maxAccessory + maxBuff; }
    int32_t damageOverTime() const override { return dot; }
    int32_t hp = 100, maxBase = 100, maxAccessory = 0, maxBuff = 0, dot = 0;
};

}  // namespace object_fakes
