#pragma once
// Flattened pattern programs: the node tree of a document compiled into
// linear code that ExBulletML_Runtime executes with a program counter.
//
// Instruction format (16 bytes):
//
//     +--------+--------+----------------+--------------------------------+
//     | op (8) | flags  |     - (16)     |  node: index into the pool (32) |
//     +--------+--------+----------------+--------------------------------+
//     |   target: a code index (32)      |  count: a constant count (32)   |
//     +-------------------------------------------------------------------+
//
// The operand pool holds one entry per node of the block: the node (for its
// handler and the debug screen), its command handler resolved from the
// dispatch table (null for ids that do nothing; the motion commands that
// patterns run every few frames come with a prepared form and their value
// numbers and keyword looked up once), its count (a constant
// inline, else the linked count value), the code indices of its command,
// its loop test and its leave, and the two properties leaving into it needs
// (whether it gave a parameter block, whether a count of -1 is evaluated
// again). Child elements are folded into their commands already: the
// reader stores them as the node's parameters.
//
// One node becomes:
//
//     ENTER  n     save the enclosing count; count = count of n; a count
//                  above 0 also saves the enclosing counter and starts n's
//     EXEC   n     run the command: 2 yields here, 1 jumps to LEAVE, a
//                  skipped body jumps to LOOP
//     ...          the children: own children inline, a reference's
//                  resolved target as CALL (its block is shared)
//     LOOP   n     another pass: back to the node's first instruction
//                  after ENTER (JUMP when the count is a negative constant
//                  that the command does not change); when the passes of a
//                  count above 0 end, the saved counter comes back
//     LEAVE  p     back into the parent p: restore its count
//                  (a saved -1 of wait/repeat is evaluated again), give
//                  back the block a reference pushed
//
// Most nodes need less, and get less:
//   - a command that does nothing (`action`, a `repeat` whose constant
//     count runs its body) has no EXEC;
//   - a node whose count is a constant 0 and whose command neither reads
//     nor writes the count (anything but wait, repeat, skipwait,
//     skipbulletwait) has no ENTER, LOOP or LEAVE: nothing inside reads the
//     count it would set, its children save and restore the enclosing one,
//     and the loop test of a count of 0 always falls through. Its parent
//     must not have pushed a parameter block (leaving into such a parent
//     gives the block back). When the parent's count is an expression that
//     is evaluated again, REEVAL p stands where the LEAVE was;
//   - a `wait` without children becomes one WAIT n: it sleeps for its
//     count of runs and goes on after it, without touching the count and
//     counter (a wait's loop test never repeats it).
// Each EXEC, WAIT and each further pass of a loop uses one command of the
// runtime's budget (the pass stands for the repeating node's command, which
// runs again on each pass), so a loop of nothing still ends the frame.
//
// A program (where a runtime starts) is EXEC root, the root's children, END:
// the root's count is never used. A called block (a reference target) is
// ENTER, EXEC, children, LOOP, RETURN; RETURN leaves into the reference
// node recorded by the CALL.
//
// Ownership: a block belongs to the node it was compiled from (the node's
// program_ or function_ slot) and dies with it, so a document's code goes
// when its nodes go back to the pool. A document's blocks are made when the
// scene switch activates it (compileDocumentPrograms), so that no frame of
// play compiles; a node started some other way (a script naming any node)
// gets its block the first time a runtime starts at it or calls it. Either
// way on the main thread; blocks are never written afterwards, and nothing
// in them points at runtime state.
//
// Thread rule: main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/bulletml/vocabulary.h"

// Reference commands whose execution pushes a parameter block; returning
// into one of them gives the block back.
constexpr bool pushesParams(int32_t type) {
    switch (static_cast<BulletMLCommand>(type)) {
        case BulletMLCommand::fireref:
        case BulletMLCommand::actionref:
        case BulletMLCommand::imgref:
        case BulletMLCommand::createref:
        case BulletMLCommand::trackref:
        case BulletMLCommand::imgstringref:
        case BulletMLCommand::meshref:
        case BulletMLCommand::objmeshref:
        case BulletMLCommand::objshapemeshref:
        case BulletMLCommand::laserimgref:
        case BulletMLCommand::circleimgref:
        case BulletMLCommand::ringimgref:
            return true;
        default:
            return false;
    }
}

enum class FlatOp : uint8_t {
    Enter,
    Exec,
    Loop,
    Jump,
    Leave,
    Reeval,
    Wait,
    Call,
    Return,
    End,
};

// FlatInstr::flags
inline constexpr uint8_t kFlatConstantCount = 1;  // ENTER, WAIT: `count` is the count
// LOOP of a volley: its passes are the two EXECs before it, a `fire` and
// the `bullet` it holds, neither with an ENTER of its own, both leaving
// into the LOOP. The runtime runs such passes in a loop of
// their own, with every command, creation and check of the general path.
inline constexpr uint8_t kFlatVolleyLoop = 2;

struct FlatInstr {
    FlatOp op = FlatOp::End;
    uint8_t flags = 0;
    uint16_t unused16 = 0;
    uint32_t node = 0;    // pool index
    uint32_t target = 0;  // LOOP, JUMP: where another pass starts
    int32_t count = 0;    // with kFlatConstantCount
};
static_assert(sizeof(FlatInstr) == 16);

// Whether the count of a command is a number of frames or passes that may
// be -1 ("until further notice") and is evaluated again when control returns.
bool reevaluatesCount(int32_t type);

struct FlatNode;

// The form of a command that reads its values from the program instead of
// looking them up in its node (cmd_motion.cpp, cmd_fire.cpp).
using PreparedHandler = int (*)(ExBulletML_Runtime& runtime, const FlatNode& node);

// What `fire` sets in its runtime's creation defaults.
struct FireDefaults {
    int32_t dirKind = 0;
    int32_t speedKind = 0;
    double direction = 0.0;
    double speed = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double x = 0.0;  // the child value
};

// The values `fire` and `bullet` read from their node, looked up once: each
// number null when the node has none (which reads 0, or the default), and
// the direction's and speed's keywords (0 when none).
struct FireOperands {
    const BulletML_Node_Number* direction = nullptr;
    const BulletML_Node_Number* speed = nullptr;
    const BulletML_Node_Number* cx = nullptr;
    const BulletML_Node_Number* cy = nullptr;
    const BulletML_Node_Number* child = nullptr;
    const BulletML_Node_Number* flag = nullptr;
    const BulletML_Node_Number* vital = nullptr;
    int32_t dirKind = 0;
    int32_t speedKind = 0;
    // Set when every number above is a constant or missing (compiled
    // blocks only; see prepareFireDefaults): the defaults `fire` sets are
    // then the same on every run, and are kept here.
    bool constantDefaults = false;
    FireDefaults defaults;
};

namespace bml_commands {
// `changespeed` and `changedirection`: the term and the target numbers and
// the target's keyword.
void prepareTermAndTarget(FlatNode& entry, BulletMLAttribute target);
int prepared_changespeed(ExBulletML_Runtime& runtime, const FlatNode& node);
int prepared_changedirection(ExBulletML_Runtime& runtime, const FlatNode& node);
// `fire` (the defaults of the bullets it holds) and `bullet`.
FireOperands fireOperandsOf(const BulletML_Node& node);
// Computes the defaults of a `fire` whose numbers are all constants once
// (FireOperands::constantDefaults); a fire with any other number keeps
// evaluating them on each run.
void prepareFireDefaults(FireOperands& operands);
int prepared_fire(ExBulletML_Runtime& runtime, const FlatNode& node);
int prepared_bullet(ExBulletML_Runtime& runtime, const FlatNode& node);
}  // namespace bml_commands

struct FlatNode {
    BulletML_Node* node = nullptr;
    CommandHandler handler = nullptr;     // null: the id does nothing (result 0)
    // Run instead of the handler when set, with the values below.
    PreparedHandler prepared = nullptr;
    std::array<const BulletML_Node_Number*, 2> operands{};  // null reads 0
    int32_t keyword = 0;
    const FireOperands* fire = nullptr;  // `fire` and `bullet`; in the block
    const BulletML_Node_Number* countValue = nullptr;  // null: constant count
    int32_t constantCount = 0;
    uint32_t loopPc = 0;   // the LOOP (or END for a program's root)
    uint32_t leavePc = 0;  // the LEAVE/RETURN (or END)
    bool pushesParams = false;
    bool reevaluatesCount = false;
    bool isWait = false;  // the plain `wait`: the runtime sleeps through it
    // Compiled without ENTER (and LEAVE): its count is not saved (and, a
    // constant 0, saves no counter).
    bool entryless = false;
    // Compiled with ENTER: its count is count_ while its command runs.
    bool entered = false;
    bool parentEntryless = false;
    // Entryless nodes on the path from the block's root down to this one,
    // itself included: the entries a node-by-node walk would have saved.
    uint16_t entrylessDepth = 0;

    // A constant count without a call; an expression through the evaluator.
    int32_t count() const { return countValue == nullptr ? constantCount : evaluatedCount(); }
    int32_t evaluatedCount() const;
};

class FlatBlock final : public LinkedCode {
public:
    // The program of a runtime started at `root`.
    static const FlatBlock& programOf(BulletML_Node& root);
    // The block a reference calls for its resolved target.
    static const FlatBlock& functionOf(BulletML_Node& target);

    std::vector<FlatInstr> code;
    std::vector<FlatNode> pool;
    // What the pool's `fire` and `bullet` nodes point to.
    std::vector<std::unique_ptr<const FireOperands>> fireOperands;

    // A node's count: the count value truncated toward
    // zero, 0 without one.
    static int32_t countOf(const BulletML_Node& node);
};

// Compiles ahead every block a runtime of `document` can start or call: the
// program of the root, of each labelled node (started by label or by a
// reference) and of each node with children that is not an action or a
// repeat (a fire, bullet, object, sound or selectable whose children a child
// runtime runs), and the block of every reference target those programs
// call. After the document's references are resolved; main thread.
class BulletML_Node_Manager;
void compileDocumentPrograms(const BulletML_Node_Manager& document);

// Whether blocks compiled from now on mark their volley loops
// (kFlatVolleyLoop; on by default). Off, such loops run on the general path:
// the tests compare the two.
void setFlatVolleyLoops(bool on);

// The listing of a block, one instruction a line (tests and the debug
// screen).
std::string disassembleFlatBlock(const FlatBlock& block);
