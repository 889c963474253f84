#pragma once
// Snapshots of objects frame by frame, for tests that play one stage on two
// update paths and require the same objects bit for bit: list, id, kind,
// position, centre, velocity, speed, direction and frame count.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Src/objects/bullet_object.h"

struct ObjectState {
    uint32_t list;
    int32_t id;
    uint32_t kind;
    uint32_t bits[8];  // x, y, cx, cy, vx, vy, speed, direction
    int32_t frames;

    bool operator==(const ObjectState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

inline ObjectState snapshotOf(const BulletObject& o, uint32_t list) {
    ObjectState s{};
    s.list = list;
    s.id = o.getId();
    s.kind = o.objectKind_;
    const float values[8] = {o.x(), o.y(), o.cx(), o.cy(), o.vx(), o.vy(), o.speed_, o.direction_};
    for (int i = 0; i < 8; ++i) {
        s.bits[i] = std::bit_cast<uint32_t>(values[i]);
    }
    s.frames = o.frameCount();
    return s;
}

inline std::string describe(const ObjectState& s) {
    std::ostringstream out;
    out << "list " << s.list << " id " << s.id << " kind " << s.kind << " frames " << s.frames;
    const char* names[] = {"x", "y", "cx", "cy", "vx", "vy", "speed", "direction"};
    for (int i = 0; i < 8; ++i) {
        out << ' ' << names[i] << ' ' << std::bit_cast<float>(s.bits[i]);
    }
    return out.str();
}

using FrameStates = std::vector<std::vector<ObjectState>>;

// Expects both plays to hold the same objects every frame, naming the first
// that differs; the number of object-frames compared.
inline size_t expectSameFrames(const FrameStates& own, const FrameStates& batch) {
    EXPECT_EQ(own.size(), batch.size());
    size_t objects = 0;
    for (size_t f = 0; f < own.size() && f < batch.size(); ++f) {
        EXPECT_EQ(own[f].size(), batch[f].size()) << "frame " << f + 1;
        if (own[f].size() != batch[f].size()) {
            return objects;
        }
        for (size_t i = 0; i < own[f].size(); ++i) {
            EXPECT_EQ(own[f][i], batch[f][i])
                << "frame " << f + 1 << " object " << i << "\n own:   " << describe(own[f][i])
                << "\n batch: " << describe(batch[f][i]);
            if (!(own[f][i] == batch[f][i])) {
                return objects;
            }
        }
        objects += own[f].size();
    }
    return objects;
}
