// vellis_fx over the shipped effects and over broken fixtures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Runs the tool as a separate process on files named by path. GoogleTest builds a new fixture for
// each test, so each starts with an empty scratch folder.
class FxToolTest : public ::testing::Test {
protected:
    // Runs the tool on the files; returns its exit code, output in `out_`.
    int run(const std::vector<std::string>& files) {
        // VELLIS_FX is a string literal that the build supplies, joined here with its neighbours.
        // The single quotes keep paths with spaces whole, but a path must not contain a single
        // quote itself.
        std::string command = "env SDL_VIDEODRIVER=offscreen '" VELLIS_FX "'";
        for (const std::string& f : files) {
            command += " '" + f + "'";
        }
        const std::string outFile = scratch_.file("out");
        const std::string rcFile = scratch_.file("rc");
        // The last shell command is the echo, so system() returns the echo's status and not the
        // tool's: a failing tool still gives 0 here, and its own exit code is read from the "rc"
        // file. A nonzero status means that the shell or the writing of that file failed.
        if (std::system((command + " >'" + outFile + "' 2>&1; echo $? > '" + rcFile + "'")
                            .c_str()) != 0) {
            return -1;
        }
        std::ifstream out(outFile);
        // Replaces the output of the run before, so a test has to check `out_` before it calls
        // run() again.
        out_.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
        std::ifstream rc(rcFile);
        int code = -1;
        rc >> code;
        return code;
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = scratch_.file(name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool opens the file.
        std::ofstream(path) << text;
        return path;
    }

    test_support::TempDir scratch_;
    std::string out_;
};

TEST_F(FxToolTest, EveryShippedEffectParsesAndCompiles) {
    // The names are spelled out so that an effect missing from the folder is still handed to the
    // tool; a listing of the folder alone would not notice the gap.
    const std::vector<std::string> names = {
        "ExtractBrightness.fxo", "GauseFilter2.fxo",  "NoFilter.fxo",
        "AddTextures.fxo",       "AddTextures2.fxo",  "MultipleTextures.fxo",
        "ExplodeBlur.fxo",       "PressureBlur.fxo",  "CreateShadowMap.fxo",
        "DrawShadowMap.fxo"};
    std::vector<std::string> files;
    for (const std::string& n : names) {
        files.push_back(MAROVIN_SOURCE_DIR "/content/effect/" + n);
    }
    // Whatever else the folder holds is checked too.
    for (const auto& entry : std::filesystem::directory_iterator(MAROVIN_SOURCE_DIR "/content/effect")) {
        const std::string path = entry.path().string();
        // Comparing plain strings works because the iterator builds its paths from the same folder
        // text as the loop above. Without this check the named files would be passed twice.
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }
    ASSERT_EQ(run(files), 0) << out_;
    EXPECT_NE(out_.find("GauseFilter2.fxo\n  technique RenderScene: P0 P1\n"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  param float[8] g_weight\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  param texture g_MeshTexture\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  param float g_TV\n  reach 0.25\n"), std::string::npos) << out_;
}

// A declared reach is the shaders' `vellis_Reach`, a float whatever way it
// is written; a shader of a file that declares none cannot read it.
TEST_F(FxToolTest, TheDeclaredReachIsAConstantOfEveryShader) {
    // Both shaders use the constant in float arithmetic. In GLSL a bare "1" is an int, which not
    // every version converts by itself, so the "1" case fails if the reach is pasted in as
    // written.
    const std::string shaders =
        "vertex V\nvoid main() { gl_Position = vellisFromScreen(aPosition) * vellis_Reach; }\nend\n"
        "fragment F\nvoid main() { float r = vellis_Reach / 2.0; vellis_Color = vec4(r); }\nend\n"
        "technique T\npass P V F\n";
    for (const char* reach : {"1", "0.125", "2e-3", "3E1"}) {
        SCOPED_TRACE(reach);
        EXPECT_EQ(run({write("reach.fxo", std::string("reach ") + reach + "\n" + shaders)}), 0) << out_;
    }
    // With no reach line the name is undeclared in the shaders, and the compiler's message has to
    // mention it.
    EXPECT_EQ(run({write("none.fxo", shaders)}), 1) << out_;
    EXPECT_NE(out_.find("vellis_Reach"), std::string::npos) << out_;
}

TEST_F(FxToolTest, BrokenFilesFailWithTheirReason) {
    // A complete valid effect. Cases put their faulty statement in front of it, so that statement
    // is the sole cause of the failure and the expected line number is easy to count.
    const std::string good =
        "vertex V\nvoid main() { gl_Position = vellisFromScreen(aPosition); }\nend\n"
        "fragment F\nvoid main() { vellis_Color = vec4(1.0); }\nend\n"
        "technique T\npass P V F\n";
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"glsl",
         "param float g_a\nvertex V\nvoid main() {\n  gl_Position = vec4(g_b);\n}\nend\n"
         "fragment F\nvoid main() { vellis_Color = vec4(1.0); }\nend\ntechnique T\npass P V F\n",
         "vertex V: 0:4"},
        {"statement", "paramx float a\n" + good, "line 1: unknown statement 'paramx'"},
        {"shader", "technique T\npass P V F\n", "line 2: no vertex shader 'V'"},
        {"sampler", "param float a\nsampler s texture a\n" + good,
         "line 2: 'a' is no texture parameter"},
        {"unclosed", "vertex V\nvoid main() {}\n", "line 3: shader 'V' has no end"},
        {"empty", "# nothing\n", "no technique"},
        {"reach zero", "reach 0\n" + good, "line 1: reach <distance above 0"},
        {"reach not a number", "reach nan\n" + good, "line 1: reach <distance above 0"},
        {"reach of two values", "reach 0.1 0.2\n" + good, "line 1: reach <distance above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(std::string(c.name) + ".fxo", c.text);
        EXPECT_EQ(run({path}), 1) << out_;
        EXPECT_NE(out_.find(c.reason), std::string::npos) << out_;
    }
    // A usable file after a broken one is still listed.
    EXPECT_EQ(run({write("bad.fxo", "x\n"), write("good.fxo", good)}), 1);
    // The exit code of 1 comes from bad.fxo. As good.fxo declares no parameter and no reach, its
    // technique line directly follows its name.
    EXPECT_NE(out_.find("good.fxo\n  technique T: P\n"), std::string::npos) << out_;
}

}  // namespace
