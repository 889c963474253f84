#pragma once
// The script manager and its function handles.
//
// XtalManager owns the script runtime: it loads the scripts from the pack
// "xtal\<version>" (entry: the script's name followed by "o", a UTF-8 Lua
// text chunk), runs their top levels, and makes handles to script functions,
// which it always looks up in the global namespace. Loading a name runs its
// top level every time; the text is read from the pack once until clear().
//
// XtalFunction is such a handle. Whoever asks for a handle owns it. A handle
// never stops the game: a script error during its call is reported (once
// for repeats of the same text) and the call returns 1. A call the runtime
// stopped (a runaway script: see the runtime's limits) also empties the
// handle, which then calls nothing until rebind() fills it again.
//
// Messages (standard output and the debug log): "<name> が見つかりません"
// for a missing function (once per name), "<name> のコンパイルに失敗しました"
// for a script that does not compile.
//
// Main thread only. One manager, `xtalManager`, from start-up to shutdown.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/objects/object_services.h"
#include "platform/script/script_runtime.h"

class XtalFunction final : public ScriptHook {
    // Script objects made in play (a hit's burst) take a handle each: the
    // blocks come from and go back to the XtalFunction pool.
    VELLIS_POOLED_CLASS(XtalFunction)

public:
    ~XtalFunction() override;

    // Calls function_ without arguments (see the file comment); 0 when it
    // holds nothing callable, 1 when the call ended in a script error.
    int call() override;
    // After a call whose result was a non-zero number, looks functionName_
    // up again and replaces function_ by what the factory returns for
    // receiver_.
    void rebind() override;
    // Calls function_ with the arguments; the first result truncated to an
    // int, 0 for anything but a number.
    int callWith(std::span<const ScriptArg> args) override;

    // True while call() or callWith() of this handle is on the stack.
    bool running() const { return callDepth_ != 0; }

    platform::script::ScriptRef function_;
    platform::script::ScriptRef receiver_;
    int32_t rebindRequested_ = 0;
    std::string functionName_;

private:
    int reportError(bool stopped);
    void disableIfStopped(const platform::script::CallResult& result);

    int32_t callDepth_ = 0;
};

VELLIS_POOL_TRAITS(XtalFunction, "XtalFunctionAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)

// The text of the last script error a handle printed.
extern std::string lastScriptErrorText;

class XtalManager : public ScriptHookProvider {
public:
    XtalManager();
    ~XtalManager() override;

    // Starts the runtime and runs the built-in snippet (cached as "system").
    void initialize();
    // Loads a script by name: reads it unless cached, runs its top level.
    // An error of the top level is written at once and cleared: nothing of
    // it stays pending for the next handle call.
    void load(const std::string& name);
    // Runs a script given as text under that name, cached as a loaded one
    // (for tools that read the scripts themselves).
    void loadText(const std::string& name, std::string_view text);
    // Forgets the cached scripts (their definitions stay).
    void clear();

    XtalFunction* newFunction();
    // A handle whose function is what the named global function returns
    // when called with receiver (nil for an empty ref).
    XtalFunction* createFunction(const platform::script::ScriptRef& receiver, const std::string& name);
    // A handle whose function is what the named global function returns
    // when called without arguments; pending errors are printed.
    XtalFunction* createCallFunction(const std::string& name);
    // A handle to the named global function itself.
    XtalFunction* createGlobalFunction(const std::string& name);
    // Calls the named global function once without arguments.
    void runFunction(const std::string& name);

    // Deletes a hook handle that its owner let go. A handle whose call is on
    // the stack (a hook that replaced itself) is kept until the next
    // collection point instead.
    static void releaseHook(ScriptHook* hook);

    // The collection points: once per logic step (light) and at the scene
    // switch (full); holders freed by scripts are destroyed only here, and
    // so are the handles releaseHook kept.
    void collectLight();
    void collectFull();
    // Restarts the scripts' math.random (every scene switch).
    void seedRandom(uint64_t seed);

    platform::script::Runtime& runtime() { return *runtime_; }
    bool initialized() const { return runtime_ != nullptr; }
    // How often the pack was read (tests).
    uint64_t packReads() const { return packReads_; }

    // ---- ScriptHookProvider ------------------------------------------------
    ScriptHook* createFunction(const ScriptValueRef& receiver, NameId name) override;
    ScriptHook* createGlobalFunction(NameId name) override;
    ScriptHook* formula(NameId name) override;
    void loadScript(const std::string& name) override { load(name); }
    void runFunction(NameId name) override;
    void dropHook(ScriptHook* hook) override { releaseHook(hook); }

    // The global function of that name (empty when missing; the missing
    // name is reported once, the first kReportedMissingCap names only, so a
    // script asking for ever new names grows neither the set nor the log).
    platform::script::ScriptRef lookUp(const std::string& name);
    static constexpr size_t kReportedMissingCap = 1000;

private:
    void runCode(const platform::script::ScriptRef& code);
    void compileAndRun(const std::string& name, std::string_view text);

    std::unique_ptr<platform::script::Runtime> runtime_;
    std::unordered_map<NameId, platform::script::ScriptRef> codeCache_;
    std::unordered_set<std::string> reportedMissing_;
    bool missingPastCap_ = false;  // the notice of names past the cap was given
    // The damage formulas, resolved once per name until the scripts change.
    std::vector<std::pair<NameId, std::unique_ptr<XtalFunction>>> formulas_;
    bool formulasStale_ = false;
    uint64_t packReads_ = 0;
    // Handles let go while running (releaseHook); deleted at collection.
    std::vector<std::unique_ptr<ScriptHook>> releasedHooks_;
};

extern XtalManager* xtalManager;

// A script value kept by the object model (the receivers of the click and
// cancel functions): createFunction(ScriptValueRef, NameId) hands it back.
ScriptValueRef holdScriptValue(platform::script::ScriptRef value);

// The script source of the built-in snippet: a do-nothing mouse handler
// that scripts may replace.
extern const char* const kBuiltinSnippet;
