// The checks of the ".m3r" readers: a damaged or lying file is refused with
// a reason before anything reads past its end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/effects/effect_runtime.h"
#include "tests/effects/effect_test_support.h"

namespace {

namespace fx = platform::effects;
using m3r_tool::Bytes;

// Copies the four bytes in host order to an offset with no alignment demand. There is no bounds
// check here, so at + 4 must not exceed bytes.size().
void putU32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// Offset of the first emitter record, which follows the file header and the body header directly.
// The cases below add a field's offset to reach into it, and add sizeof(fx::EmitterDesc) to reach
// past it.
constexpr size_t kFirstEmitter = fx::kHeaderSize + sizeof(fx::EffectBodyHeader);

// One way to spoil a good file. The reason is matched as a substring, so the wording around it in
// the full message can change without breaking the test.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* reason;  // part of the error text
};

TEST(M3rFormat, DamagedEffectFilesAreRefusedWithTheirReason) {
    const Bytes good = effect_test::demoFile("sparks3d.fx");
    std::string error;
    // The undamaged file has to pass first, otherwise a refusal below could have a cause other
    // than the damage. Working on a copy keeps good as it was, whatever relocate writes into its
    // buffer.
    Bytes copy = good;
    ASSERT_TRUE(fx::relocate(copy.data(), copy.size(), error)) << error;
    // The large values aim at checks done in 32 bits: a table base of 0xFFFFFFF0 plus an offset of
    // 0x20 wraps to 0x10, which looks as if it lay inside the file. Texture index 7 is out of
    // range because this effect has one texture.
    const Damage cases[] = {
        {"truncated header", [](Bytes& b) { b.resize(100); }, "shorter than its header"},
        {"truncated body", [](Bytes& b) { b.resize(b.size() - 20); }, "claims more bytes"},
        {"lying extent", [](Bytes& b) { putU32(b, fx::field::kExtent, 1u << 30); },
         "claims more bytes"},
        {"wrong magic", [](Bytes& b) { b[0] = 'x'; }, "not an m3r file"},
        {"model file", [](Bytes& b) { putU32(b, fx::field::kKind, 2); }, "not the kind"},
        {"huge count", [](Bytes& b) { putU32(b, fx::field::kTextureCount, 0xFFFFFFFFu); },
         "texture list lies outside"},
        {"table past the end",
         [](Bytes& b) { putU32(b, fx::field::kChildTable, static_cast<uint32_t>(b.size())); },
         "child list lies outside"},
        {"table base wraps",
         [](Bytes& b) { putU32(b, fx::field::kTableBase, 0xFFFFFFF0u); }, "list lies outside"},
        {"name past the end",
         [](Bytes& b) { putU32(b, fx::field::kNameBase, static_cast<uint32_t>(b.size() - 1)); },
         "name runs outside"},
        {"unterminated name",
         [](Bytes& b) {
             // Writes 'x', 0 over the last two bytes, which read as a nonzero 16-bit character.
             // The last name then has no terminator before the end of the file.
             b[b.size() - 2] = 'x';
             b[b.size() - 1] = 0;
         },
         "name runs outside"},
        {"emitter count beyond the file",
         [](Bytes& b) { putU32(b, fx::kHeaderSize + 8, 31); }, "emitters lie outside"},
        {"texture index out of range", [](Bytes& b) { putU32(b, kFirstEmitter + 4, 7); },
         "do not hold"},
        {"child index out of range",
         [](Bytes& b) { putU32(b, kFirstEmitter + sizeof(fx::EmitterDesc) + 12, 3); },
         "do not hold"},
        {"capacity zero", [](Bytes& b) { putU32(b, kFirstEmitter + 16, 0); }, "capacity"},
        {"life not a number",
         [](Bytes& b) {
             // A NaN makes both < and > false, so a range check that refuses on those comparisons
             // alone would let it through. This case holds the check to a form that also rejects
             // NaN.
             const float nan = std::nanf("");
             std::memcpy(&b[kFirstEmitter + offsetof(fx::EmitterDesc, lifeMin)], &nan, 4);
         },
         "out of range"},
    };
    for (const Damage& c : cases) {
        // Starts from the good bytes again, so damages do not add up from case to case.
        Bytes bytes = good;
        c.apply(bytes);
        // Cleared so that the text searched below must come from this call and not from the case
        // before.
        error.clear();
        EXPECT_FALSE(fx::relocate(bytes.data(), bytes.size(), error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The names are read through a view that was opened but not relocated, and relocated() must still
// be false afterwards.
TEST(M3rFormat, HeaderNamesAndCountsReadBackAsCompiled) {
    const Bytes bytes = effect_test::demoFile("sparks3d.fx");
    fx::HeaderView view;
    std::string error;
    ASSERT_TRUE(view.open(bytes.data(), bytes.size(), fx::FileKind::Effect, error)) << error;
    EXPECT_EQ(view.count(fx::NameList::Textures), 1u);
    EXPECT_EQ(view.name(fx::NameList::Textures, 0), L"spark");
    EXPECT_EQ(view.name(fx::NameList::Models, 0), L"shard");
    EXPECT_EQ(view.count(fx::NameList::Textures2), 0u);
    EXPECT_EQ(view.name(fx::NameList::Children, 0), L"hit_burst");
    EXPECT_FALSE(view.relocated());
    const Bytes model = effect_test::demoFile("shard.mdl");
    EXPECT_TRUE(fx::initializeModel(const_cast<uint8_t*>(model.data()), model.size(), error))
        << error;
    Bytes shortModel = model;
    // The buffer keeps its full size; raising this one 32-bit value to 3000 must be enough to make
    // the model fail to load.
    putU32(shortModel, fx::kHeaderSize + 4, 3000);
    EXPECT_FALSE(fx::initializeModel(shortModel.data(), shortModel.size(), error));
}

TEST(M3rFormat, CompilerReportsTheLineOfABadSetting) {
    const char* sources[][2] = {
        {"emitter\n  speed 1\n", "line 2"},
        {"rate 3\n", "line 1: 'rate' outside an emitter"},
        {"emitter\n  blend mix\n", "line 2: bad values for 'blend' (expected add or alpha)"},
        {"emitter\n  blend mul\n", "line 2: bad values for 'blend' (expected add or alpha)"},
        {"emitter\n  billboard yes\n", "line 2: bad values for 'billboard' (expected no value)"},
        {"emitter\n  texture a b\n", "line 2: bad values for 'texture' (expected one texture name)"},
        {"emitter\n  wobble 1\n", "line 2: unknown setting 'wobble'"},
        {"# nothing\n", "no emitter"},
        {"emitter\n  life 5 2\n", "does not hold"},
    };
    for (const auto& [source, expected] : sources) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(m3r_tool::compileEffect(source, out, error)) << source;
        EXPECT_NE(error.find(expected), std::string::npos) << source << " -> " << error;
    }
}

}  // namespace
