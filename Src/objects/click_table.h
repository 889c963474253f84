#pragma once
// ClickTable: the click-object table of the bullet-object manager, from
// (click group, click id) to the object registered last under that key.
//
// The mouse step refills it every logic step, so it is an open-addressing
// table (linear probing, deletion by backward shift) in storage it keeps:
// clear() empties it without freeing, and a refill allocates only when more
// keys are registered than ever before. The table does not own the objects;
// an object's owner erases its entry before the block goes back to the pool.

#include <cstddef>
#include <cstdint>
#include <vector>

class BulletObject;

class ClickTable {
public:
    ClickTable();

    // Enters the object under the key, replacing what the key named.
    void assign(int32_t group, int32_t id, BulletObject* object);
    // The object under the key, or null.
    BulletObject* find(int32_t group, int32_t id) const;
    // Removes the key's entry when it names `object`; false otherwise.
    bool erase(int32_t group, int32_t id, const BulletObject* object);
    // Empties the table; keeps its storage.
    void clear();

    size_t size() const { return count_; }
    size_t capacity() const { return slots_.size(); }

    // Calls f(object) for every entry, in no particular order.
    template <class F>
    void forEach(F f) const {
        for (const Slot& slot : slots_) {
            if (slot.object != nullptr) {
                f(slot.object);
            }
        }
    }

private:
    struct Slot {
        int32_t group = 0;
        int32_t id = 0;
        BulletObject* object = nullptr;  // null: empty slot
    };

    size_t home(int32_t group, int32_t id) const;
    size_t findSlot(int32_t group, int32_t id) const;  // slots_.size() when missing
    void grow();

    std::vector<Slot> slots_;  // size a power of two, at most half full
    size_t count_ = 0;
};
