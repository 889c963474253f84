/*
 * Runs a bullet object's script hooks and runtimes through fakes and checks which of them are
 * called, in what order and with what result. The number given to a fake is what it returns, so an
 * expected value tells whose result came back. Flag 0x100 turns execRuntime from the main runtime
 * to the revenge one and holds back the damage runtime. The objects delete the hooks and runtimes
 * assigned to them, so the tests create these with new and do not delete them. The call log is
 * shared, so it has to be cleared before a pass is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Src/objects/bullet_object_manager.h"
#include "tests/objects/object_fakes.h"

namespace {

using object_fakes::callLog;
using object_fakes::FakeHook;
using object_fakes::FakeRuntime;

TEST(Hooks, RevengeWithNeitherHookNorRuntimeVanishesUnlessDelayed) {
    BulletObject o;
    o.flags_ = 0x100;
    o.vanishDelay_ = 2;
    EXPECT_EQ(o.execRuntime(), 1);
    EXPECT_EQ(o.isVanished(), 0);
    // Each moveStep takes one off the delay, 2 to 1 to 0, and the next execRuntime then vanishes
    // the object.
    o.moveStep();
    o.moveStep();
    EXPECT_EQ(o.vanishDelay_, 0);
    EXPECT_EQ(o.execRuntime(), 1);
    EXPECT_NE(o.isVanished(), 0);
}

TEST(Hooks, RevengeWithOnlyAHookStaysAlive) {
    BulletObject o;
    o.flags_ = 0x100;
    o.cold().revengeFunc_ = new FakeHook("revenge", 5);
    EXPECT_EQ(o.execRuntime(), 0);
    EXPECT_EQ(o.isVanished(), 0);
    EXPECT_EQ(o.execHooks(), 5);
}

TEST(Hooks, RevengeRunsTheRevengeRuntimeInsteadOfTheMain) {
    BulletObject o;
    auto* main = new FakeRuntime("main");
    auto* revenge = new FakeRuntime("revenge", 3);
    o.runtime_ = main;
    o.revengeRuntime_ = revenge;
    EXPECT_EQ(o.execRuntime(), 0);
    o.flags_ = 0x100;
    EXPECT_EQ(o.execRuntime(), 3);
    EXPECT_EQ(main->execs, 1);
    EXPECT_EQ(revenge->execs, 1);
    o.runMainInRevenge_ = 1;
    o.commandTimer_ = 2;
    // Both runtimes run in this call, and the result is the main's 0, not the revenge runtime's 3.
    EXPECT_EQ(o.execRuntime(), 0);
    EXPECT_EQ(main->execs, 2);
    EXPECT_EQ(revenge->execs, 2);
    EXPECT_EQ(o.commandTimer_, 1);
}

TEST(Hooks, SubFunctionsRunWhenEnabled) {
    BulletObject o;
    auto* exec = new FakeHook("exec", 4);
    auto* enabled = new FakeHook("sub1");
    auto* disabled = new FakeHook("sub2");
    o.cold().execFunc_ = exec;
    o.addSubFunction(enabled);
    o.addSubFunction(disabled);
    o.addSubFunction(nullptr);
    // The index counts from 0 in the order of adding, so 1 names the second function.
    o.setSubFunctionEnable(1, 0);
    EXPECT_EQ(o.execHooks(), 4);
    EXPECT_EQ(enabled->calls, 1);
    EXPECT_EQ(disabled->calls, 0);
    o.flags_ = object_flags::kStunned;
    EXPECT_EQ(o.execHooks(), 1);  // no stun hook
    EXPECT_EQ(exec->calls, 1);
}

TEST(Hooks, DamageRuntimeRunsOnlyWhenActiveAndNotInRevenge) {
    BulletObject o;
    auto* damage = new FakeRuntime("damage", 9);
    o.damageRuntime_ = damage;
    EXPECT_EQ(o.execRuntime3(), 1);
    o.damageRuntimeActive_ = 1;
    EXPECT_EQ(o.execRuntime3(), 9);
    // Being active is not the same as running: this answer comes from the runtime itself.
    EXPECT_FALSE(o.isDamageRuntimeRunning());
    damage->running = true;
    EXPECT_TRUE(o.isDamageRuntimeRunning());
    o.restartDamageRuntime();
    EXPECT_EQ(damage->restarts, 1);
    o.flags_ = 0x100;
    EXPECT_EQ(o.execRuntime3(), 1);
}

class CountingHost : public ObjectHost {
public:
    ScriptHook* createFunction(const ScriptValueRef&, NameId name) override {
        ++created;
        return new FakeHook(name.text());
    }
    int created = 0;
};

TEST(Hooks, ClickStateCreatesTheFunctionOncePerChange) {
    CountingHost host;
    setObjectHost(&host);
    BulletObject o;
    o.setClickableSelectedFunction("onSelect", nullptr);
    EXPECT_EQ(o.clickState_, kClickable);
    o.pendingClickState_ = kClickSelected;
    o.setClickState();
    // The second call finds the state already current and asks the host for nothing.
    o.setClickState();
    EXPECT_EQ(host.created, 1);
    ScriptHook* selected = o.coldView().clickFunc_;
    o.pendingClickState_ = kClickable;
    o.setClickState();
    EXPECT_EQ(o.coldView().clickFunc_, selected);
    EXPECT_EQ(o.clickState_, kClickable);
    // The host is a local, so the global pointer has to let go of it before the test ends.
    setObjectHost(nullptr);
}

TEST(Hooks, ObjectDeletesWhatItOwns) {
    // The counters run on across tests, so the checks compare differences.
    const int hooksBefore = FakeHook::destroyed();
    const int runtimesBefore = FakeRuntime::destroyed();
    {
        BulletObject o;
        o.cold().execFunc_ = new FakeHook("a");
        o.cold().keyFunc_ = new FakeHook("b");
        o.addSubFunction(new FakeHook("c"));
        o.runtime_ = new FakeRuntime("r");
        o.damageRuntime_ = new FakeRuntime("d");
        o.reset();  // retires the runtimes, deletes the sub-function
        EXPECT_EQ(o.runtime_, nullptr);
        EXPECT_EQ(FakeHook::destroyed(), hooksBefore + 1);
    }
    // The sub-function went at the reset; the other two hooks last until the destructor, which
    // makes 3.
    EXPECT_EQ(FakeHook::destroyed(), hooksBefore + 3);
    EXPECT_EQ(FakeRuntime::destroyed(), runtimesBefore + 2);
}

TEST(Hooks, FullPassRunsTheStepsInOrder) {
    BulletObjectManager manager;
    BulletObject* o = manager.enemymgr_->createObject();
    o->cold().execFunc_ = new FakeHook("exec");
    o->cold().clickFunc_ = new FakeHook("click");
    o->clickState_ = kClickable;
    o->runtime_ = new FakeRuntime("main");
    o->cold().dotFunc_ = new FakeHook("dot");
    o->dotHit_ = 1;
    o->cold().damageFunc_ = new FakeHook("damage");
    o->damagePending_ = 1;
    o->cold().presentFunc_ = new FakeHook("present");
    o->damageRuntime_ = new FakeRuntime("damageRuntime");
    // Without this the damage runtime is skipped and its entry would be missing from the log.
    o->damageRuntimeActive_ = 1;
    o->presentRuntime_ = new FakeRuntime("presentRuntime");
    callLog().clear();
    manager.enemymgr_->execObjects();
    const std::vector<std::string> expected = {"exec",    "click",         "main",
                                               "dot",     "damage",        "present",
                                               "damageRuntime", "presentRuntime"};
    EXPECT_EQ(callLog(), expected);
    // Emptied again so that the count covers the second pass alone.
    callLog().clear();
    manager.enemymgr_->execObjectsPlain();  // without the damage-over-time hook
    EXPECT_EQ(std::count(callLog().begin(), callLog().end(), "dot"), 0);
}

}  // namespace
