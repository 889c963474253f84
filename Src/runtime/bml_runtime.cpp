#include "Src/runtime/bml_runtime.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/core/fatal.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/runtime_host.h"
#include "platform/os/stop_signals.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

ExBulletML_Runtime* ExBulletML_Runtime::executing_ = nullptr;

namespace {

using C = BulletMLCommand;

// Stands in for a parameter block when the pool could not give one: reads
// as no values, is never written and never given back.
ParamBlock emptyBlock{};

// Runtimes replaced while executing; deleted by endRuntimeFrame. Its storage
// is reserved once, so retiring does not allocate in a steady state.
std::vector<ExBulletML_Runtime*>& retiredRuntimes() {
    static std::vector<ExBulletML_Runtime*> list = [] {
        std::vector<ExBulletML_Runtime*> v;
        v.reserve(64);
        return v;
    }();
    return list;
}

bool runtimeExhaustionLogged = false;
bool paramExhaustionLogged = false;

RuntimeBudgets budgets = kDefaultRuntimeBudgets;
// Child programs created in this logic step (reset by endRuntimeFrame).
uint32_t creationsThisStep = 0;
// Whether a budget stop was logged in this logic step.
bool budgetLoggedThisStep = false;
// Documents whose refusal by a full object list was logged in this step.
std::vector<const BulletML_Node_Manager*>& fullListLoggedThisStep() {
    static std::vector<const BulletML_Node_Manager*> documents;
    return documents;
}

// A block of the pool, or null when it gives none (or memory ran out): the
// first refusal of a run writes "<pool> EMPTY", the next block ends the run.
template <class Pool>
auto acquireOrLogEmpty(Pool& pool, bool& logged, const char* emptyLine) -> decltype(pool.acquire()) {
    decltype(pool.acquire()) item = nullptr;
    try {
        item = pool.acquire();
    } catch (const std::bad_alloc&) {
        item = nullptr;
    }
    if (item == nullptr) {
        if (!logged) {
            logged = true;
            writeDebugLine(emptyLine);
        }
        return nullptr;
    }
    logged = false;
    return item;
}

ParamBlock* acquireBlock() {
    ParamBlock* block = acquireOrLogEmpty(VecParamAllocator::instance(), paramExhaustionLogged,
                                          "VecParamAllocator EMPTY");
    return block != nullptr ? block : &emptyBlock;
}

}  // namespace

RuntimeBudgets runtimeBudgets() { return budgets; }

void setRuntimeBudgets(const RuntimeBudgets& value) {
    budgets = value;
    if (budgets.commandBudget == 0) {
        budgets.commandBudget = 1;
    }
}

void releaseParamBlock(ParamBlock* block) {
    if (block != nullptr && block != &emptyBlock) {
        VecParamAllocator::instance().release(block);
    }
}

double evaluateParamValue(const BulletML_Node* node, size_t index) {
    const BulletML_Node_Number* number =
        index < node->values_.size() ? node->values_[index] : nullptr;
    return number != nullptr ? number->evaluate() : 0.0;
}

// --- construction and the pool -------------------------------------------------

ExBulletML_Runtime* ExBulletML_Runtime::create() {
    return acquireOrLogEmpty(BMLRuntimeAllocator::instance(), runtimeExhaustionLogged,
                             "BMLRuntimeAllocator EMPTY");
}

ExBulletML_Runtime::ExBulletML_Runtime() = default;

ExBulletML_Runtime::~ExBulletML_Runtime() {
    releaseParamStack();
    releaseParamBlock(params_);
    params_ = nullptr;
    if (executing_ == this) {
        executing_ = nullptr;
    }
}

void ExBulletML_Runtime::replaceSlot(ObjectRuntime*& slot, ExBulletML_Runtime* runtime) {
    if (slot == runtime) {
        return;
    }
    ObjectRuntime* old = slot;
    slot = runtime;
    if (old == nullptr) {
        return;
    }
    if (old == executing_) {
        // Its exec is still on the stack: stop it and delete it after the
        // object update.
        auto* self = static_cast<ExBulletML_Runtime*>(old);
        self->node_ = nullptr;
        retiredRuntimes().push_back(self);
        return;
    }
    delete old;
}

void endRuntimeFrame() {
    std::vector<ExBulletML_Runtime*>& retired = retiredRuntimes();
    for (ExBulletML_Runtime* runtime : retired) {
        delete runtime;
    }
    retired.clear();
    BMLRuntimeAllocator::instance().topUp(pool_sizes::kBMLRuntimeCap);
    creationsThisStep = 0;
    budgetLoggedThisStep = false;
    fullListLoggedThisStep().clear();
}

bool ExBulletML_Runtime::admitCreation() {
    if (creationsThisStep < budgets.creationBudget) {
        ++creationsThisStep;
        return true;
    }
    if (executing_ != nullptr) {
        executing_->budgetStop_ = true;
        executing_->logBudgetStop("object-creation");
    }
    return false;
}

void ExBulletML_Runtime::refuseForFullList(NameId list) {
    ExBulletML_Runtime* runtime = executing_;
    if (runtime == nullptr) {
        return;
    }
    runtime->budgetStop_ = true;
    std::vector<const BulletML_Node_Manager*>& logged = fullListLoggedThisStep();
    if (std::find(logged.begin(), logged.end(), currentDocument) != logged.end()) {
        return;
    }
    logged.push_back(currentDocument);
    writeDebugProblem("pattern runtime: object list " + (list.empty() ? std::string("(unnamed)") : list.text()) +
                   " holds its most live objects (" + std::to_string(maxLiveObjects()) +
                   "), creation refused and stopped for the frame: " + runtime->whereText());
}

int ExBulletML_Runtime::refusedCreation() {
    if (budgetStop_) {
        retryCommand_ = true;
    }
    return 1;
}

namespace {
// The lists tell the runtime module of their refusals from the start.
[[maybe_unused]] const bool listFullHandlerInstalled = [] {
    setObjectListFullHandler(&ExBulletML_Runtime::refuseForFullList);
    return true;
}();
}  // namespace

uint32_t ExBulletML_Runtime::commandBudgetOfThisExec() {
    // Once the program is to end, a runtime runs one command a frame, so
    // that a frame of heavy patterns ends at once and the close follows.
    return platform::os::stopRequested().load(std::memory_order_relaxed) ? 1u : budgets.commandBudget;
}

void ExBulletML_Runtime::logBudgetStop(const char* what) {
    if (budgetLogged_ || budgetLoggedThisStep || platform::os::stopRequested().load(std::memory_order_relaxed)) {
        return;
    }
    budgetLogged_ = true;
    budgetLoggedThisStep = true;
    writeDebugProblem("pattern runtime: " + std::string(what) +
                      " budget spent, stopped for the frame: " + whereText());
}

std::string ExBulletML_Runtime::whereText() const {
    // The label of the innermost labelled node around the one being run.
    WNameId label;
    for (const BulletML_Node* node = node_; label.empty() && node != nullptr;
         node = node->parent_) {
        label = node->label_;
    }
    if (label.empty() && startNode_ != nullptr) {
        label = startNode_->label_;
    }
    const std::string document =
        currentDocument != nullptr && !currentDocument->name_.empty() ? currentDocument->name_
                                                                      : "(unnamed)";
    // Where in the document: the node being run, or where the runtime started.
    const BulletML_Node* at = node_ != nullptr ? node_ : startNode_;
    return "document " + document + " label \"" + toNarrowString(label.text()) + "\"" +
           (at != nullptr ? nodeLocationSuffix(*at) : std::string());
}

void ExBulletML_Runtime::releaseParamStack() {
    while (!paramStack_.empty()) {
        releaseParamBlock(paramStack_.pop());
    }
}

void ExBulletML_Runtime::takeBlock(const double* values, uint32_t count) {
    releaseParamBlock(params_);
    params_ = acquireBlock();
    if (params_ == &emptyBlock) {
        return;
    }
    const uint32_t n = count < kParamBlockSlots ? count : static_cast<uint32_t>(kParamBlockSlots);
    params_->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        params_->values[i] = values[i];
    }
}

void ExBulletML_Runtime::publish() {
    static EvaluationHost* const host = &runtimeEvaluationHost();
    evaluationContext.currentParams = params_ != nullptr ? params_->values : nullptr;
    evaluationContext.currentLocals = &locals_;
    evaluationContext.host = host;
}

// --- starting and stopping ---------------------------------------------------------

int ExBulletML_Runtime::setFinished(int flag) {
    if (flag != 0) {
        node_ = nullptr;
    }
    return flag;
}

void ExBulletML_Runtime::resetFlat() {
    block_ = nullptr;
    flatNode_ = nullptr;
    pc_ = 0;
    sleepLeft_ = 0;
    skipBody_ = false;
    callStack_.clear();
}

void ExBulletML_Runtime::rewindToStart() {
    stop();
    node_ = startNode_;
}

void ExBulletML_Runtime::resetStacks() {
    resetFlat();
    counterStack_.clear();
    countStack_.clear();
    locals_.clear();
    bigLocals_.clear();
    releaseParamStack();
}

void ExBulletML_Runtime::start(BulletML_Node* node) {
    lastSpeed_ = 1.0;
    lastDirection_ = 0.0;
    node_ = root_ = startNode_ = node;
    counter_ = count_ = 0;
    firstRun_ = false;
    hasRun_ = false;
    resetStacks();
    takeBlock(nullptr, 0);
    if (executing_ == this) {
        publish();
    }
}

int ExBulletML_Runtime::restart() {
    BulletML_Node* root = currentDocument != nullptr ? currentDocument->root() : nullptr;
    resetFlat();
    node_ = root_ = startNode_ = root;
    lastDirection_ = 0.0;
    lastSpeed_ = 1.0;
    return 0;
}

void ExBulletML_Runtime::startAction(WNameId label) {
    BulletML_Node* node = nullptr;
    if (currentDocument != nullptr) {
        const int32_t saved = currentDocument->lenient_;
        currentDocument->lenient_ = 1;
        node = currentDocument->findNode(idOf(C::action), label);
        currentDocument->lenient_ = saved;
    }
    node_ = root_ = startNode_ = node;
    resetFlat();
}

int ExBulletML_Runtime::startTop() {
    static const WNameId top = WNameId::intern(L"top");
    BulletML_Node* node =
        currentDocument != nullptr ? currentDocument->findNode(idOf(C::action), top) : nullptr;
    node_ = root_ = startNode_ = node;
    resetFlat();
    return node == nullptr ? 1 : 0;
}

void ExBulletML_Runtime::stop() {
    resetStacks();  // and the flattened program's state
    counter_ = count_ = 0;
    node_ = nullptr;
}

bool ExBulletML_Runtime::isSpent() const {
    // Compared bit for bit: a -0.0 default is not a new runtime's.
    static const CreationDefaults freshDefaults{};
    static_assert(sizeof(CreationDefaults) == 2 * sizeof(int32_t) + 13 * sizeof(double),
                  "no padding: the defaults compare as bytes");
    return node_ == nullptr && executing_ != this && !budgetLogged_ &&
           std::memcmp(&defaults_, &freshDefaults, sizeof defaults_) == 0;
}

int32_t ExBulletML_Runtime::framesAsleep() const {
    // exec counts a frame, then sleeps while the count is below the wake.
    if (node_ == nullptr) {
        return 0;
    }
    return sleepLeft_ == kSleepForEver ? INT32_MAX : sleepLeft_;
}

void ExBulletML_Runtime::countAsleepFrames(int32_t n) {
    if (n > 0 && node_ != nullptr && sleepLeft_ > 0) {
        sleepLeft_ -= std::min(n, sleepLeft_);
    }
}

void ExBulletML_Runtime::restartAtRoot() {
    stop();
    node_ = root_;
    hasRun_ = false;
}

// --- child runtimes ------------------------------------------------------------------

namespace {

// A runtime from the pool that starts at `node` on its first run; null when
// the step's creation budget is spent or the pool gives none.
ExBulletML_Runtime* newChildAt(BulletML_Node* node) {
    if (!ExBulletML_Runtime::admitCreation()) {
        return nullptr;
    }
    ExBulletML_Runtime* child = ExBulletML_Runtime::create();
    if (child != nullptr) {
        child->node_ = child->root_ = child->startNode_ = node;
        child->firstRun_ = true;
    }
    return child;
}

}  // namespace

ExBulletML_Runtime* ExBulletML_Runtime::createChild(BulletML_Node* node,
                                                    ExBulletML_Runtime* parent) {
    ExBulletML_Runtime* child = newChildAt(node);
    if (child == nullptr) {
        return nullptr;
    }
    const ParamBlock* from = parent != nullptr ? parent->params_ : nullptr;
    if (from != nullptr) {
        child->takeBlock(from->values, from->count);
    } else {
        child->takeBlock(nullptr, 0);
    }
    return child;
}

ExBulletML_Runtime* ExBulletML_Runtime::createChildWithParams(BulletML_Node* node,
                                                              ExBulletML_Runtime* parent,
                                                              BulletML_Node* ref) {
    ExBulletML_Runtime* child = newChildAt(node);
    if (child == nullptr) {
        return nullptr;
    }
    double values[kParamBlockSlots];
    const uint32_t kept = evaluateChildParams(parent, ref, values);
    child->takeBlock(values, kept);
    return child;
}

uint32_t ExBulletML_Runtime::evaluateChildParams(ExBulletML_Runtime* parent,
                                                 const BulletML_Node* ref,
                                                 double (&values)[kParamBlockSlots]) {
    // Evaluated in the parent's context: publish it for the values (the
    // parent is normally the runtime executing, whose context is in force).
    const EvaluationContext saved = evaluationContext;
    if (parent != nullptr) {
        parent->publish();
    }
    const uint32_t n = ref != nullptr ? ref->valueCount_ : 0;
    const uint32_t kept = n < kParamBlockSlots ? n : static_cast<uint32_t>(kParamBlockSlots);
    for (uint32_t i = 0; i < kept; ++i) {
        values[i] = evaluateParamValue(ref, i);
    }
    evaluationContext = saved;
    return kept;
}

void ExBulletML_Runtime::pushParams(const BulletML_Node* ref) {
    double values[kParamBlockSlots];
    const uint32_t n = ref->valueCount_ < kParamBlockSlots
                           ? ref->valueCount_
                           : static_cast<uint32_t>(kParamBlockSlots);
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = evaluateParamValue(ref, i);
    }
    paramStack_.push(params_);
    params_ = nullptr;  // the saved block is not released
    takeBlock(values, n);
    publish();
}

int ExBulletML_Runtime::enterActionRef() {
    const BulletML_Node& node = *node_;
    // The command runs before any child: the target is the first child.
    if (node.childCount_ > 0 && node.children_[0] != nullptr) {
        pushParams(&node);
        return 0;
    }
    // The document names an action it does not hold: the program cannot go
    // on. Say which, then take the fatal path (non-zero exit).
    fatalError(toNarrowString(node.label_.text()) + " 参照先が不明です" + nodeLocationSuffix(node));
}

// --- stepping ----------------------------------------------------------------------

int32_t ExBulletML_Runtime::countOf(const BulletML_Node* node) {
    return node->countValue_ != nullptr ? truncateToInt32(node->getValue()) : 0;
}

void ExBulletML_Runtime::leaveInto(const FlatNode& parent) {
    const int32_t saved = countStack_.empty() ? 0 : countStack_.pop();
    if (parent.pushesParams) {
        if (!paramStack_.empty()) {
            releaseParamBlock(params_);
            params_ = paramStack_.pop();
            publish();
        }
        count_ = saved;
    } else if (parent.reevaluatesCount && saved == -1) {
        count_ = saved;
        reevaluateCount(parent);
    } else {
        count_ = saved;
    }
}

void ExBulletML_Runtime::startPasses() {
    counterStack_.push(counter_);
    counter_ = 0;
}

void ExBulletML_Runtime::endPasses() {
    if (count_ > 0) {
        counter_ = counterStack_.popOr(0);
    }
}

void ExBulletML_Runtime::reevaluateCount(const FlatNode& node) {
    count_ = node.count();
    if (count_ > 0) {
        // Endless until now, so its counter was not saved on entry: it is
        // now, and the passes count from here, so that the end of its passes
        // gives back the enclosing counter and no other.
        startPasses();
    }
}

int ExBulletML_Runtime::exec() {
    if (node_ == nullptr) {
        return 0;
    }
    hasRun_ = true;
    if (sleepLeft_ != 0) {
        // Asleep in a wait: this run only counts a frame.
        if (sleepLeft_ != kSleepForEver) {
            --sleepLeft_;
        }
        return 0;
    }
    if (block_ == nullptr) {
        if (root_ == nullptr) {
            node_ = nullptr;
            return 0;
        }
        block_ = &FlatBlock::programOf(*root_);
        pc_ = 0;
    }
    const EvaluationContext savedContext = evaluationContext;
    ExBulletML_Runtime* const savedExecuting = executing_;
    executing_ = this;
    publish();
    budgetStop_ = false;
    uint32_t commandsLeft = commandBudgetOfThisExec();
    const FlatBlock* block = block_;
    const FlatInstr* code = block->code.data();
    const FlatNode* pool = block->pool.data();
    uint32_t pc = pc_;
    // Uses one command of the budget; false (the frame ends here, the next
    // one starts at pc) when none is left or object creation ran out.
    const auto charge = [&](uint32_t at) {
        if (commandsLeft != 0 && !budgetStop_) {
            --commandsLeft;
            return true;
        }
        node_ = pool[at].node;  // where the next frame starts
        if (commandsLeft == 0) {
            logBudgetStop("command");
        }
        return false;
    };
    for (;;) {
        const FlatInstr& instr = code[pc];
        switch (instr.op) {
            case FlatOp::Enter: {
                countStack_.push(count_);
                count_ = (instr.flags & kFlatConstantCount) != 0 ? instr.count
                                                                : pool[instr.node].count();
                if (count_ > 0) {
                    startPasses();
                }
                ++pc;
                continue;
            }
            case FlatOp::Exec: {
                if (!charge(instr.node)) {
                    break;
                }
                const FlatNode& n = pool[instr.node];
                node_ = n.node;
                flatNode_ = &n;
                skipBody_ = false;
                const int r =
                    n.prepared != nullptr ? n.prepared(*this, n) : n.handler(*this, *n.node);
                if (retryCommand_) {
                    // Refused for this step: the next frame starts at this
                    // command again.
                    retryCommand_ = false;
                    node_ = n.node;
                    break;
                }
                if (node_ == nullptr) {
                    break;  // exit, vanish, stop: finished
                }
                if (block_ == nullptr) {
                    break;  // rewound to its start by the command
                }
                if (r == 1 && n.entered) {
                    endPasses();  // its passes end here: the children are skipped
                }
                if (r == 2) {
                    if (n.isWait && count_ != 0) {
                        // Sleep through the rest of the wait: the runs it
                        // would count, then the one that goes on.
                        if (count_ > 0) {
                            sleepThrough(count_ - counter_ + 1);
                            counter_ = count_;
                        } else {
                            sleepLeft_ = kSleepForEver;
                        }
                    }
                    break;
                }
                pc = r == 1 ? n.leavePc : (skipBody_ ? n.loopPc : pc + 1);
                continue;
            }
            case FlatOp::Wait: {
                // The frames a wait counts with its counter:
                // a count of n yields n runs and goes on in the next; 0 goes
                // on at once; a negative count yields for good.
                if (!charge(instr.node)) {
                    break;
                }
                node_ = pool[instr.node].node;
                const int32_t frames = (instr.flags & kFlatConstantCount) != 0
                                           ? instr.count
                                           : pool[instr.node].count();
                ++pc;
                if (frames == 0) {
                    continue;
                }
                if (frames > 0) {
                    sleepThrough(frames);
                } else {
                    sleepLeft_ = kSleepForEver;
                    --pc;
                }
                break;
            }
            case FlatOp::Loop: {
                if (count_ != 0) {
                    const bool counted = int64_t{counter_} + 1 < count_;
                    if (counted || count_ < 0) {
                        counter_ += counted ? 1 : 0;
                        pc = instr.target;
                        if (!charge(instr.node)) {
                            break;
                        }
                        if ((instr.flags & kFlatVolleyLoop) == 0) {
                            continue;
                        }
                        // A volley: the passes of the fire and its bullet
                        // (see kFlatVolleyLoop), each step as the general
                        // path takes it (EXEC fire, EXEC bullet, LOOP), but
                        // without going through the dispatch for each.
                        const uint32_t firePc = pc;
                        const uint32_t loopPc = pc + 2;
                        const FlatNode& fire = pool[code[firePc].node];
                        const FlatNode& bullet = pool[code[firePc + 1].node];
                        bool yielded = false;
                        for (;;) {
                            if (!charge(code[firePc].node)) {
                                yielded = true;
                                break;
                            }
                            node_ = fire.node;
                            flatNode_ = &fire;
                            skipBody_ = false;
                            fire.prepared(*this, fire);
                            pc = firePc + 1;
                            if (!charge(code[pc].node)) {
                                yielded = true;
                                break;
                            }
                            node_ = bullet.node;
                            flatNode_ = &bullet;
                            skipBody_ = false;
                            [[maybe_unused]] const int r = bullet.prepared(*this, bullet);
                            assert(r != 2);  // a bullet never yields
                            if (retryCommand_) {
                                retryCommand_ = false;
                                node_ = bullet.node;
                                yielded = true;
                                break;
                            }
                            if (node_ == nullptr || block_ == nullptr) {
                                yielded = true;
                                break;
                            }
                            // Either result of a bullet goes on at the LOOP.
                            pc = loopPc;
                            if (count_ == 0) {
                                break;
                            }
                            const bool again = int64_t{counter_} + 1 < count_;
                            if (!again && count_ > 0) {
                                endPasses();
                                break;
                            }
                            counter_ += again ? 1 : 0;
                            pc = firePc;
                            if (!charge(instr.node)) {
                                yielded = true;
                                break;
                            }
                        }
                        if (yielded) {
                            break;
                        }
                        ++pc;
                        continue;
                    }
                    endPasses();
                }
                ++pc;
                continue;
            }
            case FlatOp::Jump: {
                pc = instr.target;
                if (!charge(instr.node)) {
                    break;
                }
                continue;
            }
            case FlatOp::Leave: {
                const FlatNode& parent = pool[instr.node];
                if (!parent.pushesParams && !parent.reevaluatesCount) {
                    // leaveInto's common case, without the call.
                    count_ = countStack_.empty() ? 0 : countStack_.pop();
                } else {
                    leaveInto(parent);
                }
                ++pc;
                continue;
            }
            case FlatOp::Reeval: {
                if (count_ == -1) {
                    reevaluateCount(pool[instr.node]);
                }
                ++pc;
                continue;
            }
            case FlatOp::Call:
                callStack_.push({block, pc + 1, instr.target});
                block = &FlatBlock::functionOf(*pool[instr.node].node);
                code = block->code.data();
                pool = block->pool.data();
                pc = 0;
                continue;
            case FlatOp::Return: {
                const FlatCallFrame frame = callStack_.pop();
                block = frame.block;
                code = block->code.data();
                pool = block->pool.data();
                pc = frame.returnPc;
                leaveInto(pool[frame.parent]);
                continue;
            }
            case FlatOp::End:
                node_ = nullptr;
                break;
        }
        break;
    }
    if (node_ != nullptr && block_ != nullptr) {
        block_ = block;
        pc_ = pc;
    }
    budgetStop_ = false;
    executing_ = savedExecuting;
    evaluationContext = savedContext;
    return 0;
}

ExBulletML_Runtime::LoopStackView ExBulletML_Runtime::loopStackView() const {
    // The counter stack is exact: nodes compiled without an entry have a
    // count of 0 and save no counter. Their saved counts are added back.
    LoopStackView view;
    view.counter = counterStack_.empty() ? 0 : counterStack_.top();
    view.count = countStack_.empty() ? 0 : countStack_.top();
    view.counterDepth = counterStack_.size();
    view.countDepth = countStack_.size();
    const FlatNode* at = flatNode_;
    if (at == nullptr) {
        return view;
    }
    size_t missing = at->entrylessDepth;
    for (size_t i = 0; i < callStack_.size(); ++i) {
        const FlatCallFrame frame = callStack_[i];
        missing += frame.block->pool[frame.parent].entrylessDepth;
    }
    view.countDepth += missing;
    if (at->parentEntryless) {
        view.count = 0;  // the parent's own count: a constant 0
    } else if (at->entryless) {
        view.count = count_;  // what its entry would have saved: the parent's
    }
    return view;
}
