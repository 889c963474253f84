#include "Src/runtime/flat_program.h"

#include <memory>
#include <string>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/evaluation_context.h"
#include "Src/bulletml/vocabulary.h"

bool reevaluatesCount(int32_t type) {
    using C = BulletMLCommand;
    switch (static_cast<C>(type)) {
        case C::wait:
        case C::repeat:
        case C::skipwait:
        case C::skipbulletwait:
            return true;
        default:
            return false;
    }
}

namespace {

using C = BulletMLCommand;

bool volleyLoops = true;

// Whether the command of a node does nothing whatever its state: `action`
// always, a `repeat` inside a body whose constant count runs its body (a
// count of 0 makes it skip the body). A program's root is entered without
// its count, so its repeat is run.
bool doesNothing(const FlatNode& entry, bool root) {
    if (entry.handler == &bml_commands::cmd_action) {
        return true;
    }
    return !root && entry.node->type_ == idOf(C::repeat) && entry.countValue == nullptr &&
           entry.constantCount != 0;
}

// Commands that change their own count while they run (an ended skipwait
// drops an endless count to 0).
bool writesCount(int32_t type) {
    return type == idOf(C::skipwait) || type == idOf(C::skipbulletwait);
}

class Compiler {
public:
    explicit Compiler(FlatBlock& block) : block_(block) {}

    uint32_t addNode(BulletML_Node& node) {
        FlatNode entry;
        entry.node = &node;
        const auto id = static_cast<uint32_t>(node.type_);
        if (id - 1u < static_cast<uint32_t>(bulletml_ids::kLastCommand)) {
            entry.handler = kCommandHandlers[id];
        }
        if (node.countValue_ != nullptr) {
            if (node.countValue_->kind_ == BulletML_Node_Number::kConstant) {
                entry.constantCount = truncateToInt32(node.countValue_->evaluate());
            } else {
                entry.countValue = node.countValue_;
            }
        }
        if (node.type_ == idOf(C::changedirection)) {
            bml_commands::prepareTermAndTarget(entry, BulletMLAttribute::direction);
            entry.prepared = &bml_commands::prepared_changedirection;
        } else if (node.type_ == idOf(C::changespeed)) {
            bml_commands::prepareTermAndTarget(entry, BulletMLAttribute::speed);
            entry.prepared = &bml_commands::prepared_changespeed;
        } else if (node.type_ == idOf(C::fire) || node.type_ == idOf(C::bullet)) {
            auto operands = std::make_unique<FireOperands>(bml_commands::fireOperandsOf(node));
            if (node.type_ == idOf(C::fire)) {
                bml_commands::prepareFireDefaults(*operands);
            }
            block_.fireOperands.push_back(std::move(operands));
            entry.fire = block_.fireOperands.back().get();
            entry.prepared = node.type_ == idOf(C::fire) ? &bml_commands::prepared_fire
                                                         : &bml_commands::prepared_bullet;
        }
        entry.pushesParams = pushesParams(node.type_);
        entry.reevaluatesCount = reevaluatesCount(node.type_);
        entry.isWait = node.type_ == idOf(C::wait);
        block_.pool.push_back(entry);
        return static_cast<uint32_t>(block_.pool.size() - 1);
    }

    uint32_t emit(FlatOp op, uint32_t node, uint32_t target = 0) {
        FlatInstr instr;
        instr.op = op;
        instr.node = node;
        instr.target = target;
        block_.code.push_back(instr);
        return static_cast<uint32_t>(block_.code.size() - 1);
    }

    uint32_t here() const { return static_cast<uint32_t>(block_.code.size()); }

    // ENTER or WAIT of the node at pool index `self`: a constant count inline.
    void emitCounted(FlatOp op, uint32_t self) {
        const FlatNode& entry = block_.pool[self];
        const uint32_t at = emit(op, self);
        if (entry.countValue == nullptr) {
            block_.code[at].flags |= kFlatConstantCount;
            block_.code[at].count = entry.constantCount;
        }
    }

    // EXEC of the node at pool index `self`, unless its command does nothing.
    void emitExec(uint32_t self, bool root = false) {
        const FlatNode& entry = block_.pool[self];
        if (entry.handler != nullptr && !doesNothing(entry, root)) {
            emit(FlatOp::Exec, self);
        }
    }

    // What stands for an elided LEAVE into `parent`: the parent's count
    // evaluated again when it is -1 (a constant reads the same again).
    void emitReeval(uint32_t parent) {
        const FlatNode& entry = block_.pool[parent];
        if (entry.reevaluatesCount && entry.countValue != nullptr) {
            emit(FlatOp::Reeval, parent);
        }
    }

    // The loop test of the node at `self` whose passes start at `start`:
    // nothing for a constant 0 (the test falls through), a plain jump for a
    // constant -1.
    void emitLoop(uint32_t self, uint32_t start) {
        const FlatNode& entry = block_.pool[self];
        if (entry.countValue == nullptr && entry.constantCount == 0) {
            block_.pool[self].loopPc = here();
            return;
        }
        const bool endless = entry.countValue == nullptr && entry.constantCount < 0 &&
                             !writesCount(entry.node->type_);
        const bool volley = !endless && isVolley(start);
        const uint32_t loop = emit(endless ? FlatOp::Jump : FlatOp::Loop, self, start);
        block_.pool[self].loopPc = loop;
        if (volley) {
            block_.code[loop].flags |= kFlatVolleyLoop;
        }
    }

    // Whether the passes from `start` to here are a volley (kFlatVolleyLoop).
    bool isVolley(uint32_t start) const {
        if (!volleyLoops || here() != start + 2) {
            return false;
        }
        const FlatInstr& fire = block_.code[start];
        const FlatInstr& bullet = block_.code[start + 1];
        if (fire.op != FlatOp::Exec || bullet.op != FlatOp::Exec) {
            return false;
        }
        const FlatNode& f = block_.pool[fire.node];
        const FlatNode& b = block_.pool[bullet.node];
        const auto leavesHere = [this](const FlatNode& n) {
            return !n.entered && n.loopPc == here() && n.leavePc == here();
        };
        return f.prepared == &bml_commands::prepared_fire &&
               b.prepared == &bml_commands::prepared_bullet && b.node->parent_ == f.node &&
               leavesHere(f) && leavesHere(b);
    }

    // The children of the node at pool index `parent`: own children inline,
    // a reference's linked target as a call (its block is shared).
    void children(BulletML_Node& node, uint32_t parent) {
        // A reference that runs its target inside the program has it as its
        // last child, appended when the document was linked.
        const ReferenceLink link = referenceLinkOf(node.type_);
        const size_t count = node.children_.size();
        for (size_t i = 0; i < count; ++i) {
            BulletML_Node* child = node.children_[i];
            if (child == nullptr) {
                break;  // the walk stops at the first missing child
            }
            if (link.asChild && i + 1 == count && child->type_ == link.targetType &&
                child->label_ == node.label_) {
                emit(FlatOp::Call, addNode(*child), parent);
            } else {
                inlineNode(*child, parent, FlatOp::Leave);
            }
        }
    }

    // ENTER, EXEC, children, LOOP, then LEAVE into `parent` (or RETURN), or
    // less where the node allows it (see the header).
    void inlineNode(BulletML_Node& node, uint32_t parent, FlatOp leave) {
        const uint32_t self = addNode(node);
        FlatNode& entry = block_.pool[self];
        const FlatNode& up = block_.pool[parent];
        const bool inBody = leave == FlatOp::Leave && !up.pushesParams;
        entry.entryless =
            inBody && ((entry.isWait && node.children_.empty()) ||
                       (!entry.pushesParams && !entry.reevaluatesCount &&
                        entry.countValue == nullptr && entry.constantCount == 0));
        entry.parentEntryless = leave == FlatOp::Leave && up.entryless;
        entry.entrylessDepth =
            static_cast<uint16_t>((leave == FlatOp::Leave ? up.entrylessDepth : 0) +
                                  (entry.entryless ? 1 : 0));
        if (entry.entryless && entry.isWait) {
            emitCounted(FlatOp::Wait, self);
            block_.pool[self].loopPc = block_.pool[self].leavePc = here();
            emitReeval(parent);
            return;
        }
        if (entry.entryless) {
            emitExec(self);
            children(node, self);
            block_.pool[self].loopPc = block_.pool[self].leavePc = here();
            emitReeval(parent);
            return;
        }
        block_.pool[self].entered = true;
        emitCounted(FlatOp::Enter, self);
        const uint32_t start = here();
        emitExec(self);
        children(node, self);
        emitLoop(self, start);
        block_.pool[self].leavePc = emit(leave, parent);
    }

    // EXEC root, children, END.
    void program(BulletML_Node& root) {
        const uint32_t self = addNode(root);
        emitExec(self, true);
        children(root, self);
        const uint32_t end = emit(FlatOp::End, self);
        block_.pool[self].loopPc = end;
        block_.pool[self].leavePc = end;
    }

private:
    FlatBlock& block_;
};

}  // namespace

int32_t FlatNode::evaluatedCount() const { return truncateToInt32(countValue->evaluate()); }

int32_t FlatBlock::countOf(const BulletML_Node& node) {
    return node.countValue_ != nullptr ? truncateToInt32(node.getValue()) : 0;
}

const FlatBlock& FlatBlock::programOf(BulletML_Node& root) {
    if (root.program_ == nullptr) {
        auto block = std::make_unique<FlatBlock>();
        Compiler(*block).program(root);
        root.program_ = std::move(block);
    }
    return static_cast<const FlatBlock&>(*root.program_);
}

const FlatBlock& FlatBlock::functionOf(BulletML_Node& target) {
    if (target.function_ == nullptr) {
        auto block = std::make_unique<FlatBlock>();
        // The RETURN's pool index is unused: the CALL records where to leave.
        Compiler(*block).inlineNode(target, 0, FlatOp::Return);
        target.function_ = std::move(block);
    }
    return static_cast<const FlatBlock&>(*target.function_);
}

void setFlatVolleyLoops(bool on) {
    volleyLoops = on;
}

void compileDocumentPrograms(const BulletML_Node_Manager& document) {
    std::vector<BulletML_Node*> called;
    const auto noteCalls = [&called](const FlatBlock& block) {
        for (const FlatInstr& instr : block.code) {
            BulletML_Node* target = block.pool[instr.node].node;
            if (instr.op == FlatOp::Call && target->function_ == nullptr) {
                called.push_back(target);
            }
        }
    };
    for (BulletML_Node* node : document.nodes()) {
        if (node == nullptr) {
            continue;
        }
        const bool body = node->type_ == idOf(C::action) || node->type_ == idOf(C::repeat);
        if (node == document.root() || !node->label_.empty() || (!node->children_.empty() && !body)) {
            noteCalls(FlatBlock::programOf(*node));
        }
    }
    // A called block may call further; each target is compiled once.
    while (!called.empty()) {
        BulletML_Node* target = called.back();
        called.pop_back();
        if (target->function_ == nullptr) {
            noteCalls(FlatBlock::functionOf(*target));
        }
    }
}

std::string disassembleFlatBlock(const FlatBlock& block) {
    static const char* const kNames[] = {"ENTER", "EXEC", "LOOP",   "JUMP", "LEAVE",
                                         "REEVAL", "WAIT", "CALL", "RETURN", "END"};
    std::string out;
    for (size_t pc = 0; pc < block.code.size(); ++pc) {
        const FlatInstr& instr = block.code[pc];
        const FlatNode& n = block.pool[instr.node];
        out += std::to_string(pc) + " " + kNames[static_cast<size_t>(instr.op)] + " " +
               std::to_string(n.node != nullptr ? n.node->type_ : 0);
        if (instr.op == FlatOp::Loop || instr.op == FlatOp::Jump) {
            out += " -> " + std::to_string(instr.target);
        }
        out += '\n';
    }
    return out;
}
