#pragma once
// BulletML_Node_Manager: one read bullet-pattern document.
//
// It owns every node of the document (nodes_, the root first, then in the
// order their start tags were read) and returns them to the node pool on
// reset and on destruction. The top-level elements hang under root_; current_
// is the node whose element is open while reading.
//
// Labels: labelCache_ maps a label to the node last declared with it while
// reading, or last found by a walk of findNode. Lookups are by element type
// and label; a label shared by nodes of different types still works (the
// walk finds the right one each time the asked type changes).
//
// Thread rule: a document is built on the thread that parses it (one parse
// at a time); it is linked, preloaded and searched on the main thread only,
// after its loader has finished.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"

class BulletML_Node;

class BulletML_Node_Manager {
public:
    BulletML_Node_Manager();
    virtual ~BulletML_Node_Manager();
    BulletML_Node_Manager(const BulletML_Node_Manager&) = delete;
    BulletML_Node_Manager& operator=(const BulletML_Node_Manager&) = delete;

    // The node of that element type and label. Not found: null while
    // lenient_ is set; otherwise the loaders' fatal stop (after a log line
    // naming the type and label).
    BulletML_Node* findNode(int32_t type, WNameId label);
    // The same for a reference: a missing target's message also names
    // where the referring node is.
    BulletML_Node* findNode(int32_t type, WNameId label, const BulletML_Node* referrer);

    // Links every reference element to its target by label: a single target
    // into target_, a child target appended as a child. Missing targets stay
    // unlinked without a message. The scene switch sets lenient_ around it.
    void resolveReferences();

    // Reference elements whose target runs inside the referring program
    // (actionref, fireref and the other child-linked forms) nest; a document
    // whose references nest deeper than kMaxReferenceDepth, or refer back to
    // themselves, could never finish a frame. After resolveReferences: true
    // when the document is within the limit; otherwise the reader's report
    // for an invalid document (log lines naming the reference) and the
    // loaders' fatal stop.
    static constexpr int32_t kMaxReferenceDepth = 64;
    bool checkReferenceDepth();
    // The reference that breaks the limit, or null; no report.
    const BulletML_Node* findTooDeepReference() const;

    // Loads what the document names ahead of play: image sprite managers
    // (sprites hidden), raw sound tracks (held by one sound object that is
    // vanished afterwards), hidden labelled meshes. Main thread.
    void preloadResources();
    // The node whose resource preloadResources is loading (for the messages
    // of a resource that cannot be had); null outside it.
    static const BulletML_Node* nodeBeingPreloaded();

    // Hands the debug-screen elements to the debug screen (debugscreenstr
    // kind 1, debugscreenval kind 0), in document order.
    void registerDebugNodes();

    // Throws the document away: every node back to the pool, cache emptied,
    // a new root that is also the current node.
    void reset();
    // Creates the root when there is none and makes it current.
    void ensureRoot();
    // A pooled node appended to nodes_ and to current_'s children; it becomes
    // current_.
    BulletML_Node* newNode();

    const std::vector<BulletML_Node*>& nodes() const { return nodes_; }
    BulletML_Node* root() const { return root_; }

    BulletML_Node* current_ = nullptr;
    std::unordered_map<WNameId, BulletML_Node*> labelCache_;
    int32_t lenient_ = 0;
    // The name of the first document read into this tree since the last
    // reset (for log lines about the document); set by the reader.
    std::string name_;

private:
    void releaseNodes();

    std::vector<BulletML_Node*> nodes_;
    BulletML_Node* root_ = nullptr;
};

// The document of the running scene; set by the scene switch, read by the
// runtime and the other users of findNode. Never points at a document after
// its reset. Main thread only.
extern BulletML_Node_Manager* currentDocument;

// " (<document>, line L, column C)" of a node of the current document, for
// the runtime's messages; empty for a node that was not read from one.
std::string nodeLocationSuffix(const BulletML_Node& node);

// The element type a reference element links to, and whether the target is
// appended as a child (else stored as the single target). 0 for elements
// that are not linked here.
struct ReferenceLink {
    int32_t targetType = 0;
    bool asChild = false;
};
ReferenceLink referenceLinkOf(int32_t referenceType);
