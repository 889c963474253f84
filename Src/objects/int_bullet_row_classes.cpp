// The object list's rows between passes: how many frames a plain row has
// run since its object last counted them, folding them back when the object
// takes its own step again, and the classes of plain rows (the limits,
// collision shape and edge rules the kernel compares), interned per list.
// The kernel that runs plain rows is in int_bullet_object_manager.cpp.
#include "Src/objects/int_bullet_object_manager.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Src/objects/bullet_object.h"

int32_t IntBulletObjectManager::plainFramesOf(size_t i) const {
    const HotRow& r = rows_[i];
    if ((r.bits & row_bits::kPlainFrames) == 0) {
        return 0;
    }
    // The passes from plainFrom up to the last one that reached this slot.
    const bool reachedNow = walkDepth_ == 0 || cursor_ > i;
    const int64_t last = int64_t{passCount_} - (reachedNow ? 0 : 1);
    return static_cast<int32_t>(last - r.plainFrom + 1);
}

int32_t IntBulletObjectManager::frameCountOf(const BulletObject& object) const {
    const HotRow* r = &object.row();
    if (rows_.empty() || r < rows_.data() || r >= rows_.data() + rows_.size()) {
        return object.frameCount_;
    }
    return object.frameCount_ + plainFramesOf(static_cast<size_t>(r - rows_.data()));
}

void IntBulletObjectManager::foldPlainFrames(BulletObject& object) {
    object.foldAsleepFrames();
    HotRow* r = &object.row();
    if ((r->bits & row_bits::kPlainFrames) != 0 && !rows_.empty() && r >= rows_.data() &&
        r < rows_.data() + rows_.size()) {
        object.frameCount_ += plainFramesOf(static_cast<size_t>(r - rows_.data()));
    }
    r->bits = static_cast<uint8_t>((r->bits & ~row_bits::kPlainFrames) | row_bits::kGeneral);
}

namespace {

uint32_t classHash(const RowClass& c) {
    static_assert(sizeof(RowClass) % sizeof(uint32_t) == 0);
    uint32_t words[sizeof(RowClass) / sizeof(uint32_t)];
    std::memcpy(words, &c, sizeof words);
    uint32_t h = 2166136261u;
    for (uint32_t w : words) {
        h = (h ^ w) * 16777619u;
        h ^= h >> 15;
    }
    return h;
}

// Room for this many classes per list; a row whose class does not fit stays
// general (correct, only slower).
constexpr size_t kMaxClasses = 1024;
constexpr size_t kClassSlots = 2048;  // a power of two, twice the classes

}  // namespace

void IntBulletObjectManager::forgetClasses() {
    classes_.clear();
    std::fill(classSlots_.begin(), classSlots_.end(), uint16_t{0});
    newObjectClass_ = -1;
}

int IntBulletObjectManager::internClass(const RowClass& c) {
    if (classSlots_.empty()) {
        classSlots_.assign(kClassSlots, 0);
        classes_.reserve(kMaxClasses);
    }
    // Objects made one after another (a volley) mostly share their class.
    if (lastClass_ < classes_.size() && std::memcmp(&classes_[lastClass_], &c, sizeof c) == 0) {
        return static_cast<int>(lastClass_);
    }
    size_t slot = classHash(c) & (kClassSlots - 1);
    while (classSlots_[slot] != 0) {
        const uint16_t index = static_cast<uint16_t>(classSlots_[slot] - 1);
        if (std::memcmp(&classes_[index], &c, sizeof c) == 0) {
            lastClass_ = index;
            return index;
        }
        slot = (slot + 1) & (kClassSlots - 1);
    }
    if (classes_.size() >= kMaxClasses) {
        return -1;
    }
    classes_.push_back(c);
    classSlots_[slot] = static_cast<uint16_t>(classes_.size());
    lastClass_ = classes_.size() - 1;
    return static_cast<int>(lastClass_);
}

int IntBulletObjectManager::classOf(const BulletObject& object) {
    static_assert(sizeof(RowClass) == 15 * sizeof(float), "no padding: classes compare as bytes");
    RowClass c{};
    c.minX = object.minX_;
    c.maxX = object.maxX_;
    c.minY = object.minY_;
    c.maxY = object.maxY_;
    c.shapeId = object.collisionShapeId_;
    c.shape = object.collision_;
    std::memcpy(c.edgeRules, object.positionProperty_, sizeof c.edgeRules);
    return internClass(c);
}

void IntBulletObjectManager::classifyRow(size_t i, BulletObject* object) {
    // A main program rules out a plain row; it may sleep in an asleep one.
    int32_t asleep = 0;
    if (object->runtime_ != nullptr) {
        asleep = object->asleepFramesNow();
        if (asleep == 0 || int64_t{object->frameCount_} + asleep > INT32_MAX) {
            return;
        }
    } else if (!object->isPlainNow()) {
        return;
    }
    const int index = classOf(*object);
    if (index < 0) {
        return;
    }
    HotRow& r = rows_[i];
    r.cls = static_cast<uint16_t>(index);
    if (asleep > 0) {
        // Its frame count after the frames slept, which the kernel runs.
        r.plainFrom = object->frameCount_ + asleep;
        r.bits = row_bits::kAsleep;
        return;
    }
    r.plainFrom = static_cast<int32_t>(passCount_ + 1);
    r.bits = row_bits::kPlainFrames;
}

void IntBulletObjectManager::classifyNewObject(BulletObject& object) {
    if (!batchPass_ || !batchEligible_ || object.list_ != this || object.emptyProgramPending_ == 0) {
        return;
    }
    // Plain and of a new object's class by construction (see the
    // declaration); debug builds check both.
    assert(object.isPlainOnceShown());
    const size_t i = static_cast<size_t>(&object.row() - rows_.data());
    if (i >= rows_.size() || objects_[i] != &object) {
        return;
    }
    if (newObjectClass_ < 0) {
        newObjectClass_ = classOf(object);
        if (newObjectClass_ < 0) {
            return;
        }
    }
    const int index = newObjectClass_;
    assert(classOf(object) == index);
    HotRow& r = rows_[i];
    r.cls = static_cast<uint16_t>(index);
    // A row appended while the list's pass runs is reached by that pass.
    r.plainFrom = static_cast<int32_t>(walkDepth_ > 0 ? passCount_ : passCount_ + 1);
    r.bits = row_bits::kPlainFrames | row_bits::kShowPending;
}

void IntBulletObjectManager::showPendingRow(size_t i) {
    BulletObject* o = objects_[i];
    if (o->emptyProgramPending_ != 0) {
        // What the object's own step would run (BulletObject::execRuntime);
        // showing a plain object changes nothing its row's move reads, so
        // the row stays plain.
        o->emptyProgramPending_ = 0;
        o->setVisible(1);
    }
    rows_[i].bits = row_bits::kPlainFrames;
}
