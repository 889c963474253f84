#include "Src/objects/laser_sprite.h"

#include <cmath>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/sine_table.h"
#include "shared/debug_info.h"

namespace {

// The texture corners of a rectangle: 0 (u, v), 1 (u + uw, v), 2 (u, v + vh),
// 3 (u + uw, v + vh).
void writeTexCorners(SpriteVertex (&v)[4], float u, float vv, float uw, float vh) {
    v[0].u = u;
    v[0].v = vv;
    v[1].u = u + uw;
    v[1].v = vv;
    v[2].u = u;
    v[2].v = vv + vh;
    v[3].u = u + uw;
    v[3].v = vv + vh;
}

bool sameCorner(const SpriteVertex& a, const SpriteVertex& b) {
    return a.x == b.x && a.y == b.y;
}

// The storage of destroyed sprites, waiting for the next init: the entries
// (alive, with their history rings) and the capacity of the vectors. At
// most kKept sprites' worth is kept; beyond that a sprite's parts go back
// to their pools and the heap. Never destroyed: sprites may end during the
// static destruction at exit.
class SpareLaserParts {
public:
    struct Parts {
        std::vector<LaserSpriteEntry*> entries;
        std::vector<BulletObject*> collisionObjects;  // empty: capacity only
        std::vector<float> segmentLengths;
    };

    static SpareLaserParts& instance() {
        static SpareLaserParts* const spares = new SpareLaserParts();
        return *spares;
    }

    // False when the store is full (the caller then frees the parts).
    bool keep(Parts& parts) {
        if (kept_.size() == kKept) {
            return false;
        }
        kept_.push_back(std::move(parts));
        return true;
    }

    // Once, for the first sprite ever built (its entries and its vectors'
    // capacities): kWarm - 1 sets shaped alike wait in the store, so that
    // lasers made while it lives find their parts, and its end (its parts
    // kept beside them: kWarm sets) takes nothing from the heap. That costs
    // the heap in the frame that builds the first laser, which loads its
    // layer's texture too.
    void warmLike(const std::vector<LaserSpriteEntry*>& entries, size_t collisionCapacity,
                  size_t lengthCapacity) {
        if (warmed_) {
            return;
        }
        warmed_ = true;
        while (kept_.size() < kWarm - 1) {
            kept_.push_back(copyShape(entries, collisionCapacity, lengthCapacity));
        }
    }

    // The parts of the sprite destroyed last; false when none are kept.
    bool take(Parts& out) {
        if (kept_.empty()) {
            return false;
        }
        out = std::move(kept_.back());
        kept_.pop_back();
        return true;
    }

private:
    static constexpr size_t kKept = 64;
    static constexpr size_t kWarm = 4;
    SpareLaserParts() { kept_.reserve(kKept); }

    // New entries with history rings and vectors of the same capacities.
    static Parts copyShape(const std::vector<LaserSpriteEntry*>& entries, size_t collisionCapacity,
                           size_t lengthCapacity) {
        Parts copy;
        copy.entries.reserve(entries.capacity());
        for (const LaserSpriteEntry* entry : entries) {
            auto* fresh = new LaserSpriteEntry();
            fresh->reserveHistory(entry->historyCapacity());
            copy.entries.push_back(fresh);
        }
        copy.collisionObjects.reserve(collisionCapacity);
        copy.segmentLengths.reserve(lengthCapacity);
        return copy;
    }

    std::vector<Parts> kept_;
    bool warmed_ = false;
};

}  // namespace

// ---- LaserSpriteEntry ---------------------------------------------------------------

LaserSpriteEntry::LaserSpriteEntry() {
    for (SpriteVertex& vertex : vertices_) {
        vertex.z = 0.0f;
        vertex.rhw = 1.0f;
    }
}

void LaserSpriteEntry::initEntry(int32_t trailDelay, float x, float y, float width, float baseWidth,
                                 float u, float v, float uw, float vh, int32_t index) {
    posX_ = x;
    posY_ = y;
    quadWidth_ = width;
    baseWidth_ = baseWidth;
    trailDelay_ = trailDelay;
    startDelay_ = index;
    texU_ = u;
    texV_ = v;
    texW_ = uw;
    texH_ = vh;
    angleIn_ = 0.0f;
    angleOut_ = 0.0f;
    historyLength_ = trailDelay > 1 ? trailDelay - 1 : 0;
    history_.assign(static_cast<size_t>(historyLength_), Point{x, y});
    newest_ = 0;
    writeTexCorners(vertices_, u, v, uw, vh);
    const float left = x - width / 2.0f - 0.5f;
    const float right = x + width / 2.0f - 0.5f;
    const float top = y - 0.5f;
    vertices_[0].x = left;
    vertices_[0].y = top;
    vertices_[1].x = right;
    vertices_[1].y = top;
    if (index == 0) {
        const float bottom = y + baseWidth - 0.5f;
        vertices_[2].x = left;
        vertices_[2].y = bottom;
        vertices_[3].x = right;
        vertices_[3].y = bottom;
    } else {
        vertices_[2].x = vertices_[0].x;
        vertices_[2].y = vertices_[0].y;
        vertices_[3].x = vertices_[1].x;
        vertices_[3].y = vertices_[1].y;
    }
}

void LaserSpriteEntry::moveTo(float x, float y) {
    if (historyLength_ > 0) {
        const auto n = static_cast<size_t>(historyLength_);
        newest_ = (newest_ + n - 1) % n;  // the oldest slot becomes the newest
        history_[newest_] = Point{posX_, posY_};
    }
    posX_ = x;
    posY_ = y;
}

void LaserSpriteEntry::setTexRect(float u, float v, float uw, float vh) {
    texU_ = u;
    texV_ = v;
    texW_ = uw;
    texH_ = vh;
    writeTexCorners(vertices_, u, v, uw, vh);
}

// ---- LaserSprite ----------------------------------------------------------------------

LaserSprite::~LaserSprite() {
    releaseCollisionObjects();
    SpareLaserParts::Parts parts{std::move(entries_), std::move(collisionObjects_),
                                 std::move(segmentLengths_)};
    if (!SpareLaserParts::instance().keep(parts)) {
        for (LaserSpriteEntry* entry : parts.entries) {
            delete entry;
        }
    }
}

void LaserSprite::releaseCollisionObjects() {
    for (BulletObject* object : collisionObjects_) {
        delete object;
    }
    collisionObjects_.clear();
}

void LaserSprite::init(int32_t trailDelay, float x, float y, float headWidth, float width, float u,
                       float v, float uw, float vh, int32_t segments) {
    if (segments < 1) {
        writeDebugLine("LaserSprite: segment count " + std::to_string(segments) + " raised to 1");
        segments = 1;
    }
    releaseCollisionObjects();
    if (entries_.empty() && entries_.capacity() == 0) {
        SpareLaserParts::Parts parts;
        if (SpareLaserParts::instance().take(parts)) {
            entries_ = std::move(parts.entries);
            collisionObjects_ = std::move(parts.collisionObjects);
            segmentLengths_ = std::move(parts.segmentLengths);
        }
    }
    trailDelay_ = trailDelay;
    headX_ = x;
    headY_ = y;
    headWidth_ = headWidth;
    segmentWidth_ = width;
    texU_ = u;
    texV_ = v;
    texW_ = uw;
    texH_ = vh;
    entryCount_ = segments + 2;
    const float step = vh / static_cast<float>(segments);

    // Entries left from an earlier chain are built again in place.
    const auto entryCount = static_cast<size_t>(entryCount_);
    while (entries_.size() > entryCount) {
        delete entries_.back();
        entries_.pop_back();
    }
    entries_.reserve(entryCount);
    while (entries_.size() < entryCount) {
        entries_.push_back(new LaserSpriteEntry());
    }
    entries_[0]->initEntry(trailDelay, x, y, headWidth, width, u, v, uw, step, 0);
    for (int32_t i = 0; i <= segments; ++i) {
        entries_[static_cast<size_t>(i) + 1]->initEntry(
            trailDelay, x, y, 0.0f, width, u, v + step * static_cast<float>(i), uw, step, i);
    }

    setColor(static_cast<int32_t>(color_.a_), static_cast<int32_t>(color_.r_),
             static_cast<int32_t>(color_.g_), static_cast<int32_t>(color_.b_));
    headAngle_ = 0.0f;
    ResourceObject::reset();
    visible_ = 0;
    imgState_ = 1;
    drawLevel_ = 10;
    segmentLengths_.assign(static_cast<size_t>(entryCount_), 0.0f);

    collisionObjects_.reserve(static_cast<size_t>(entryCount_ - 3));
    for (int32_t k = 0; k <= entryCount_ - 4; ++k) {
        BulletObject* object = BulletObjectAllocator::instance().acquire();
        object->reset();
        object->setX(x);
        object->setY(y);
        object->setSpeed(0.0f);
        object->setDirection(0.0f);
        object->setVisible(1);
        collisionObjects_.push_back(object);
    }
    collisionWidth_ = 4.0f;
    collisionLength_ = static_cast<float>(entryCount_ - 3);
    SpareLaserParts::instance().warmLike(entries_, collisionObjects_.capacity(),
                                         segmentLengths_.capacity());
}

void LaserSprite::writeColor(uint32_t packed) {
    for (LaserSpriteEntry* entry : entries_) {
        for (SpriteVertex& vertex : entry->vertices_) {
            vertex.diffuse = packed;
        }
    }
}

void LaserSprite::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    writeColor(packArgb(a, r, g, b));
    color_.set(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
               static_cast<float>(b));
}

void LaserSprite::stepColor() {
    if (!color_.isChanging()) {
        return;
    }
    color_.update();
    writeColor(color_.packed());
}

bool LaserSprite::isOnScreen() const {
    if (collisionObjects_.empty()) {
        return true;
    }
    for (const BulletObject* object : collisionObjects_) {
        const int32_t* area = object->movableArea_;  // min x, max x, min y, max y
        const bool outside = object->cx() < static_cast<float>(area[0]) ||
                             object->cx() >= static_cast<float>(area[1]) ||
                             object->cy() < static_cast<float>(area[2]) ||
                             object->cy() >= static_cast<float>(area[3]);
        if (!outside) {
            return true;
        }
    }
    return false;
}

void LaserSprite::stepGeometry() {
    const int32_t n = entryCount_;
    if (n == 0) {
        return;
    }
    LaserSpriteEntry* const* e = entries_.data();

    // 1. The head.
    e[0]->moveTo(headX_, headY_);
    e[0]->angleIn_ = headAngle_;
    float g = 0.0f;

    // 2. Each following entry takes its predecessor's oldest position.
    for (int32_t i = 1; i < n; ++i) {
        LaserSpriteEntry& cur = *e[i];
        LaserSpriteEntry& prev = *e[i - 1];
        if (cur.startDelay_ == 0) {
            cur.quadWidth_ = cur.baseWidth_;
        }
        if (cur.startDelay_ > 0) {
            continue;
        }
        cur.moveTo(prev.oldestX(), prev.oldestY());
        if (prev.posX_ == cur.posX_ || prev.posY_ == cur.posY_) {
            g = prev.angleIn_;
        } else {
            g = static_cast<float>(
                std::atan2(double(prev.posY_) - cur.posY_, double(prev.posX_) - cur.posX_) *
                    double(sine_table::kDegreesPerRadian) +
                90.0);
        }
        prev.angleOut_ = g;
        cur.angleIn_ = g;
    }
    // 3.
    e[n - 1]->angleOut_ = g;

    // 4. Quads: each entry's leading edge lies at its predecessor.
    float p0x = 0.0f, p0y = 0.0f, p1x = 0.0f, p1y = 0.0f;
    for (int32_t i = 1; i < n; ++i) {
        LaserSpriteEntry& cur = *e[i];
        LaserSpriteEntry& prev = *e[i - 1];
        const double a = prev.angleOut_;
        const double h = double(cur.quadWidth_) / 2.0;
        const double sinA = BulletObjectManager::getSin(a);
        const double cosA = BulletObjectManager::getSin(a + 90.0);
        const double px = double(prev.posX_) - 0.5;
        const double py = double(prev.posY_) - 0.5;
        // forward d = (sin a, -cos a), side s = (cos a, sin a)
        p0x = static_cast<float>(px + h * sinA - h * cosA);
        p0y = static_cast<float>(py - h * cosA - h * sinA);
        p1x = static_cast<float>(px + h * sinA + h * cosA);
        p1y = static_cast<float>(py - h * cosA + h * sinA);
        cur.vertices_[0].x = p0x;
        cur.vertices_[0].y = p0y;
        cur.vertices_[1].x = p1x;
        cur.vertices_[1].y = p1y;
        if (cur.startDelay_ == 0) {
            prev.vertices_[2].x = p0x;
            prev.vertices_[2].y = p0y;
            prev.vertices_[3].x = p1x;
            prev.vertices_[3].y = p1y;
        }
    }
    {
        LaserSpriteEntry& tail = *e[n - 1];
        tail.vertices_[2].x = p0x;
        tail.vertices_[2].y = p0y;
        tail.vertices_[3].x = p1x;
        tail.vertices_[3].y = p1y;
    }

    // 5. The last following entry stays flat until its successor starts.
    for (int32_t k = 2; k < n; ++k) {
        if (e[k]->startDelay_ > 0) {
            SpriteVertex* v = e[k - 1]->vertices_;
            v[2].x = v[0].x;
            v[2].y = v[0].y;
            v[3].x = v[1].x;
            v[3].y = v[1].y;
        }
    }

    // 6. The visible part ends at the first flat quad.
    int32_t m = n - 1;
    for (int32_t i = 1; i <= n - 2; ++i) {
        if (sameCorner(e[i]->vertices_[0], e[i]->vertices_[2])) {
            m = i;
            break;
        }
    }

    // 7. Quad lengths along the laser.
    for (int32_t c = 1; c <= n - 2; ++c) {
        const SpriteVertex* v = e[c]->vertices_;
        const double dx = double(v[2].x) - v[0].x;
        const double dy = double(v[2].y) - v[0].y;
        segmentLengths_[static_cast<size_t>(c)] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }

    // 8. The texture runs over the visible part, each quad by its length.
    float total = 0.0f;
    for (int32_t c = 1; c <= m - 1; ++c) {
        total += segmentLengths_[static_cast<size_t>(c)];
    }
    e[0]->setTexRect(0.0f, 0.0f, 0.0f, 0.0f);
    float acc = 0.0f;
    for (int32_t c = 1; c <= m - 1; ++c) {
        const float length = segmentLengths_[static_cast<size_t>(c)];
        e[c]->setTexRect(texU_, texV_ + acc * texH_ / total, texW_, texH_ * length / total);
        acc += length;
    }
    for (int32_t c = m; c < n; ++c) {
        e[c]->setTexRect(0.0f, 0.0f, 0.0f, 0.0f);
    }

    // 9. Collision objects on the segments from the head back.
    const auto objects = static_cast<int32_t>(collisionObjects_.size());
    for (int32_t k = 0; static_cast<float>(k) < collisionLength_ && k < objects; ++k) {
        BulletObject& object = *collisionObjects_[static_cast<size_t>(k)];
        const LaserSpriteEntry& entry = *e[k + 1];
        const float length = segmentLengths_[static_cast<size_t>(k + 1)];
        object.cold().imgAngle_ = 0.0f;
        object.setImgDirMode(kShapeSync);
        object.setCollision(kShapeSync, -collisionWidth_ / 2.0f, -length / 2.0f,
                            collisionWidth_ / 2.0f, length / 2.0f);
        object.setDirection(entry.angleIn_);
        object.setX(entry.posX_);
        object.setY(entry.posY_);
        // The image-direction step of a "sync" object: its rectangles turn
        // with the direction.
        const float turned = foldDirection(
            static_cast<float>(double(object.coldView().imgAngle_) + object.direction_));
        object.collision_.angle = turned;
        object.cold().collision2_.angle = turned;
    }
    const int32_t firstEmpty = static_cast<int32_t>(std::floor(collisionLength_));
    for (int32_t k = firstEmpty < 0 ? 0 : firstEmpty; k < objects; ++k) {
        collisionObjects_[static_cast<size_t>(k)]->setCollision(kShapeSync, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    // 10. Start delays count down.
    for (int32_t i = 1; i < n; ++i) {
        if (e[i]->startDelay_ > 0) {
            --e[i]->startDelay_;
        }
    }
}
