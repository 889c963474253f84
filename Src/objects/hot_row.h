#pragma once
// HotRow: the part of an object that the update and collision passes touch
// every frame, kept in its list's row array in list order.
//
// A listed object's position and velocity live only in its list's row; an
// object outside every list (being handed over, or built on its own by a
// script or a test) keeps them in a row of its own. GameObject's accessors
// (x(), cx(), vx() ...) reach the row through the object's row pointer, so
// every caller sees one copy. The list re-points its objects whenever the
// row array moves (growth, compaction).
//
// A row is "plain" when its object has no script, runtime, hook, animation,
// acceleration, external or z speed, follow or snap rule, image, route,
// bounce, character, family or pending counter: its whole frame is then the
// move by its velocity and the edge test, and the list pass runs it in the
// batch kernel from the row and its class alone. Everything else is
// "general" and takes the object's own step. The general bit is set by every
// operation that can end plainness and cleared only by the list pass after
// it checked the object (see BulletObject::isPlainNow).
//
// A row is "asleep" (kAsleep) when its object would be plain but for a main
// program that sleeps in a wait and for linear motion changes (accel,
// changespeed, changedirection, an acceleration): the kernel runs its
// motion step from the object and moves the row like a plain one, until the
// program wakes. Such a row keeps its class (the collision scans and the
// kernel read it as a plain row's).

#include <cstdint>

#include "Src/core/huge_page_array.h"
#include "Src/objects/collision_shape.h"

namespace row_bits {
inline constexpr uint8_t kGeneral = 0x1;  // the object's own step runs
inline constexpr uint8_t kDead = 0x2;     // tombstone: the object left the list
// The row moved as plain since plainFrom and the object's frame count does
// not include those moves yet.
inline constexpr uint8_t kPlainFrames = 0x4;
// The object's empty program has still to run (its run shows the object,
// see BulletObject::emptyProgramPending_): the kernel runs it before the
// row's first move.
inline constexpr uint8_t kShowPending = 0x8;
// The object's main program sleeps in a wait, and its frame is the motion
// step of a bullet otherwise plain, under its running accel, speed and
// direction changes (BulletObject::stepAsleepMotion): the kernel runs it
// until the frame count reaches plainFrom, the frame the program wakes in.
// The program has not yet counted the frames slept (BulletObject::
// foldAsleepFrames counts them).
inline constexpr uint8_t kAsleep = 0x10;
}  // namespace row_bits

struct HotRow {
    float x = 0.0f, y = 0.0f;    // left and top edge
    float cx = 0.0f, cy = 0.0f;  // centre
    float vx = 0.0f, vy = 0.0f;  // pixels per frame
    uint16_t cls = 0;            // index into the list's class table, while plain
    uint8_t bits = row_bits::kGeneral;
    uint8_t pad = 0;
    // While plain: the number of the first list pass that moved the row as
    // plain (the object's frame count stands still meanwhile; see
    // IntBulletObjectManager::frameCountOf). While asleep: the frame count
    // at which the object's program steps again.
    int32_t plainFrom = 0;
};
static_assert(sizeof(HotRow) == 32, "two rows per cache line");

// What a plain row's frame reads beyond the row: its limits (a move that
// ends strictly inside them and off zero needs no edge rule), its four edge
// rules (by side, as positionProperty_) and its first collision shape (the
// prefilter of the collision scans). Rows with equal classes share one
// entry of their list's table.
struct RowClass {
    float minX, maxX, minY, maxY;
    int32_t shapeId;
    CollisionShape shape;
    uint8_t edgeRules[4];
};

// A list's row array takes huge pages once it is long (huge_page_array.h).
template <class T>
using RowArrayAllocator = HugePageArrayAllocator<T>;
