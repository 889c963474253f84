// The binding frame: argument and result kinds through the invokers,
// holders and references, objects that go away, and the back log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/script/script_binding.h"
#include "tests/script/script_fixture.h"

using ::testing::HasSubstr;

namespace {

// Checks how values cross between Lua and C++ when scripts call engine functions and methods.
// Small C++ functions store what they receive in the globals below, and the fixture registers them
// under Lua names through the invoker that matches their signature. Tests call them from script
// text, either directly or through attempt(), which turns a Lua error into a string, and then read
// the C++ globals or Lua globals. A derived fixture adds an object manager for the tests on object
// references and on objects the script constructs. The C++ globals outlive each test, so a test
// that counts calls depends on the counter being reset.
int takeIntRuns = 0;
int32_t lastInt = 0;
void takeInt(int32_t v) {
    ++takeIntRuns;
    lastInt = v;
}
float lastFloat = 0.0f;
void takeFloat(float v) { lastFloat = v; }
int32_t isPositive(float v) { return v > 0.0f ? 1 : 0; }
double tenth() { return 0.1; }
std::string lastText;
void takeText(script::ScriptValue v) { lastText = std::string(v.text()); }
// Starts as a non-null marker that is only compared, never dereferenced, so a stored nullptr can
// be told from no call at all.
BulletObject* lastObject = reinterpret_cast<BulletObject*>(1);
void takeObject(BulletObject* o) { lastObject = o; }
void failInside(script::ScriptValue v) {
    std::string built(v.text());  // an object with a destructor on the way out
    built += " failed";
    throw std::runtime_error(built);
}

// Sig is deduced from the function passed in, so the invoker and the pointer always agree on the
// signature. That matters because the cast to void* drops the type, and the invoker has nothing
// else to recover it from.
template <typename Sig>
void define(platform::script::Runtime& runtime, const char* name, Sig* function) {
    runtime.defineFunction(name, script::FunctionInvoker<Sig>::value, reinterpret_cast<void*>(function));
}

class BindingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        define(runtime(), "TakeInt", takeInt);
        define(runtime(), "TakeFloat", takeFloat);
        define(runtime(), "IsPositive", isPositive);
        define(runtime(), "Tenth", tenth);
        define(runtime(), "TakeText", takeText);
        define(runtime(), "TakeObject", takeObject);
        define(runtime(), "FailInside", failInside);
        // The counter is a namespace variable and would otherwise carry its value over from the
        // test before.
        takeIntRuns = 0;
    }
    // Runs the text protected; the error message, or "" when it ran.
    std::string attempt(const std::string& text) {
        // The text becomes the body of a function, so its locals stay inside while ok and message
        // are globals that can be read afterwards. pcall catches errors raised while the text
        // runs; a syntax error stops the whole chunk from compiling before pcall is reached.
        run("ok, message = pcall(function() " + text + " end)");
        return text_of("ok") == "true" ? "" : text_of("message");
    }
    std::string text_of(const std::string& global) { return ScriptTest::text(global); }
};

// Fractions are cut towards zero, so -3.9 gives -3, not -4. Both ends of the 32-bit range are
// accepted and 2147483648, one past the top, is refused, as is NaN (0/0). The string '12' is
// refused too, although Lua's own arithmetic would convert it.
TEST_F(BindingTest, IntArgumentsTruncateAnyNumberAndRefuseTheRest) {
    struct Case {
        const char* argument;
        bool accepted;
        int32_t value;
    } cases[] = {
        {"7", true, 7},           {"3.9", true, 3},        {"-3.9", true, -3},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"0/0", false, 0},       {"'12'", false, 0},
        {"nil", false, 0},        {"true", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Reset for each row, so the count of 1 or 0 below belongs to this call alone.
        takeIntRuns = 0;
        const std::string error = attempt(std::string("TakeInt(") + c.argument + ")");
        if (c.accepted) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(lastInt, c.value);
            EXPECT_EQ(takeIntRuns, 1);
        } else {
            EXPECT_THAT(error, HasSubstr("bad argument #1 to 'TakeInt' (int expected"));
            EXPECT_EQ(takeIntRuns, 0) << "the engine function did not run";
        }
    }
}

// Too few and too many arguments are both refused before the function runs; Lua itself would fill
// in nil or drop the extra.
TEST_F(BindingTest, AWrongArgumentCountIsAnError) {
    EXPECT_THAT(attempt("TakeInt()"), HasSubstr("wrong number of arguments (1 expected, got 0)"));
    EXPECT_THAT(attempt("TakeInt(1, 2)"), HasSubstr("wrong number of arguments"));
    EXPECT_EQ(takeIntRuns, 0);
}

// The literal 0.1 is a double in Lua and is rounded to the nearest float on the way in, hence the
// comparison with 0.1f.
TEST_F(BindingTest, AStringForAFloatIsAnErrorAndFloatsArriveAs32Bits) {
    EXPECT_THAT(attempt("TakeFloat('x')"), HasSubstr("(float expected, got string)"));
    EXPECT_EQ(attempt("TakeFloat(0.1)"), "");
    EXPECT_EQ(lastFloat, 0.1f);
}

// In Lua the number 0 counts as true, so a script must compare the result with 0 or 1; a bare "if
// IsPositive(-2)" would take the branch.
TEST_F(BindingTest, TruthResultsAreOneAndZeroNotBooleans) {
    run("yes = IsPositive(2)\nno = IsPositive(-2)\nsame = (IsPositive(2) == true)");
    EXPECT_EQ(text_of("yes"), "1");
    EXPECT_EQ(text_of("no"), "0");
    EXPECT_EQ(text_of("same"), "false");
}

// The result is narrowed to float and widened again, which gives about 0.10000000149 and so
// differs from Lua's 0.1. Packing and unpacking with format 'f' performs the same rounding and
// produces the equal value.
TEST_F(BindingTest, ADoubleResultArrivesWith32BitPrecision) {
    run("t = Tenth()\nexact = (t == 0.1)\nnarrow = (t == string.unpack('f', string.pack('f', 0.1)))");
    EXPECT_EQ(text_of("exact"), "false");
    EXPECT_EQ(text_of("narrow"), "true");
}

TEST_F(BindingTest, ValueArgumentsPassUnconvertedAndReadAsText) {
    run("TakeText('名前')");
    EXPECT_EQ(lastText, "名前");
    run("TakeText(12)");
    EXPECT_EQ(lastText, "12");
    run("TakeText(1.5)");
    EXPECT_EQ(lastText, "1.5");
}

// Repeating the failure and then running an ordinary statement shows that the runtime remains
// usable after exceptions have passed through an invoker.
TEST_F(BindingTest, AnExceptionThroughAnInvokerBecomesAScriptErrorAndLeaksNothing) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(attempt("FailInside('step')"), HasSubstr("step failed"));
    }
    run("after = 1");
    EXPECT_EQ(number("after"), 1.0);
}

class ObjectBindingTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        bulletObjectManager = &objects_;
    }
    void TearDown() override {
        // Cleared while objects_ still exists, so the global never points at a destroyed manager.
        bulletObjectManager = nullptr;
        BindingTest::TearDown();
    }
    BulletObjectManager objects_;
};

// Nil arrives as nullptr, so an engine function with an object parameter has to expect it. A box
// of another class and a plain table are both refused, and the message names the type received.
TEST_F(ObjectBindingTest, ObjectParametersTakeBoxesOfTheClassOrNil) {
    BulletObject* object = objects_.bulletmgr_->createObject();
    objects_.current_ = object;
    run("TakeObject(GetThis())");
    EXPECT_EQ(lastObject, object);
    run("TakeObject(nil)");
    EXPECT_EQ(lastObject, nullptr);
    EXPECT_THAT(attempt("TakeObject(ResourceObject())"), HasSubstr("(BulletObject expected, got ResourceObject)"));
    EXPECT_THAT(attempt("TakeObject({})"), HasSubstr("(BulletObject expected, got table)"));
    EXPECT_EQ(attempt("TakeObject(BulletObject())"), "") << "a holder of the class";
}

TEST_F(ObjectBindingTest, AMissingObjectIsNilAndAGoneObjectsBoxDoesNothing) {
    objects_.current_ = nullptr;
    run("none = GetThis()\nparent = GetParent()");
    EXPECT_EQ(text_of("none"), "nil");
    EXPECT_EQ(text_of("parent"), "nil");

    BulletObject* object = objects_.bulletmgr_->createObject();
    object->setSpeed(3.0f);
    objects_.current_ = object;
    // kept is a global so that the reference survives into the later run, after the object is
    // deleted. Two GetThis() calls for the same object compare equal.
    run("kept = GetThis()\nsame = (GetThis() == kept)\nspeed = kept:getSpeed()");
    EXPECT_EQ(text_of("same"), "true");
    EXPECT_EQ(number("speed"), 3.0);
    // The order matters: the manager first forgets the current object, then the object leaves its
    // list, and only then is it freed, so no engine pointer to it is left dangling.
    objects_.current_ = nullptr;
    ASSERT_TRUE(objects_.bulletmgr_->detachObject(object));  // leaves its list ...
    delete object;                                             // ... and its block goes back
    // The reference outlives its object: getters answer 0 and the setter does nothing, without
    // raising an error.
    run("gone = kept:getSpeed()\nkept:setSpeed(9)\ncx = kept:getCx()");
    EXPECT_EQ(number("gone"), 0.0);
    EXPECT_EQ(number("cx"), 0.0);
    EXPECT_FALSE(runtime().hasPendingError());
}

TEST_F(ObjectBindingTest, MethodsOnAHolderActOnItsOwnObjectAndOnAReferenceOnTheEngines) {
    BulletObject* object = objects_.bulletmgr_->createObject();
    objects_.current_ = object;
    run(R"(
        local held = BulletObject()
        held:setSpeed(5)
        heldSpeed = held:getSpeed()
        GetThis():setSpeed(2))");
    EXPECT_EQ(number("heldSpeed"), 5.0);
    EXPECT_EQ(object->speed_, 2.0f) << "only the reference reaches the engine's object";
    // held was local to the chunk and is now garbage, so a full collection here deals with it
    // while the object manager is still set.
    manager().collectFull();
}

// Calling with a dot passes the object as an explicit first argument, which lets a script pair a
// method with a foreign class. A base object is refused where the derived class is needed, while
// the reverse is accepted.
TEST_F(ObjectBindingTest, AMethodOnTheWrongClassIsAnError) {
    EXPECT_THAT(attempt("local o = GameObject(); BulletObject.getSpeed(o)"),
                HasSubstr("bad argument #1 to 'getSpeed' (BulletObject expected, got GameObject)"));
    EXPECT_EQ(attempt("local b = BulletObject(); GameObject.getCx(b)"), "") << "a derived class is a GameObject";
}

// The log is cleared first so that the count covers this text alone. The ** splits it into two
// lines, indexed from 0: index 1 is the last, and both 2 and -1 yield an empty string instead of
// an error.
TEST_F(BindingTest, TheBackLogAnswersEmptyPastItsEnd) {
    run(R"(
        ClearBackLog()
        AddBackLogText('first**second')
        count = GetBackLogLineNum()
        last = GetBackLogTextAt(count - 1)
        past = GetBackLogTextAt(count)
        before = GetBackLogTextAt(-1))");
    EXPECT_EQ(number("count"), 2.0);
    EXPECT_EQ(text_of("last"), "second");
    EXPECT_EQ(text_of("past"), "");
    EXPECT_EQ(text_of("before"), "");
}

TEST_F(BindingTest, ColourValuesAreMadeByNameAndSetInOrder) {
    EXPECT_EQ(attempt("local c = Xtal_ColorARGB(); c:set(1, 2, 3, 4)"), "");
    EXPECT_THAT(attempt("local c = Xtal_ColorARGB(); c:set(1, 2, 3)"), HasSubstr("wrong number of arguments"));
}

}  // namespace
