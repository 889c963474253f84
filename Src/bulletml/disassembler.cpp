/*
 * Turns compiled expressions, numbers and node trees into indented text by appending to one string
 * that is passed down by reference. The three public functions each start an empty string and hand
 * it to the lister for their level. A node tree is walked by listTree, which has listNodeOwn write
 * each node; that calls listNumber for its values, and listNumber calls listToken when a value has
 * a compiled tree. Nothing is evaluated, so a listing needs no published evaluation context.
 */
#include "Src/bulletml/disassembler.h"

#include <unordered_set>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/calc_token.h"
#include "Src/bulletml/node_number.h"
#include "Src/bulletml/vocabulary.h"
#include "shared/string_conv.h"

namespace {

// Slots are zero-based while documents count from one, so slot 0 gives "$1" and slot 14 gives
// "$15". The sum is done in 64 bits because adding 1 to the largest int32_t would overflow.
std::string slotText(int32_t slot) {
    std::string text = "$";
    text += std::to_string(static_cast<int64_t>(slot) + 1);
    return text;
}

const char* operatorName(CalcTokenKind kind) {
    switch (kind) {
        case CalcTokenKind::Add: return "add";
        case CalcTokenKind::Subtract: return "sub";
        case CalcTokenKind::Multiply: return "mul";
        case CalcTokenKind::Divide: return "div";
        case CalcTokenKind::Remainder: return "mod";
        case CalcTokenKind::Greater: return "gt";
        case CalcTokenKind::Less: return "lt";
        case CalcTokenKind::Equal: return "eq";
        default: return "?";
    }
}

// Recurses once per tree level, relying on the depth limit set when the expression was compiled.
// An operator must already be linked, since both operand pointers are followed unchecked.
void listToken(const CalcToken& token, size_t indent, std::string& out) {
    out.append(indent * 2, ' ');
    switch (token.kind) {
        case CalcTokenKind::Constant:
            out += "const " + shortestNumberText(token.value);
            break;
        case CalcTokenKind::Param:
            out += "param " + slotText(token.slot);
            break;
        case CalcTokenKind::Local:
            out += "local " + token.name.text();
            break;
        case CalcTokenKind::SystemVariable:
            out += "sysvar " + token.name.text() + " (" +
                   std::to_string(token.systemVariableId) + ")";
            break;
        case CalcTokenKind::Global:
            out += "global " + token.name.text();
            break;
        case CalcTokenKind::ObjectVariable:
            out += "object " + token.name.text();
            break;
        case CalcTokenKind::ParentVariable:
            out += "parent " + token.name.text();
            break;
        default:
            out += operatorName(token.kind);
            out += '\n';
            // The left operand is listed first for every operator, so the listing shows the
            // written order, not the evaluation order, which is right first for add, mul and mod.
            listToken(*token.left, indent + 1, out);
            listToken(*token.right, indent + 1, out);
            // Returns early because the operator's line was ended before its operands; the shared
            // newline below would add a blank line.
            return;
    }
    out += '\n';
}

// The number's own line (after what the caller wrote), `suffix` at its end,
// and for expressions the tree below it.
void listNumber(const BulletML_Node_Number& number, size_t indent, const std::string& suffix,
                std::string& out) {
    switch (number.kind_) {
        case BulletML_Node_Number::kConstant:
            out += "const " + shortestNumberText(number.constant_);
            break;
        case BulletML_Node_Number::kParam:
            out += "param " + slotText(number.slot_);
            break;
        case BulletML_Node_Number::kSystemVariable:
            out += "sysvar " + number.name_.text() + " (" +
                   std::to_string(number.systemVariableId_) + ")";
            break;
        case BulletML_Node_Number::kLocal:
            out += "local " + number.name_.text();
            break;
        case BulletML_Node_Number::kGlobal:
            out += "global " + number.name_.text();
            break;
        case BulletML_Node_Number::kObjectVariable:
            out += "object " + number.name_.text();
            break;
        case BulletML_Node_Number::kParentVariable:
            out += "parent " + number.name_.text();
            break;
        default:
            // The suffix goes in before the tree, so a keyword stays on the "expr" line instead of
            // trailing the last operand.
            out += "expr" + suffix + "\n";
            if (number.root() != nullptr) {
                listToken(*number.root(), indent + 1, out);
            }
            return;
    }
    out += suffix + "\n";
}

// An id without a name is still shown, as "#" and its number, so 7 would read "#7".
std::string idName(int32_t id) {
    const NameId name = nameOf(id);
    if (!name.empty()) {
        return name.text();
    }
    std::string text = "#";
    text += std::to_string(id);
    return text;
}

// The lines of one node without its children.
void listNodeOwn(const BulletML_Node& node, size_t indent, std::string& out) {
    const std::string pad(indent * 2, ' ');
    out += pad + (node.type_ == 0 ? std::string("root") : idName(node.type_));
    if (!node.label_.empty()) {
        out += " label=\"" + toNarrowString(node.label_.text()) + "\"";
    }
    const std::pair<const char*, NameId> texts[] = {{"name", node.name_},
                                                    {"bigname", node.bigName_},
                                                    {"file", node.file_},
                                                    {"word", node.word_}};
    for (const auto& [label, text] : texts) {
        if (!text.empty()) {
            out += std::string(" ") + label + "=\"" + text.text() + "\"";
        }
    }
    out += '\n';
    const std::string inner(indent * 2 + 2, ' ');
    // A parameter and a keyword can share an id; the keyword is then put in brackets on the
    // parameter's line.
    for (const auto& [id, number] : node.params_) {
        const int32_t* keyword = node.keywords_.find(id);
        out += inner + idName(id) + ": ";
        // With a node at indent 0 its values start after 2 spaces; passing 1 here makes listNumber
        // list an expression's root token at level 2, after 4 spaces, so the tree sits below its
        // value.
        listNumber(*number, indent + 1,
                   keyword != nullptr ? " [" + keywordNameOf(*keyword).text() + "]" : "", out);
    }
    for (const auto& [id, keyword] : node.keywords_) {
        // Keywords whose id also has a parameter were written by the loop above; skipping them
        // keeps each from appearing twice.
        if (!node.params_.contains(id)) {
            out += inner + idName(id) + ": [" + keywordNameOf(keyword).text() + "]\n";
        }
    }
    for (size_t i = 0; i < node.values_.size(); ++i) {
        out += inner + "value " + std::to_string(i) + ": ";
        listNumber(*node.values_[i], indent + 1, "", out);
    }
    if (node.presets_) {
        out += inner + "presets:";
        for (const double value : *node.presets_) {
            out += ' ';
            out += shortestNumberText(value);
        }
        out += '\n';
    }
    // Only the target's type and label are named; its contents are not listed from here.
    if (node.target_ != nullptr) {
        out += inner + "target: " + idName(node.target_->type_) + " label=\"" +
               toNarrowString(node.target_->label_.text()) + "\"\n";
    }
}

// The node and its children, depth first without recursion: references
// append their targets as children, so the linked tree may be far deeper
// than any document. A child already on the path is named, not entered.
void listTree(const BulletML_Node& root, std::string& out) {
    struct Frame {
        const BulletML_Node* node;
        size_t next;  // the next child to list
    };
    std::vector<Frame> path;
    // Holds exactly the nodes on the current path, for a quick ancestor test. A node leaves it
    // when its frame is popped, so one shared by two branches is listed in full under both, and
    // only a real cycle is cut.
    std::unordered_set<const BulletML_Node*> onPath;
    listNodeOwn(root, 0, out);
    path.push_back({&root, 0});
    onPath.insert(&root);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.node->children_.size()) {
            onPath.erase(frame.node);
            path.pop_back();
            continue;
        }
        // The index advances before the child is handled, so the walk resumes at the next sibling.
        // It also has to happen before the push below, which may reallocate the vector and leave
        // `frame` dangling.
        const BulletML_Node* child = frame.node->children_[frame.next++];
        if (onPath.count(child) != 0) {
            out += std::string(path.size() * 2, ' ') + "-> " + idName(child->type_) + " label=\"" +
                   toNarrowString(child->label_.text()) + "\" (loop)\n";
            continue;
        }
        // The path length is the child's depth: with only the root on it, the size is 1 and the
        // child is indented by two spaces.
        listNodeOwn(*child, path.size(), out);
        path.push_back({child, 0});
        onPath.insert(child);
    }
}

}  // namespace

std::string disassembleExpression(const CalcToken* root) {
    std::string out;
    if (root != nullptr) {
        listToken(*root, 0, out);
    }
    return out;
}

std::string disassembleNumber(const BulletML_Node_Number& number) {
    std::string out;
    listNumber(number, 0, "", out);
    return out;
}

std::string disassembleNodeTree(const BulletML_Node* root) {
    std::string out;
    if (root != nullptr) {
        listTree(*root, out);
    }
    return out;
}
