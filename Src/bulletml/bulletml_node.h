#pragma once
// BulletML_Node: one element of a read bullet-pattern document.
//
// Ownership: nodes come from BulletML_Node_Allocator (pooled; prefilled with
// kBulletMLNodePrefill constructed nodes at game initialisation) and belong
// to the document that made them, which deletes them back to the pool. A node
// does not own its numbers (they are shared for the whole run) nor its
// children, parent or target (all nodes of the same document).
//
// Thread rule: a node is built on the thread that reads its document (the
// pool is locked for the loaders); once its document runs, the main thread
// only reads it.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/bulletml/node_number.h"
#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"

// A few entries keyed by a 32-bit id: a node holds a handful of parameters
// and keywords, so a flat vector scanned in order beats a hash table.
template <class V>
class IdMap {
public:
    const V* find(int32_t id) const {
        for (const auto& entry : entries_) {
            if (entry.first == id) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    V* find(int32_t id) {
        return const_cast<V*>(static_cast<const IdMap&>(*this).find(id));
    }
    bool contains(int32_t id) const { return find(id) != nullptr; }
    // The entry of the id, created with V() when absent.
    V& operator[](int32_t id) {
        if (V* value = find(id)) {
            return *value;
        }
        return entries_.emplace_back(id, V()).second;
    }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::pair<int32_t, V>> entries_;
};

// "param" values a node may carry: the size of a parameter block.
inline constexpr size_t kMaxNodeValues = 15;
inline constexpr size_t kPresetCount = 11;

// Code that the pattern runtime compiles from a node (opaque here). A node
// owns what was compiled from it, so a document's code goes with its nodes.
struct LinkedCode {
    virtual ~LinkedCode() = default;
};

class BulletML_Node {
    VELLIS_POOLED_CLASS(BulletML_Node)

public:
    // A node from the pool: a ready one, else one built in a raw block.
    static BulletML_Node* create();

    BulletML_Node() = default;
    virtual ~BulletML_Node();
    BulletML_Node(const BulletML_Node&) = delete;
    BulletML_Node& operator=(const BulletML_Node&) = delete;

    // Evaluation (main thread; never fails, whatever is missing reads 0).
    double getParam(int32_t id) const {
        const BulletML_Node_Number* const* number = params_.find(id);
        return number != nullptr ? (*number)->evaluate() : 0.0;
    }
    double getValue() const { return countValue_ != nullptr ? countValue_->evaluate() : 0.0; }
    bool hasParam(int32_t id) const { return params_.contains(id); }
    bool isParamConstant(int32_t id) const {
        const BulletML_Node_Number* const* number = params_.find(id);
        return number != nullptr && (*number)->kind_ == BulletML_Node_Number::kConstant;
    }
    // The first 10 presets, or 10 zeros when the node has none.
    void getPresetValues(double out[10]) const;
    NameId getWord() const { return word_; }

    // Building (the document reader, in document order).
    void setParamFromText(int32_t id, std::string_view text);
    // Appends a "param" value; false (nothing appended) when the node already
    // holds kMaxNodeValues, which the reader reports with its document.
    bool addValueFromText(std::string_view text);
    // Ignored for an index outside 0..10.
    void setPreset(size_t index, double value);
    void setWord(std::string_view text) { word_ = NameId::intern(text); }
    void setFile(std::string_view text) { file_ = NameId::intern(text); }
    void setName(std::string_view text) { name_ = NameId::intern(text); }
    void setBigName(std::string_view text) { bigName_ = NameId::intern(text); }
    void addChild(BulletML_Node* child);

    int32_t type_ = 0;  // element id 1..243; 0 for a document's root
    BulletML_Node_Number* lastValue_ = nullptr;
    IdMap<int32_t> keywords_;                // attribute or element id -> keyword id
    IdMap<BulletML_Node_Number*> params_;    // attribute or element id -> number
    int32_t childCount_ = 0;
    BulletML_Node* parent_ = nullptr;
    BulletML_Node* target_ = nullptr;
    std::vector<BulletML_Node*> children_;
    bool hasChildren_ = false;
    uint8_t valueCount_ = 0;  // == values_.size(), at most kMaxNodeValues
    std::vector<BulletML_Node_Number*> values_;
    BulletML_Node_Number* countValue_ = nullptr;
    std::unique_ptr<std::array<double, kPresetCount>> presets_;
    NameId word_;
    NameId file_;
    WNameId label_;
    NameId name_;
    NameId bigName_;
    // Made lazily by the runtime on the main thread: the program of a runtime
    // started here, and the block a reference calls for this target.
    std::unique_ptr<LinkedCode> program_;
    std::unique_ptr<LinkedCode> function_;
    // 0 when the document is read; the first runtime that passes a `system`
    // "onlyoneinstance" node sets it.
    uint8_t once_ = 0;
    // Where the node's start tag is in its document (from 1; 0 for a node
    // not read from a document), for messages.
    uint32_t line_ = 0;
    uint32_t column_ = 0;
};

// Mutexed: the document loaders take nodes on their own threads.
VELLIS_POOL_TRAITS(BulletML_Node, "BulletML_Node_Allocator", PoolLocking::Locked,
                   PoolWhenEmpty::NewBlock)

using BulletML_Node_Allocator = ObjectAllocator<BulletML_Node>;
