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
// map's destruction (nodes live in a deque, growth moves none of them).
// A lookup of a key that is present allocates nothing.
//
// Not thread-safe; the role-playing state lives on the main thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

template <class V>
class IntHashMap {
public:
    static constexpr size_t kInitialBuckets = 11;

    IntHashMap() : buckets_(kInitialBuckets, kNone) {}

    // The value of `key`, inserted as V{} (0, or an empty pointer) when missing.
    V& operator[](int32_t key) {
        if (V* found = find(key)) {
            return *found;
        }
        return insertNew(key);
    }

    // The value of `key`, or null; never inserts.
    V* find(int32_t key) {
        for (uint32_t i = buckets_[bucketOf(key, buckets_.size())]; i != kNone; i = nodes_[i].next) {
            if (nodes_[i].key == key) {
                return &nodes_[i].value;
            }
        }
        return nullptr;
    }
    const V* find(int32_t key) const { return const_cast<IntHashMap*>(this)->find(key); }
    bool contains(int32_t key) const { return find(key) != nullptr; }

    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    size_t bucketCount() const { return buckets_.size(); }

    void clear() {
        nodes_.clear();
        buckets_.assign(kInitialBuckets, kNone);
    }

    // Calls f(key, value) for every entry in iteration order (see above).
    template <class F>
    void forEach(F&& f) {
        for (const uint32_t head : buckets_) {
            for (uint32_t i = head; i != kNone; i = nodes_[i].next) {
                f(nodes_[i].key, nodes_[i].value);
            }
        }
    }
    template <class F>
    void forEach(F&& f) const {
        for (const uint32_t head : buckets_) {
            for (uint32_t i = head; i != kNone; i = nodes_[i].next) {
                f(nodes_[i].key, static_cast<const V&>(nodes_[i].value));
            }
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Node {
        int32_t key;
        uint32_t next;
        V value;
    };

    static size_t bucketOf(int32_t key, size_t count) {
        return static_cast<uint32_t>(key) % count;
    }

    V& insertNew(int32_t key) {
        nodes_.push_back(Node{key, kNone, V{}});
        if (nodes_.size() > buckets_.size()) {
            rehash(buckets_.size() * 2 + 1);  // relinks the new node too
        } else {
            link(static_cast<uint32_t>(nodes_.size() - 1));
        }
        return nodes_.back().value;
    }

    void link(uint32_t index) {
        uint32_t& head = buckets_[bucketOf(nodes_[index].key, buckets_.size())];
        nodes_[index].next = head;
        head = index;
    }

    // Oldest node first, so each bucket again holds its newest key first.
    void rehash(size_t count) {
        buckets_.assign(count, kNone);
        for (uint32_t i = 0; i < nodes_.size(); ++i) {
            link(i);
        }
    }

    std::vector<uint32_t> buckets_;
    std::deque<Node> nodes_;  // insertion order; stable addresses
};

// Flag, id and availability tables: int key to int value, 0 when missing.
using IntMap = IntHashMap<int32_t>;

// Records shared by key; a missing key reads as an empty pointer.
template <class T>
using IntSharedMap = IntHashMap<std::shared_ptr<T>>;
