// The script boundary: an engine-to-Lua call with two numbers in and one out
// (the damage formulas; goal at most 150 ns), a Lua-to-engine call with two
// floats, a method on a reference, a hook call through a handle, and a
// CharacterInfo digit getter through a reference to a character record (the
// menus draw numbers with it; goal at most 150 ns per call), local variables
// by name, a standard library call through its read-only view, and the
// string library's pattern functions on ordinary patterns.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/script/script_binding.h"
#include "Src/progress/rpg_state.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/xtal_manager.h"

namespace {

float sink = 0.0f;
void takeTwo(float a, float b) { sink += a * b; }

// A started manager with the engine's functions and a current object.
struct Scripts {
    Scripts() {
        xtalManager = &manager;
        manager.initialize();
        script::registerScriptFunctions();
        manager.runtime().defineFunction("TakeTwo", script::FunctionInvoker<void(float, float)>::value,
                                         reinterpret_cast<void*>(&takeTwo));
        bulletObjectManager = &objects;
        objects.current_ = objects.bulletmgr_->createObject();
        manager.loadText("bench", R"(
            function Add(a, b) return a + b end
            function CallEngine(n) for i = 1, n do TakeTwo(i, 0.5) end end
            function CallMethod(n) local o = GetThis() for i = 1, n do o:setSpeed(i) end end
            function Hook() return 0 end)");
    }
    ~Scripts() {
        bulletObjectManager = nullptr;
        xtalManager = nullptr;
    }
    XtalManager manager;
    BulletObjectManager objects;
};

void BM_EngineToLuaTwoNumbersInOneOut(benchmark::State& state) {
    Scripts scripts;
    ScriptHook* formula = scripts.manager.formula(NameId::intern("Add"));
    const ScriptArg args[] = {int32_t{3}, 4.5};
    int total = 0;
    for (auto _ : state) {
        total += formula->callWith(args);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_EngineToLuaTwoNumbersInOneOut);

// Per iteration: 100 calls from Lua into the engine.
void BM_LuaToEngineTwoFloats(benchmark::State& state) {
    Scripts scripts;
    std::unique_ptr<XtalFunction> loop(scripts.manager.createGlobalFunction("CallEngine"));
    const ScriptArg args[] = {int32_t{100}};
    for (auto _ : state) {
        loop->callWith(args);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LuaToEngineTwoFloats);

void BM_MethodOnAReference(benchmark::State& state) {
    Scripts scripts;
    std::unique_ptr<XtalFunction> loop(scripts.manager.createGlobalFunction("CallMethod"));
    const ScriptArg args[] = {int32_t{100}};
    for (auto _ : state) {
        loop->callWith(args);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_MethodOnAReference);

void BM_HookCall(benchmark::State& state) {
    Scripts scripts;
    std::unique_ptr<XtalFunction> hook(scripts.manager.createGlobalFunction("Hook"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(hook->call());
    }
}
BENCHMARK(BM_HookCall);

// Per iteration: 100 calls of getHP_NumFig on a reference to party
// character 1.
void BM_CharacterDigitThroughAReference(benchmark::State& state) {
    Scripts scripts;
    RPGCharacterInfoManager characters;
    rpgCharacterInfoManager = &characters;
    script::registerScriptClasses();
    characters.party(1)->hpBase_ = 9999;
    characters.party(1)->hp_ = 4321;
    scripts.manager.loadText("digits", R"(
        function Digits(n)
          local c = GetCharacterInfoManager():getCharacterInfo(1, 1)
          local sum = 0
          for i = 1, n do sum = sum + c:getHP_NumFig(i % 4) end
          return sum
        end)");
    std::unique_ptr<XtalFunction> loop(scripts.manager.createGlobalFunction("Digits"));
    const ScriptArg args[] = {int32_t{100}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop->callWith(args));
    }
    state.SetItemsProcessed(state.iterations() * 100);
    rpgCharacterInfoManager = nullptr;
}
BENCHMARK(BM_CharacterDigitThroughAReference);

// Per iteration: 100 SetLocalVar and 100 GetLocalVar calls by name on the
// current object (every call interns its name).
void BM_LocalVarByName(benchmark::State& state) {
    Scripts scripts;
    scripts.manager.loadText("locals", R"(
        function Locals(n)
          local sum = 0
          for i = 1, n do SetLocalVar('index', i) sum = sum + GetLocalVar('index') end
          return sum
        end)");
    std::unique_ptr<XtalFunction> loop(scripts.manager.createGlobalFunction("Locals"));
    const ScriptArg args[] = {int32_t{100}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop->callWith(args));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LocalVarByName);

// Per iteration: 100 runs of `body`, a standard library call; the pattern
// functions (the scripts' own matcher) on ordinary patterns and a
// 160-character line.
void patternLoop(benchmark::State& state, const char* body) {
    Scripts scripts;
    scripts.manager.loadText("patterns", std::string(R"(
        local line = ("score 1234.56 by player_one, stage 3; "):rep(4)
        function Patterns(n)
          local sum = 0
          for i = 1, n do )") + body + R"( end
          return sum
        end)");
    std::unique_ptr<XtalFunction> loop(scripts.manager.createGlobalFunction("Patterns"));
    const ScriptArg args[] = {int32_t{100}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop->callWith(args));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// Through the standard library's read-only views: the global lookup of
// math falls back to the library namespace, then math.floor reads through
// the view.
void BM_StandardLibraryCall(benchmark::State& state) {
    patternLoop(state, "sum = sum + math.floor(i * 0.5)");
}
BENCHMARK(BM_StandardLibraryCall);

// Iteration of a library table through its view (the scripts' next sees
// through it), and a metered string function on the line.
void BM_StandardLibraryPairs(benchmark::State& state) {
    patternLoop(state, "for k in pairs(math) do sum = sum + 1 end");
}
BENCHMARK(BM_StandardLibraryPairs);

void BM_StandardLibraryUpper(benchmark::State& state) {
    patternLoop(state, "sum = sum + #line:upper()");
}
BENCHMARK(BM_StandardLibraryUpper);

void BM_PatternFindPlain(benchmark::State& state) {
    patternLoop(state, "sum = sum + line:find('stage 3; score', 1, true)");
}
BENCHMARK(BM_PatternFindPlain);

void BM_PatternMatchCaptures(benchmark::State& state) {
    patternLoop(state, "local a, b = line:match('(%d+)%.(%d+)') sum = sum + #a + #b");
}
BENCHMARK(BM_PatternMatchCaptures);

void BM_PatternFindClassRun(benchmark::State& state) {
    patternLoop(state, "sum = sum + line:find('%a+_%a+')");
}
BENCHMARK(BM_PatternFindClassRun);

void BM_PatternGsubSpaces(benchmark::State& state) {
    patternLoop(state, "local t, c = line:gsub('%s+', ' ') sum = sum + c");
}
BENCHMARK(BM_PatternGsubSpaces);

void BM_PatternGmatchWords(benchmark::State& state) {
    patternLoop(state, "for w in line:gmatch('%a+') do sum = sum + #w end");
}
BENCHMARK(BM_PatternGmatchWords);

}  // namespace
