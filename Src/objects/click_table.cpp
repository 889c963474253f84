/*
 * Maps a (group, id) pair to an object pointer by linear probing in one vector of slots. A search
 * starts at home() and walks on, wrapping at the end, until it meets the key or a null object, so
 * null marks the end of a probe run. assign() doubles the table before it gets more than half
 * full, which is why the probe loops without an end condition stop.
 */
#include "Src/objects/click_table.h"

#include <bit>

namespace {

constexpr size_t kInitialSlots = 64;

}  // namespace

ClickTable::ClickTable() : slots_(kInitialSlots) {}

size_t ClickTable::home(int32_t group, int32_t id) const {
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(group)) << 32 |
                         static_cast<uint32_t>(id);
    // The low 32 bits of the product depend on id alone, since group sits in the key's upper half,
    // so the slot comes from the upper 32 bits.
    const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 32) & (slots_.size() - 1);
}

size_t ClickTable::findSlot(int32_t group, int32_t id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(group, id);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.object == nullptr) {
            return slots_.size();
        }
        if (slot.group == group && slot.id == id) {
            return i;
        }
    }
}

void ClickTable::assign(int32_t group, int32_t id, BulletObject* object) {
    if (object == nullptr) {
        return;
    }
    if ((count_ + 1) * 2 > slots_.size()) {
        grow();
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(group, id);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.object == nullptr) {
            slot = {group, id, object};
            ++count_;
            return;
        }
        if (slot.group == group && slot.id == id) {
            slot.object = object;
            return;
        }
    }
}

BulletObject* ClickTable::find(int32_t group, int32_t id) const {
    const size_t i = findSlot(group, id);
    return i < slots_.size() ? slots_[i].object : nullptr;
}

bool ClickTable::erase(int32_t group, int32_t id, const BulletObject* object) {
    size_t hole = findSlot(group, id);
    if (hole == slots_.size() || slots_[hole].object != object) {
        return false;
    }
    // Backward shift: move later members of the probe run into the hole
    // when their home does not lie between the hole and them.
    const size_t mask = slots_.size() - 1;
    for (size_t i = (hole + 1) & mask; slots_[i].object != nullptr; i = (i + 1) & mask) {
        const size_t want = home(slots_[i].group, slots_[i].id);
        // Both distances wrap through the mask. With the hole at 5 and i at 7, an entry with home
        // 4 moves (3 >= 2), while one with home 6 stays (1 < 2), because a search from 6 does not
        // pass 5.
        if (((i - want) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Slot{};
    --count_;
    return true;
}

void ClickTable::clear() {
    if (count_ == 0) {
        return;
    }
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
    count_ = 0;
}

void ClickTable::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    // assign() counts the entries again as it re-enters them.
    count_ = 0;
    for (const Slot& slot : old) {
        if (slot.object != nullptr) {
            assign(slot.group, slot.id, slot.object);
        }
    }
}
