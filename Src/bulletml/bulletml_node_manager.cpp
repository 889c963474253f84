#include "Src/bulletml/bulletml_node_manager.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>
#include <string>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/document_services.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/bulletml/xml_handler.h"
#include "Src/core/fatal.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

BulletML_Node_Manager* currentDocument = nullptr;
DocumentPreloadServices* documentPreloadServices = nullptr;
ScriptFileLoader* scriptFileLoader = nullptr;

namespace {

using C = BulletMLCommand;

constexpr std::array<ReferenceLink, bulletml_ids::kCommandCount> makeLinkTable() {
    std::array<ReferenceLink, bulletml_ids::kCommandCount> table{};
    const auto single = [&table](C reference, C target) {
        table[static_cast<size_t>(idOf(reference))] = {idOf(target), false};
    };
    const auto child = [&table](C reference, C target) {
        table[static_cast<size_t>(idOf(reference))] = {idOf(target), true};
    };
    single(C::bulletref, C::bullet);
    child(C::fireref, C::fire);
    child(C::actionref, C::action);
    single(C::presentref, C::present);
    child(C::imgref, C::img);
    single(C::enemyref, C::enemy);
    child(C::createref, C::create);
    single(C::revengeref, C::revenge);
    single(C::shotref, C::shot);
    single(C::playerref, C::player);
    single(C::objectref, C::object);
    single(C::soundref, C::sound);
    child(C::trackref, C::track);
    single(C::selectableref, C::selectable);
    single(C::cursorref, C::cursor);
    single(C::unselectedref, C::unselected);
    single(C::selectedref, C::selected);
    single(C::decidedref, C::decided);
    single(C::itemref, C::item);
    single(C::bombref, C::bomb);
    child(C::meshref, C::mesh);
    single(C::damageref, C::damage);
    single(C::dobjectref, C::dobject);
    child(C::objmeshref, C::objmesh);
    child(C::objshapemeshref, C::objshapemesh);
    single(C::laserobjectref, C::laserobject);
    child(C::laserimgref, C::laserimg);
    single(C::laserbulletref, C::laserbullet);
    single(C::lasershotref, C::lasershot);
    single(C::laserenemyref, C::laserenemy);
    single(C::laserbombref, C::laserbomb);
    child(C::circleimgref, C::circleimg);
    child(C::ringimgref, C::ringimg);
    return table;
}

constexpr std::array<ReferenceLink, bulletml_ids::kCommandCount> kLinks = makeLinkTable();

}  // namespace

ReferenceLink referenceLinkOf(int32_t referenceType) {
    if (referenceType < 0 || referenceType >= bulletml_ids::kCommandCount) {
        return {};
    }
    return kLinks[static_cast<size_t>(referenceType)];
}

BulletML_Node_Manager::BulletML_Node_Manager() = default;

BulletML_Node_Manager::~BulletML_Node_Manager() {
    releaseNodes();
}

void BulletML_Node_Manager::releaseNodes() {
    for (BulletML_Node* node : nodes_) {
        delete node;  // back to the node pool
    }
    nodes_.clear();
    labelCache_.clear();
    name_.clear();
    root_ = nullptr;
    current_ = nullptr;
}

void BulletML_Node_Manager::reset() {
    releaseNodes();
    ensureRoot();
}

void BulletML_Node_Manager::ensureRoot() {
    if (root_ == nullptr) {
        root_ = BulletML_Node::create();
        nodes_.push_back(root_);
    }
    current_ = root_;
}

BulletML_Node* BulletML_Node_Manager::newNode() {
    BulletML_Node* node = BulletML_Node::create();
    nodes_.push_back(node);
    current_->addChild(node);
    current_ = node;
    return node;
}

BulletML_Node* BulletML_Node_Manager::findNode(int32_t type, WNameId label) {
    return findNode(type, label, nullptr);
}

BulletML_Node* BulletML_Node_Manager::findNode(int32_t type, WNameId label, const BulletML_Node* referrer) {
    if (const auto cached = labelCache_.find(label);
        cached != labelCache_.end() && cached->second->type_ == type) {
        return cached->second;
    }
    for (BulletML_Node* node : nodes_) {
        if (node->type_ == type && node->label_ == label) {
            labelCache_[label] = node;
            return node;
        }
    }
    if (lenient_ != 0) {
        return nullptr;
    }
    // The program cannot run a document whose named part is missing; say
    // which one, and where it is asked for, before stopping, so the author
    // can find it.
    const NameId typeName = nameOf(type);
    const std::string element = typeName.empty() ? std::to_string(type) : typeName.text();
    const std::string labelText = toNarrowString(label.text());
    const std::string document = name_.empty() ? std::string("(unnamed)") : name_;
    std::string where;
    if (referrer != nullptr && referrer->line_ != 0) {
        const NameId referrerName = nameOf(referrer->type_);
        where = "referred to by <" + (referrerName.empty() ? std::to_string(referrer->type_) : referrerName.text()) +
                "> at " + documentLocation(document, referrer->line_, referrer->column_);
    } else {
        where = "asked for in " + document;
    }
    fatalError("ラベルが見つかりません: " + element + " label=\"" + labelText + "\" (" + where +
               "; expected an element <" + element + " label=\"" + labelText + "\"> in the document)");
}

std::string nodeLocationSuffix(const BulletML_Node& node) {
    if (node.line_ == 0) {
        return {};
    }
    const std::string document = currentDocument != nullptr ? currentDocument->name_ : std::string();
    return " (" + documentLocation(document, node.line_, node.column_) + ")";
}

void BulletML_Node_Manager::resolveReferences() {
    // findNode may append nothing to nodes_, so walking by index is safe.
    for (BulletML_Node* node : nodes_) {
        const ReferenceLink link = referenceLinkOf(node->type_);
        if (link.targetType == 0) {
            continue;
        }
        BulletML_Node* target = findNode(link.targetType, node->label_, node);
        if (link.asChild) {
            node->addChild(target);  // ignores null
        } else {
            node->target_ = target;
        }
    }
}

const BulletML_Node* BulletML_Node_Manager::findTooDeepReference() const {
    // Depth first over the linked tree (children, including the targets that
    // references append), without recursion: the deepest chain of
    // child-linked references below each node, memoised; a node met again
    // while it is on the path closes a cycle.
    enum : uint8_t { kUnseen = 0, kOnPath = 1, kDone = 2 };
    std::unordered_map<const BulletML_Node*, std::pair<uint8_t, int32_t>> seen;  // state, depth
    seen.reserve(nodes_.size());
    struct Frame {
        const BulletML_Node* node;
        size_t next;
        int32_t deepest;  // deepest chain below the children done so far
    };
    std::vector<Frame> path;
    if (root_ == nullptr) {
        return nullptr;
    }
    path.push_back({root_, 0, 0});
    seen[root_] = {kOnPath, 0};
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.node->children_.size()) {
            const BulletML_Node* child = frame.node->children_[frame.next++];
            if (child == nullptr) {
                continue;
            }
            auto& [state, depth] = seen[child];
            if (state == kOnPath) {
                return frame.node;  // a cycle
            }
            if (state == kDone) {
                frame.deepest = std::max(frame.deepest, depth);
                continue;
            }
            state = kOnPath;
            path.push_back({child, 0, 0});
            continue;
        }
        const int32_t own = referenceLinkOf(frame.node->type_).asChild ? 1 : 0;
        const int32_t depth = frame.deepest + own;
        if (depth > kMaxReferenceDepth) {
            return frame.node;
        }
        const BulletML_Node* done = frame.node;
        seen[done] = {kDone, depth};
        path.pop_back();
        if (!path.empty()) {
            path.back().deepest = std::max(path.back().deepest, depth);
        }
    }
    return nullptr;
}

bool BulletML_Node_Manager::checkReferenceDepth() {
    const BulletML_Node* bad = findTooDeepReference();
    if (bad == nullptr) {
        return true;
    }
    // The reader's report for a document that cannot run.
    const NameId typeName = nameOf(bad->type_);
    writeDebugLine("");
    writeDebugLine(kBanner53);
    const std::string document = name_.empty() ? std::string("(unnamed)") : name_;
    const std::string reason =
        "不正なドキュメントです: " + document + ": references nest deeper than " +
        std::to_string(kMaxReferenceDepth) + " or refer back to themselves at " +
        (typeName.empty() ? std::to_string(bad->type_) : typeName.text()) + " label=\"" +
        toNarrowString(bad->label_.text()) + "\"" +
        (bad->line_ != 0 ? " (" + documentLocation(document, bad->line_, bad->column_) + ")" : std::string());
    writeDebugProblem(reason);
    writeDebugLine("");
    fatalStop(reason);
}

namespace {
const BulletML_Node* preloadingNode = nullptr;
}  // namespace

const BulletML_Node* BulletML_Node_Manager::nodeBeingPreloaded() { return preloadingNode; }

void BulletML_Node_Manager::preloadResources() {
    DocumentPreloadServices* services = documentPreloadServices;
    if (services == nullptr) {
        return;
    }
    DSoundObject* holder = services->createSoundObject();
    struct Clear {
        ~Clear() { preloadingNode = nullptr; }
    } clearAfter;
    for (const BulletML_Node* node : nodes_) {
        preloadingNode = node;
        switch (static_cast<C>(node->type_)) {
            case C::img:
            case C::laserimg:
            case C::circleimg:
            case C::ringimg:
            case C::setmeshtexture:
                services->prepareImage(node->file_.text());
                break;
            case C::track:
            case C::soundtrack:
                // Flag 1 marks a track that is loaded when it plays.
                if (static_cast<int64_t>(node->getParam(idOf(BulletMLAttribute::flag))) != 1) {
                    services->loadSound(node->file_.text(), kSoundTypeRaw, holder);
                }
                break;
            case C::mesh:
            case C::objmesh:
                services->createHiddenMesh(node->file_.text(), node->label_);
                break;
            default:
                break;
        }
    }
    if (holder != nullptr) {
        services->vanishSoundObject(holder);
    }
}

void BulletML_Node_Manager::registerDebugNodes() {
    DocumentPreloadServices* services = documentPreloadServices;
    if (services == nullptr) {
        return;
    }
    for (const BulletML_Node* node : nodes_) {
        if (node->type_ == idOf(C::debugscreenstr)) {
            services->addDebugScreenEntry(node, 1);
        } else if (node->type_ == idOf(C::debugscreenval)) {
            services->addDebugScreenEntry(node, 0);
        }
    }
}
