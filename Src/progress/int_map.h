#pragma once
// IntMap and IntSharedMap: the find-or-insert hash maps of the role-playing
// records, keyed by a 32-bit int.
//
//   bucket(key) = uint32(key) mod bucketCount   (a key hashes to itself)
//
// The map starts with 11 buckets and grows when an insertion takes the
// element count above the bucket count (load factor 1.0); each growth goes
// from n to 2n + 1 buckets: 11, 23, 47, 95, 191, 383, ... Iteration visits
// the buckets in ascending order and, within a bucket, the most recently
// inserted key first. Growth keeps that rule (nodes are relinked in
// insertion order), so the order callers see depends only on the keys and
// the order they were first inserted in: keys below the bucket count come
// out ascending. Saves (chapter flags) and the character lists rely on it.
//
// Entries are never erased one by one; clear() empties the map and returns
// it to 11 buckets. A reference to a value stays valid until clear() or the
// map's destruction (nodes live in fixed chunks that growth never moves).
// A lookup of a key that is present allocates nothing, and neither does an
// empty map, nor an insertion within the room reserve() made.
//
// Not thread-safe; the role-playing state lives on the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class V>
class IntHashMap {
public:
    static constexpr size_t kInitialBuckets = 11;

    // An empty map allocates nothing; the first insertion makes its buckets.
    IntHashMap() = default;

    // The value of `key`, inserted as V{} (0, or an empty pointer) when missing.
    V& operator[](int32_t key) {
        if (V* found = find(key)) {
            return *found;
        }
        return insertNew(key);
    }

    // The value of `key`, or null; never inserts.
    V* find(int32_t key) {
        if (size_ == 0) {
            return nullptr;
        }
        for (uint32_t i = buckets_[bucketOf(key, buckets_.size())]; i != kNone; i = node(i).next) {
            if (node(i).key == key) {
                return &node(i).value;
            }
        }
        return nullptr;
    }
    const V* find(int32_t key) const { return const_cast<IntHashMap*>(this)->find(key); }
    bool contains(int32_t key) const { return find(key) != nullptr; }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t bucketCount() const { return buckets_.empty() ? kInitialBuckets : buckets_.size(); }

    // Makes room for `n` entries in all (buckets and nodes), so that the
    // insertions up to that many allocate nothing; clear() frees the nodes.
    void reserve(size_t n) {
        size_t count = kInitialBuckets;
        while (n > count) {
            count = count * 2 + 1;  // the growth of insertNew
        }
        buckets_.reserve(count);
        const size_t chunks = (n + kChunk - 1) / kChunk;
        chunks_.reserve(chunks);
        while (chunks_.size() < chunks) {
            chunks_.push_back(std::make_unique<Node[]>(kChunk));
        }
    }

    void clear() {
        chunks_.clear();
        buckets_.clear();
        size_ = 0;
    }

    // Calls f(key, value) for every entry in iteration order (see above).
    template <class F>
    void forEach(F&& f) {
        for (const uint32_t head : buckets_) {
            for (uint32_t i = head; i != kNone; i = node(i).next) {
                f(node(i).key, node(i).value);
            }
        }
    }
    template <class F>
    void forEach(F&& f) const {
        for (const uint32_t head : buckets_) {
            for (uint32_t i = head; i != kNone; i = node(i).next) {
                f(node(i).key, static_cast<const V&>(node(i).value));
            }
        }
    }

    IntHashMap(const IntHashMap& other) { *this = other; }
    IntHashMap& operator=(const IntHashMap& other) {
        if (this != &other) {
            clear();
            buckets_ = other.buckets_;
            for (uint32_t i = 0; i < other.size_; ++i) {
                if (i % kChunk == 0) {
                    chunks_.push_back(std::make_unique<Node[]>(kChunk));
                }
                node(i) = other.node(i);
            }
            size_ = other.size_;
        }
        return *this;
    }
    IntHashMap(IntHashMap&&) noexcept = default;
    IntHashMap& operator=(IntHashMap&&) noexcept = default;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kChunk = 16;  // nodes per allocation

    struct Node {
        int32_t key = 0;
        uint32_t next = kNone;
        V value{};
    };

    static size_t bucketOf(int32_t key, size_t count) {
        return static_cast<uint32_t>(key) % count;
    }

    Node& node(uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const Node& node(uint32_t i) const { return chunks_[i / kChunk][i % kChunk]; }

    V& insertNew(int32_t key) {
        if (buckets_.empty()) {
            buckets_.assign(kInitialBuckets, kNone);
        }
        const uint32_t index = static_cast<uint32_t>(size_);
        if (index / kChunk == chunks_.size()) {
            chunks_.push_back(std::make_unique<Node[]>(kChunk));
        }
        node(index) = Node{key, kNone, V{}};
        ++size_;
        if (size_ > buckets_.size()) {
            rehash(buckets_.size() * 2 + 1);  // relinks the new node too
        } else {
            link(index);
        }
        return node(index).value;
    }

    void link(uint32_t index) {
        uint32_t& head = buckets_[bucketOf(node(index).key, buckets_.size())];
        node(index).next = head;
        head = index;
    }

    // Oldest node first, so each bucket again holds its newest key first.
    void rehash(size_t count) {
        buckets_.assign(count, kNone);
        for (uint32_t i = 0; i < size_; ++i) {
            link(i);
        }
    }

    std::vector<uint32_t> buckets_;                 // empty until the first insertion
    std::vector<std::unique_ptr<Node[]>> chunks_;  // nodes in insertion order; never move
    size_t size_ = 0;
};

// Flag, id and availability tables: int key to int value, 0 when missing.
using IntMap = IntHashMap<int32_t>;

// Records shared by key; a missing key reads as an empty pointer.
template <class T>
using IntSharedMap = IntHashMap<std::shared_ptr<T>>;

// The record a shared slot holds, made default when the slot is empty
// (lookups of the role-playing records create what is missing).
template <class T>
T& obtain(std::shared_ptr<T>& slot) {
    if (!slot) {
        slot = std::make_shared<T>();
    }
    return *slot;
}
