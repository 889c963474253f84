#include "Src/script/xtal_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "Src/core/archive_manager.h"
#include "Src/core/asset_requester.h"
#include "Src/core/fatal.h"
#include "Src/core/resource_object.h"
#include "Src/script/script_functions.h"
#include "platform/os/stop_signals.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

using platform::script::CallArg;
using platform::script::Runtime;
using platform::script::ScriptRef;

XtalManager* xtalManager = nullptr;
std::string lastScriptErrorText;

const char* const kBuiltinSnippet =
    "MouseMoveObject_Button_ii = {exec = function(self, arg) end}; "
    "function MouseMoveObject_Button(arg) MouseMoveObject_Button_ii:exec(arg) end";

namespace {

constexpr const char* kMissing = " が見つかりません";
constexpr const char* kCompileFailed = "のコンパイルに失敗しました";

void forgetBox(const ResourceObject* object) {
    if (Runtime* runtime = Runtime::live()) {
        runtime->forgetObject(object);
    }
}

std::string packName() {
    std::string version = systemInfo != nullptr ? systemInfo->getScriptVersion() : std::string();
    if (version.empty()) {
        version = "ver1.00";
    }
    return "xtal\\" + version;
}

// A receiver kept by the object model (the click functions).
class HeldValue final : public ScriptValue {
public:
    explicit HeldValue(ScriptRef value) : value_(std::move(value)) {}
    const ScriptRef& value() const { return value_; }

private:
    ScriptRef value_;
};

}  // namespace

// ---------------------------------------------------------------------------
// XtalFunction

XtalFunction::~XtalFunction() = default;  // the refs release themselves

namespace {

// A script error to standard output and the log; a stop ("script stopped:
// ...") to standard error too, where an author running the game from a
// terminal sees it.
void writeScriptError(const std::string& error, bool stopped) {
    std::cout << error << std::endl;
    writeDebugLine(error);
    if (stopped) {
        std::cerr << error << std::endl;
    }
}

// Takes the pending script error and writes it unless it repeats the last
// one. A stop of a call nested in another stays pending: the engine call
// it ends reports it, once. 1 when an error was pending.
int reportPending(Runtime* runtime, bool stopped) {
    if (runtime == nullptr || !runtime->hasPendingError()) {
        return 0;
    }
    if (stopped && runtime->calling()) {
        return 1;
    }
    const std::optional<std::string> error = runtime->takePendingError();
    if (*error != lastScriptErrorText) {
        lastScriptErrorText = *error;
        writeScriptError(*error, stopped);
    }
    return 1;
}

}  // namespace

int XtalFunction::reportError(bool stopped) { return reportPending(Runtime::live(), stopped); }

void XtalFunction::disableIfStopped(const platform::script::CallResult& result) {
    // A script stopped by a limit would only run into it again, every frame:
    // the handle calls nothing more until it is rebound.
    if (result.stopped) {
        function_.reset();
    }
}

int XtalFunction::call() {
    Runtime* runtime = Runtime::live();
    // A null or false function_ is skipped by the call itself (no error).
    if (runtime == nullptr || function_.empty()) {
        return 0;
    }
    ++callDepth_;
    const AssetRequester requester(AssetRequester::Kind::ScriptFunction, functionName_);
    const platform::script::CallResult result = runtime->call(function_, {});
    --callDepth_;
    disableIfStopped(result);
    if (result.ok && result.truthy && result.isNumber && static_cast<int64_t>(result.number) != 0) {
        rebindRequested_ = 1;
    }
    return reportError(result.stopped);
}

void XtalFunction::rebind() {
    if (rebindRequested_ == 0 || xtalManager == nullptr || !xtalManager->initialized()) {
        return;
    }
    Runtime& runtime = xtalManager->runtime();
    const ScriptRef factory = xtalManager->lookUp(functionName_);
    const CallArg receiver[] = {CallArg::value(receiver_)};
    runtime.call(factory, receiver, &function_);
}

int XtalFunction::callWith(std::span<const ScriptArg> args) {
    Runtime* runtime = Runtime::live();
    if (runtime == nullptr || function_.empty()) {
        return 0;
    }
    constexpr size_t kMaxArgs = 8;
    CallArg converted[kMaxArgs];
    const size_t count = std::min(args.size(), kMaxArgs);
    for (size_t i = 0; i < count; ++i) {
        converted[i] = std::holds_alternative<int32_t>(args[i]) ? CallArg::integer(std::get<int32_t>(args[i]))
                                                                : CallArg::number(std::get<double>(args[i]));
    }
    ++callDepth_;
    const AssetRequester requester(AssetRequester::Kind::ScriptFunction, functionName_);
    const platform::script::CallResult result =
        runtime->call(function_, std::span<const CallArg>(converted, count));
    --callDepth_;
    disableIfStopped(result);
    int value = 0;
    if (result.ok && result.isNumber) {
        const double v = result.number;
        value = !(v == v) ? 0
                : v >= 2147483647.0 ? INT32_MAX
                : v <= -2147483648.0 ? INT32_MIN
                                     : static_cast<int>(v);
    }
    if (reportError(result.stopped) != 0) {
        return 0;
    }
    return value;
}

// ---------------------------------------------------------------------------
// XtalManager

XtalManager::XtalManager() = default;

XtalManager::~XtalManager() {
    if (scriptHookProvider() == this) {
        setScriptHookProvider(nullptr);
    }
    formulas_.clear();
    releasedHooks_.clear();
    codeCache_.clear();
    if (runtime_ != nullptr) {
        scriptObjectGone = nullptr;
    }
    runtime_.reset();
}

void XtalManager::initialize() {
    runtime_ = std::make_unique<Runtime>();
    // A stop request ends running scripts and keeps further calls from
    // running, so that the frame ends and the close follows.
    runtime_->setTerminationFlag(&platform::os::stopRequested());
    runtime_->setWarningSink([](const std::string& text) { writeDebugLine(text); });
    scriptObjectGone = forgetBox;
    script::fileScriptClasses();
    setScriptHookProvider(this);
    std::string error;
    ScriptRef code = runtime_->compile(kBuiltinSnippet, "system", error);
    runCode(code);
    codeCache_[NameId::intern("system")] = std::move(code);
}

void XtalManager::runCode(const ScriptRef& code) {
    const platform::script::CallResult result = runtime_->call(code, {});
    // A top-level error belongs to the load that raised it: it is written
    // now, so that a broken script is seen at once, and taken, so that it
    // cannot surface later as the error of an unrelated hook or damage
    // formula (which would then give 0).
    if (runtime_->hasPendingError() && !(result.stopped && runtime_->calling())) {
        writeScriptError(*runtime_->takePendingError(), result.stopped);
    }
}

void XtalManager::load(const std::string& name) {
    if (runtime_ == nullptr) {
        return;
    }
    const AssetRequester requester(AssetRequester::Kind::Script, name);
    const NameId key = NameId::intern(name);
    auto cached = codeCache_.find(key);
    if (cached != codeCache_.end()) {
        const ScriptRef code = cached->second;  // the run may clear the cache
        runCode(code);
        formulasStale_ = true;
        return;
    }
    ++packReads_;
    // A missing script is named as the author wrote it, not by its entry.
    if (!archiveEntryExists(packName(), name + "o")) {
        fatalError(name + kMissing);
    }
    const std::vector<uint8_t> bytes = loadArchiveEntryUnscrambled(packName(), name + "o");
    compileAndRun(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void XtalManager::loadText(const std::string& name, std::string_view text) {
    if (runtime_ != nullptr) {
        const AssetRequester requester(AssetRequester::Kind::Script, name);
        compileAndRun(name, text);
    }
}

void XtalManager::compileAndRun(const std::string& name, std::string_view text) {
    std::string error;
    ScriptRef code = runtime_->compile(text, name, error);
    if (code.empty()) {
        // The reason with its line ("mine.lua:11: ')' expected near 'nil'")
        // in the log and on standard error, where authors see it.
        writeDebugProblem(name + " " + kCompileFailed + " " + error);
        std::cout << name << " " << kCompileFailed << std::endl;
        return;
    }
    runCode(code);
    codeCache_[NameId::intern(name)] = std::move(code);
    formulasStale_ = true;
}

void XtalManager::clear() {
    codeCache_.clear();
    formulasStale_ = true;
}

ScriptRef XtalManager::lookUp(const std::string& name) {
    ScriptRef found = runtime_->global(name);
    if (!found.empty() || missingPastCap_ || reportedMissing_.contains(name)) {
        return found;
    }
    if (reportedMissing_.size() < kReportedMissingCap) {
        reportedMissing_.insert(name);
        std::cout << name << kMissing << std::endl;
        writeDebugLine(name + kMissing);
    } else {
        missingPastCap_ = true;
        const std::string notice =
            "missing script functions past " + std::to_string(kReportedMissingCap) + " names are not reported";
        std::cout << notice << std::endl;
        writeDebugLine(notice);
    }
    return found;
}

XtalFunction* XtalManager::newFunction() { return new XtalFunction(); }

XtalFunction* XtalManager::createFunction(const ScriptRef& receiver, const std::string& name) {
    XtalFunction* handle = newFunction();
    handle->functionName_ = name;
    handle->receiver_ = receiver;
    if (runtime_ != nullptr) {
        const AssetRequester requester(AssetRequester::Kind::ScriptFunction, handle->functionName_);
        const ScriptRef factory = lookUp(name);
        const CallArg args[] = {CallArg::value(receiver)};
        // The factory's error is the making's: written now, or a document
        // whose only script call this is would never show it.
        reportPending(runtime_.get(), runtime_->call(factory, args, &handle->function_).stopped);
    }
    return handle;
}

XtalFunction* XtalManager::createCallFunction(const std::string& name) {
    XtalFunction* handle = newFunction();
    handle->functionName_ = name;
    if (runtime_ == nullptr) {
        return handle;
    }
    const auto printPending = [this] {
        if (std::optional<std::string> error = runtime_->takePendingError()) {
            std::cerr << *error << std::endl;
            lastScriptErrorText = *error;
            std::cout << *error << std::endl;
        }
    };
    const ScriptRef factory = lookUp(name);
    printPending();
    // A stop is the engine call's that this one is nested in: it reports it
    // once (a recursion through CallFunction once printed it at every level).
    if (!runtime_->call(factory, {}, &handle->function_).stopped) {
        printPending();
    }
    return handle;
}

XtalFunction* XtalManager::createGlobalFunction(const std::string& name) {
    XtalFunction* handle = newFunction();
    handle->functionName_ = name;
    if (runtime_ != nullptr) {
        handle->function_ = lookUp(name);
    }
    return handle;
}

void XtalManager::runFunction(const std::string& name) {
    if (runtime_ != nullptr) {
        const AssetRequester requester(AssetRequester::Kind::ScriptFunction, name);
        // Its error is written now: left pending it showed only if a later
        // hook ran.
        reportPending(runtime_.get(), runtime_->call(lookUp(name), {}).stopped);
    }
}

void XtalManager::releaseHook(ScriptHook* hook) {
    auto* handle = dynamic_cast<XtalFunction*>(hook);
    if (handle != nullptr && handle->running() && xtalManager != nullptr) {
        xtalManager->releasedHooks_.emplace_back(handle);
        return;
    }
    delete hook;
}

void XtalManager::collectLight() {
    releasedHooks_.clear();
    if (runtime_ != nullptr) {
        runtime_->collectLight();
    }
}

void XtalManager::collectFull() {
    releasedHooks_.clear();
    if (runtime_ != nullptr) {
        runtime_->collectFull();
    }
}

void XtalManager::seedRandom(uint64_t seed) {
    if (runtime_ != nullptr) {
        runtime_->seedRandom(seed);
    }
}

ScriptValueRef holdScriptValue(ScriptRef value) { return std::make_shared<HeldValue>(std::move(value)); }

ScriptHook* XtalManager::createFunction(const ScriptValueRef& receiver, NameId name) {
    const auto* held = dynamic_cast<const HeldValue*>(receiver.get());
    return createFunction(held != nullptr ? held->value() : ScriptRef(), std::string(name.text()));
}

ScriptHook* XtalManager::createGlobalFunction(NameId name) {
    return createGlobalFunction(std::string(name.text()));
}

ScriptHook* XtalManager::formula(NameId name) {
    if (formulasStale_ && runtime_ != nullptr) {
        // Re-resolved in place: a formula may be running (a script can load
        // scripts), so its handle must stay.
        formulasStale_ = false;
        for (auto& [key, handle] : formulas_) {
            handle->function_ = lookUp(handle->functionName_);
        }
    }
    for (auto& [key, handle] : formulas_) {
        if (key == name) {
            return handle.get();
        }
    }
    if (runtime_ == nullptr) {
        return nullptr;
    }
    formulas_.emplace_back(name, std::unique_ptr<XtalFunction>(createGlobalFunction(std::string(name.text()))));
    return formulas_.back().second.get();
}

void XtalManager::runFunction(NameId name) { runFunction(std::string(name.text())); }
