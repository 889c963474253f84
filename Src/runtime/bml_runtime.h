#pragma once
// ExBulletML_Runtime: one bullet-pattern program running on one object.
//
// A runtime runs the node tree of a document depth first, frame by frame:
// it runs a node's command (the handler the dispatch table gives its command
// id), then the node's children, repeats them for a node that carries a
// count, and stops for the frame when a command yields (result 2). It does
// not walk the nodes themselves: each program (where a runtime starts, and
// each reference target) is compiled once into linear code that every
// runtime of the document shares (flat_program.h), and exec() runs that code
// with a program counter. Between frames a runtime's whole position is its
// block, program counter and stacks; the nodes are read only. `node_` is the
// node of the command running, or where the next frame starts; null once the
// program has finished.
//
// Counting. Entering a node saves the parent's count; leaving it gives it
// back. Only a node whose count is above 0 has a pass counter of its own:
// entering it saves the enclosing counter and starts its own at 0, and the
// end of its passes gives the enclosing one back (the counter stack holds
// one entry per counted node being run, which "dumprepeatcount" shows). A
// node with count n > 0 runs its own command and its children n times; any
// negative count repeats for ever, bounded per frame by the command budget
// and per step by the creation budget and the lists' live-object cap (a
// count of exactly -1 is evaluated again each time a child of the node
// finishes, so an endless repeat can end, or become finite, at the end of a
// pass; one that becomes n > 0 starts its counter there).
//
// Parameters. $1..$15 are the values of the current ParamBlock (from
// VecParamAllocator); a reference node (actionref, fireref and their kin)
// pushes a block with its `param` values evaluated once on entry, and the
// block is given back when the program leaves the reference node.
//
// The evaluation context: exec publishes this runtime's parameter values,
// its local variables and the runtime's EvaluationHost once for the frame,
// and again whenever the current block changes; it puts the previous context
// back when it returns.
//
// Ownership and lifetime: runtimes live in blocks of BMLRuntimeAllocator;
// `new` and `delete` go through the pool. The object that holds a runtime
// (main, present, revenge or damage slot) owns it; a runtime replaced while
// it is executing is retired and deleted at the end of the object update
// (endRuntimeFrame). A runtime owns its parameter blocks.
//
// Budgets. A document may loop without yielding (a repeat with a huge
// count) or create objects that create copies of themselves in the same
// frame; neither may keep a frame from ending. Each exec runs at most
// `commandBudget` commands; each logic step creates at most `creationBudget`
// objects and slot programs (createChild and createChildWithParams refuse
// past it). A runtime that reaches either budget stops for the frame where it
// stands and goes on from there in the next; a creating command (bullet,
// object and laser commands) whose creation was refused is run again then,
// not passed over (refusedCreation). The first stop of each runtime writes one log line
// naming the document and the label being run (at most one line per step).
// Both budgets are far above what a legitimate pattern needs: a frame that
// fires 100k bullets stays well inside them. The budgets bound the work of a
// step; the objects a document keeps alive are bounded by the lists' cap of
// live objects (int_bullet_object_manager.h), whose refusal stops the
// creating runtime for the frame in the same way. Once a stop request came
// (platform/os/stop_signals.h), each exec runs one command.
//
// Thread rule: main thread only.

#include <cstdint>
#include <unordered_map>

#include "Src/bulletml/evaluation_context.h"
#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/objects/object_services.h"
#include "Src/runtime/inline_stack.h"
#include "Src/runtime/flat_program.h"
#include "Src/runtime/uint128.h"

class BulletML_Node;
class BulletObject;

struct RuntimeBudgets {
    uint32_t commandBudget = 1u << 22;   // commands per runtime per exec
    uint32_t creationBudget = 1u << 17;  // child programs per logic step
};
inline constexpr RuntimeBudgets kDefaultRuntimeBudgets{};

// The budgets in force (the defaults unless a test lowered them).
RuntimeBudgets runtimeBudgets();
void setRuntimeBudgets(const RuntimeBudgets& budgets);

// Where a flattened program returns to after a called block.
struct FlatCallFrame {
    const FlatBlock* block;
    uint32_t returnPc;
    uint32_t parent;  // pool index in `block` of the reference node
};

// Values that `fire` and `create` leave for the creating commands below them.
struct CreationDefaults {
    int32_t dirKind = 0;    // value keyword of the direction
    int32_t speedKind = 0;  // value keyword of the speed
    double direction = 0.0;
    double speed = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double x = 0.0;  // `fire` keeps its child value here
    double y = 0.0;
    double vital = 0.0;
    double score = 0.0;
    double inv = 0.0;
    double child = 0.0;
    double flag = 0.0;
    double prate = 0.0;
    double spirit = 0.0;
};

class alignas(64) ExBulletML_Runtime final : public ObjectRuntime {
    VELLIS_POOLED_CLASS(ExBulletML_Runtime)

public:
    // A runtime from the pool (a ready one, else built in a raw block); null
    // when no memory could be had, which is logged once.
    static ExBulletML_Runtime* create();

    ExBulletML_Runtime();
    ~ExBulletML_Runtime() override;
    ExBulletML_Runtime(const ExBulletML_Runtime&) = delete;
    ExBulletML_Runtime& operator=(const ExBulletML_Runtime&) = delete;

    // --- ObjectRuntime ------------------------------------------------------
    int setFinished(int flag) override;
    int exec() override;
    void restartAtRoot() override;
    bool isRunning() const override { return node_ != nullptr && hasRun_; }
    void setLocalVar(NameId name, double value) override { locals_[name] = value; }
    // Finished and not executing, with nothing that start() keeps (and a
    // later command could read) differing from a new runtime's: the creation
    // defaults and the budget-stop log mark. A bullet that becomes an item
    // starts its item program in the runtime it has, else in a new one.
    bool isSpent() const override;
    int32_t framesAsleep() const override;
    void countAsleepFrames(int32_t n) override;

    // --- starting and stopping ----------------------------------------------
    // Restart at the root node of currentDocument (stacks, parameters and
    // locals stay).
    int restart();
    // Resets everything and starts at the node.
    void start(BulletML_Node* node);
    // Starts at the `action` with that label in currentDocument; a missing
    // label leaves the runtime idle.
    void startAction(WNameId label);
    // Starts at the `action` labelled "top"; 1 when there is none (a missing
    // label is fatal unless the document is lenient).
    int startTop();
    // Stops the program (node_ null); the current block stays.
    void stop() override;

    // --- child runtimes -----------------------------------------------------
    // A runtime at `node` with a copy of the parent's parameter values; null
    // when the pool gives none.
    static ExBulletML_Runtime* createChild(BulletML_Node* node, ExBulletML_Runtime* parent);
    // A runtime at `node` whose parameters are the `param` values of `ref`
    // evaluated in the parent's context.
    static ExBulletML_Runtime* createChildWithParams(BulletML_Node* node,
                                                     ExBulletML_Runtime* parent,
                                                     BulletML_Node* ref);
    // The `param` values of `ref` evaluated in the parent's context, as
    // createChildWithParams takes them (at most kParamBlockSlots); the
    // number of values. A reference that needs no runtime still evaluates
    // them: an evaluation may draw a random number or create a variable.
    static uint32_t evaluateChildParams(ExBulletML_Runtime* parent, const BulletML_Node* ref,
                                        double (&values)[kParamBlockSlots]);

    // --- stepping -------------------------------------------------------------
    // Evaluates the `param` values of ref into a new block and makes it
    // current, saving the current one.
    void pushParams(const BulletML_Node* ref);
    // An `actionref`: opens the block of its parameters for its target; a
    // target the document does not hold is fatal.
    int enterActionRef();

    // The innermost saved pass counter and count and the depths of the
    // counter and count stacks as the depth-first rules above have them
    // while the current command runs (a flattened program saves no count
    // for nodes that need none, and this adds them back; the counter stack
    // is kept exactly).
    struct LoopStackView {
        int32_t counter = 0;
        int32_t count = 0;
        size_t counterDepth = 0;
        size_t countDepth = 0;
    };
    LoopStackView loopStackView() const;

    // The count of a node (its count value truncated toward zero).
    static int32_t countOf(const BulletML_Node* node);
    // Publishes this runtime's parameters and locals to the evaluator.
    void publish();

    // The runtime whose exec is on the stack; null between runs.
    static ExBulletML_Runtime* executing() { return executing_; }
    // Replaces a runtime slot of an object: the old runtime is deleted, or
    // retired when it is the one executing.
    static void replaceSlot(ObjectRuntime*& slot, ExBulletML_Runtime* runtime);

    // --- state (read and written by the command handlers) --------------------
    // Ordered for the frame step: the first cache line (the class is
    // aligned to one) holds everything a frame of a flattened program
    // touches between two waits; each stack is one cache line while it
    // stays shallow; the values of the firing commands and the maps follow.
    BulletML_Node* node_ = nullptr;
    // The flattened program: block and program counter (null block: start
    // at root_'s program on the next exec), the runs a sleeping wait still
    // sleeps through, the called blocks.
    const FlatBlock* block_ = nullptr;
    const FlatNode* flatNode_ = nullptr;  // the node of the command running
    ParamBlock* params_ = nullptr;
    uint32_t pc_ = 0;
    // The coming exec calls that only count a frame of a wait: counted down,
    // so that any count a wait can hold ends exactly when counted, however
    // long the runtime has run; kSleepForEver for a wait that never ends.
    int32_t sleepLeft_ = 0;
    int32_t counter_ = 0;
    int32_t count_ = 0;
    bool hasRun_ = false;  // exec has run since the last start
    bool firstRun_ = false;
    bool budgetStop_ = false;    // a budget ran out: stop after this command
    bool retryCommand_ = false;  // the command just run is run again next frame
    bool skipBody_ = false;      // set by a command: go on at its loop test
    BulletML_Node* root_ = nullptr;
    bool budgetLogged_ = false;  // this runtime's first budget stop was logged
    InlineStack<FlatCallFrame, 4> callStack_;
    InlineStack<int32_t, 12> countStack_;
    InlineStack<int32_t, 12> counterStack_;
    InlineStack<ParamBlock*, 4> paramStack_;
    double lastSpeed_ = 1.0;
    double lastDirection_ = 0.0;
    double moveTargetX_ = 0.0;
    double moveTargetY_ = 0.0;
    BulletML_Node* startNode_ = nullptr;
    CreationDefaults defaults_;
    LocalVariableMap locals_;
    std::unordered_map<NameId, UInt128> bigLocals_;

    // The command just run wants its body skipped (a repeat of count 0).
    void skipBody() { skipBody_ = true; }
    // Back to the start of the program (node_ = startNode_), state cleared.
    void rewindToStart();

    // A child program may be created this step: false once the step's
    // creation budget is spent, which stops the executing runtime for the
    // frame.
    static bool admitCreation();
    // An object list refused a creation because it holds its most live
    // objects (IntBulletObjectManager's cap): the executing runtime stops
    // for the frame after the creating command; the first refusal of each
    // document in a step writes one log line.
    static void refuseForFullList(NameId list);
    // For a creating command whose creation was just refused: when the
    // refusal came from the creation budget or a full list (the runtime
    // stops for the frame), the command is not passed over but runs again
    // in the runtime's next frame, so that a volley larger than a step's
    // budget is spread over steps and loses no object. A refusal for any
    // other reason (no memory) passes the command over as before. Returns
    // the result of a command that created nothing (1).
    int refusedCreation();

    // What a `fire` sets in the creation defaults.
    void setFireDefaults(const FireDefaults& f) {
        defaults_.dirKind = f.dirKind;
        defaults_.speedKind = f.speedKind;
        defaults_.direction = f.direction;
        defaults_.speed = f.speed;
        defaults_.cx = f.cx;
        defaults_.cy = f.cy;
        defaults_.x = f.x;
    }

private:
    // The budget stop of this exec: one log line the first time.
    void logBudgetStop(const char* what);
    // "document <name> label "<label>"" of the node being run.
    std::string whereText() const;
    static uint32_t commandBudgetOfThisExec();
    void leaveInto(const FlatNode& parent);
    // A node whose count is above 0 starts its passes: the enclosing
    // counter is saved and the node's starts at 0.
    void startPasses();
    // The passes of the current node end (its loop test falls through, or
    // its command skips its children): the saved counter comes back when
    // its count is above 0, the only case in which one was saved.
    void endPasses();
    // A count of -1 evaluated again (at the end of a child of `node`).
    void reevaluateCount(const FlatNode& node);
    void resetFlat();
    // sleepLeft_ of a wait that yields for ever (a negative count).
    static constexpr int32_t kSleepForEver = -1;
    // A wait that has just yielded with `frames` (above 0) more runs to
    // count, the last of which goes on: it sleeps through the others.
    void sleepThrough(int32_t frames) { sleepLeft_ = frames - 1; }
    void releaseParamStack();
    void resetStacks();
    // Sets params_ to a fresh block holding `count` values copied from `values`.
    void takeBlock(const double* values, uint32_t count);

    static ExBulletML_Runtime* executing_;
};

VELLIS_POOL_TRAITS(ExBulletML_Runtime, "BMLRuntimeAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)

// The runtime pool: prefill(kBMLRuntimePrefill) at game initialisation,
// topUp(kBMLRuntimeCap) once per logic step (endRuntimeFrame does it),
// freeAll() at shutdown.
using BMLRuntimeAllocator = ObjectAllocator<ExBulletML_Runtime>;

// Once per logic step at the end of the object update: deletes the runtimes
// retired during the step, tops up the runtime pool by one and opens the next
// step's creation budget.
void endRuntimeFrame();

// Releases a parameter block (the pool's shared empty block is never given
// back).
void releaseParamBlock(ParamBlock* block);

// The value of one `param` value of a node in the current context.
double evaluateParamValue(const BulletML_Node* node, size_t index);
