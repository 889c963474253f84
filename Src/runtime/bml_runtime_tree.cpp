// The tree-walking step of a pattern runtime: the node cursor, its stacks
// and the reference-action calls, walked node by node. The flat program
// (execFlat, bml_runtime.cpp) is what the game runs; this walk is the
// reference the tests and benchmarks hold it to.

#include <string>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/core/fatal.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

int ExBulletML_Runtime::execTree() {
    if (node_ == nullptr) {
        return 0;
    }
    ++framesRun_;
    if (!cursorStack_.empty()) {
        cursor_ = cursorStack_.pop();
        node_->cursor_ = cursor_;
    }
    const EvaluationContext savedContext = evaluationContext;
    ExBulletML_Runtime* const savedExecuting = executing_;
    executing_ = this;
    publish();
    budgetStop_ = false;
    uint32_t commandsLeft = commandBudgetOfThisExec();
    for (;;) {
        const int r = execNode();
        if (retryCommand_) {
            retryCommand_ = false;  // node_ stays: the next frame runs it again
            break;
        }
        if (r != 0 && r != 1) {
            break;
        }
        if (r == 1) {
            leaveNode();
        }
        if (gotoNext() != 0) {
            break;
        }
        // node_ is the next command: the next frame starts there.
        if (--commandsLeft == 0) {
            logBudgetStop("command");
            break;
        }
        if (budgetStop_) {
            break;
        }
    }
    budgetStop_ = false;
    cursorStack_.push(cursor_);
    executing_ = savedExecuting;
    evaluationContext = savedContext;
    return 0;
}

int ExBulletML_Runtime::execNode() {
    if (node_ == nullptr) {
        return 2;
    }
    const auto id = static_cast<uint32_t>(node_->type_);
    if (id - 1u >= static_cast<uint32_t>(bulletml_ids::kLastCommand)) {
        return 0;  // the root (0) and meta elements: their children run
    }
    return kCommandHandlers[id](*this, *node_);
}

void ExBulletML_Runtime::enterChild() {
    BulletML_Node* parent = node_;
    nodeStack_.push(parent);
    cursorStack_.push(cursor_);
    countStack_.push(count_);
    counterStack_.push(counter_);
    const int32_t at = parent->cursor_;
    node_ = (at >= 0 && at < parent->childCount_) ? parent->children_[static_cast<size_t>(at)]
                                                   : nullptr;
    count_ = node_ != nullptr ? countOf(node_) : 0;
    counter_ = 0;
    if (node_ != nullptr) {
        node_->cursor_ = 0;
    }
    cursor_ = 0;
}

void ExBulletML_Runtime::leaveNode() {
    if (nodeStack_.empty()) {
        node_ = nullptr;
        return;
    }
    node_ = nodeStack_.pop();
    counter_ = counterStack_.popOr(0);
    const int32_t saved = countStack_.empty() ? 0 : countStack_.top();
    if (node_ != nullptr && pushesParams(node_->type_)) {
        if (!paramStack_.empty()) {
            releaseParamBlock(params_);
            params_ = paramStack_.pop();
            publish();
        }
        count_ = saved;
    } else if (node_ != nullptr && reevaluatesCount(node_->type_) && saved == -1) {
        count_ = countOf(node_);
    } else {
        count_ = saved;
    }
    if (!countStack_.empty()) {
        countStack_.pop();
    }
    cursor_ = cursorStack_.popOr(0) + 1;
    if (node_ != nullptr) {
        node_->cursor_ = cursor_;
    }
}

void ExBulletML_Runtime::rewind() {
    node_->cursor_ = 0;
    cursor_ = 0;
}

int ExBulletML_Runtime::gotoNext() {
    for (;;) {
        if (node_ == nullptr) {
            return 2;
        }
        const int32_t at = node_->cursor_;
        if (at >= 0 && at < node_->childCount_ &&
            node_->children_[static_cast<size_t>(at)] != nullptr) {
            enterChild();
            return 0;
        }
        if (node_ == root_) {
            node_ = nullptr;
            return 2;
        }
        if (count_ != 0) {
            if (counter_ + 1 < count_) {
                ++counter_;
                rewind();
                return 0;
            }
            if (count_ == -1) {
                rewind();
                return 0;
            }
            // The passes are done; leaveNode gives the parent its counter.
        }
        leaveNode();
        if (node_ == nullptr) {
            return 2;
        }
    }
}

int ExBulletML_Runtime::enterActionRef() {
    BulletML_Node& node = *node_;
    // The command runs before any child: the target is the first child.
    if (node.childCount_ > 0 && node.children_[0] != nullptr) {
        pushParams(&node);
        return 0;
    }
    // The document names an action it does not hold: the program cannot go
    // on. Say which, then take the fatal path (non-zero exit).
    fatalError(toNarrowString(node.label_.text()) + " 参照先が不明です" + nodeLocationSuffix(node));
}
