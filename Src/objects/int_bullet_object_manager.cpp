#include "Src/objects/int_bullet_object_manager.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/motion_change_step.h"
#include "shared/debug_info.h"

namespace {

int failingAcquires = 0;
constexpr size_t kPrefetchAhead = 4;
// Lists from this length on grow to the pool's size (see createObject).
constexpr size_t kLargeList = 4096;
bool exhaustionLogged = false;
int liveObjectCap = kDefaultMaxLiveObjects;
ObjectListFullHandler listFullHandler = nullptr;

// Virtual operations of the few subclasses that override them; a plain
// BulletObject is called directly.
inline int execRuntimeOf(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime()
                                                  : o->execRuntime();
}
inline int execRuntime2Of(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime2()
                                                  : o->execRuntime2();
}
inline int execRuntime3Of(BulletObject* o) {
    return o->objectClass_ == ObjectClass::Bullet ? o->BulletObject::execRuntime3()
                                                  : o->execRuntime3();
}
inline void moveOf(BulletObject* o) {
    if (o->objectClass_ == ObjectClass::Bullet) {
        o->moveStep();
    } else {
        o->move();
    }
}

// How far ahead of the object being run the pass asks for the next object's
// memory. The objects are separate pool blocks of about 1 KB, so the
// hardware does not guess the next address; a few objects of work hide the
// memory latency.
constexpr size_t kPrefetchDistance = 4;

// A hint to load the lines the pass reads and writes of an object: the hot
// group and the update-pass group (the first five cache lines, see
// game_object.h). It changes no state.
inline void prefetchObject(const BulletObject* o) {
    const char* base = reinterpret_cast<const char*>(o);
    for (size_t line = 0; line < 5; ++line) {
        __builtin_prefetch(base + line * 64, 1);
    }
}

// The lines a plain row's pending show (showPendingRow) touches: the
// object's first (its class, visible flag and row pointer), the one with
// its attachment flags and the one with its pending byte. Rows fired in a
// volley are shown in the pass that made them, after all of the volley was
// made: in a long volley their objects have left the cache by then.
constexpr size_t kShowPrefetchDistance = 8;
inline void prefetchShowOf(const BulletObject* o) {
    const char* base = reinterpret_cast<const char*>(o);
    __builtin_prefetch(base, 1);
    __builtin_prefetch(base + 64, 0);
    __builtin_prefetch(&o->emptyProgramPending_, 1);
}

// The lines an asleep row's frame reads and writes of its object: the hot
// group (its row pointer and acceleration, its frame count, direction,
// speed and changes' flags) and the line of its motion block's pointer.
// The slot of a dead row is null: the hints then name addresses near zero,
// which a prefetch never faults on.
constexpr size_t kAsleepPrefetchDistance = 4;
inline void prefetchAsleepOf(const BulletObject* o) {
    static constexpr size_t kLines[] = {0, 128, 256};
    const auto base = reinterpret_cast<uintptr_t>(o);
    for (size_t offset : kLines) {
        __builtin_prefetch(reinterpret_cast<const void*>(base + offset), 1);
    }
}

// Half-way to an object whose lines were asked for: the first lines of its
// main runtime (the program counter, wake frame and stacks every exec
// reads and writes), now that its pointer has arrived.
constexpr size_t kRuntimePrefetchDistance = kPrefetchDistance / 2;
inline void prefetchRuntimeOf(const BulletObject* o) {
    if (o->runtime_ != nullptr) {
        const char* base = reinterpret_cast<const char*>(o->runtime_);
        for (size_t line = 0; line < 3; ++line) {
            __builtin_prefetch(base + line * 64, 1);
        }
    }
}

}  // namespace

void failNextBulletObjectAcquires(int n) { failingAcquires = n; }

int maxLiveObjects() { return liveObjectCap; }
void setMaxLiveObjects(int n) { liveObjectCap = std::max(n, 1); }
void setObjectListFullHandler(ObjectListFullHandler handler) { listFullHandler = handler; }

IntBulletObjectManager::IntBulletObjectManager(BulletObjectManager* owner) : owner_(owner) {}

IntBulletObjectManager::~IntBulletObjectManager() {
    for (BulletObject* object : objects_) {
        if (object != nullptr) {
            destroy(object);
        }
    }
    objects_.clear();
}

BulletObject* IntBulletObjectManager::createObject() {
    if (count_ >= liveObjectCap) {
        if (listFullHandler != nullptr) {
            listFullHandler(name_);
        }
        return nullptr;
    }
    BulletObjectAllocator& pool = BulletObjectAllocator::instance();
    // A burst of creations (a volley) writes every line of each new object:
    // ask for the lines of a block a few creations ahead, so that their
    // misses overlap with the work on this one.
    if (const void* ahead = pool.upcomingRawBlock(kPrefetchAhead)) {
        const char* lines = static_cast<const char*>(ahead);
        for (size_t at = 0; at < sizeof(BulletObject); at += 64) {
            __builtin_prefetch(lines + at, 1);
        }
    }
    // Objects made ahead (with a row of their own) go first; otherwise the
    // object is built in a raw block on its row of the list.
    BulletObject* ready = failingAcquires > 0 ? nullptr : pool.takeReady();
    void* block = nullptr;
    if (ready == nullptr) {
        block = failingAcquires > 0 ? (--failingAcquires, nullptr) : pool.takeRawBlock();
        if (block == nullptr) {
            if (!exhaustionLogged) {
                exhaustionLogged = true;
                writeDebugLine("BulletObjectAllocator EMPTY");
            }
            return nullptr;
        }
    }
    exhaustionLogged = false;
    if (objects_.size() == objects_.capacity() && objects_.size() >= kLargeList) {
        // A long list grows once, straight to the live-object cap: each
        // growth of the rows re-points every object (a cache miss apiece),
        // so a volley that grows a list from 4k to 100k objects would
        // otherwise re-point them at every doubling. The room is only
        // reserved: pages the list never fills are never touched. A list
        // past the cap (hand-overs are not refused) doubles.
        objects_.reserve(std::max(objects_.size() * 2, static_cast<size_t>(liveObjectCap)));
    }
    BulletObject* object = ready;
    if (object != nullptr) {
        objects_.push_back(object);
        appendRow(object);
    } else {
        objects_.push_back(nullptr);
        if (rows_.capacity() < objects_.capacity()) {
            reserveRows();
        }
        rows_.emplace_back();
        try {
            object = ::new (block) BulletObject(&rows_.back());
        } catch (...) {
            rows_.pop_back();
            objects_.pop_back();
            pool.releaseBlock(block);
            return nullptr;
        }
        objects_.back() = object;
        object->list_ = this;
    }
    ++count_;
    object->BulletObject::setId(nextId_);  // the pool's objects are BulletObjects
    ++nextId_;
    return object;
}

void IntBulletObjectManager::prepareRoomFor(size_t more) {
    const size_t slots = objects_.size();
    const size_t cap = static_cast<size_t>(liveObjectCap);
    more = std::min(more, cap > slots ? cap - slots : 0);
    if (more == 0) {
        return;
    }
    BulletObjectAllocator& pool = BulletObjectAllocator::instance();
    const size_t held = pool.rawCount() + pool.readyCount();
    if (held < more) {
        pool.adoptSlab(pool.makeTouchedSlab(more - held));
    }
    // Filling the arrays up to the room and back writes their pages once.
    const size_t want = slots + more;
    if (objects_.capacity() < want) {
        objects_.reserve(want);
    }
    objects_.resize(want, nullptr);
    objects_.resize(slots);
    reserveRows();
    const size_t rows = rows_.size();
    rows_.resize(want);
    rows_.resize(rows);
}

void IntBulletObjectManager::reserveSlots(size_t slots) {
    slots = std::min(slots, static_cast<size_t>(liveObjectCap));
    if (objects_.capacity() < slots) {
        objects_.reserve(slots);
    }
    reserveRows();
}

void IntBulletObjectManager::addObject(BulletObject* object) {
    if (object == nullptr) {
        return;
    }
    object->row().bits = row_bits::kGeneral;
    objects_.push_back(object);
    appendRow(object);
    ++count_;
}

void IntBulletObjectManager::reserveRows() {
    if (rows_.capacity() < objects_.capacity()) {
        // Grow with the object vector, so that a list that reached its size
        // once never allocates again.
        rows_.reserve(objects_.capacity());
        repointRows();
    }
}

void IntBulletObjectManager::appendRow(BulletObject* object) {
    reserveRows();
    rows_.push_back(object->row());
    object->pointRow(&rows_.back());
    object->list_ = this;
}

void IntBulletObjectManager::repointRows() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (objects_[i] != nullptr) {
            objects_[i]->pointRow(&rows_[i]);
        }
    }
}

void IntBulletObjectManager::releaseRow(size_t i) {
    BulletObject* object = objects_[i];
    foldPlainFrames(*object);
    object->takeOwnRow();
    object->list_ = nullptr;
    rows_[i].bits = row_bits::kDead;
}

bool IntBulletObjectManager::detachObject(BulletObject* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (object == nullptr || it == objects_.end()) {
        return false;
    }
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    const auto i = static_cast<size_t>(it - objects_.begin());
    releaseRow(i);
    *it = nullptr;
    holes_ = true;
    if (walkDepth_ == 0) {
        compact();
    }
    --count_;
    return true;
}

BulletObject* IntBulletObjectManager::detachAt(size_t i) {
    if (i >= objects_.size() || objects_[i] == nullptr) {
        return nullptr;
    }
    BulletObject* object = objects_[i];
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    releaseRow(i);
    objects_[i] = nullptr;
    holes_ = true;
    --count_;
    return object;
}

void IntBulletObjectManager::setName(std::string_view name) { name_ = NameId::intern(name); }

bool IntBulletObjectManager::dropIfVanished(size_t i, BulletObject* object) {
    if (object->isVanished() == 0 || objects_[i] != object) {
        return false;
    }
    objects_[i] = nullptr;
    rows_[i].bits = row_bits::kDead;
    holes_ = true;
    --count_;
    destroy(object);
    return true;
}

void IntBulletObjectManager::destroy(BulletObject* object) {
    auto locked = lockedTargets_.find(object->getId());
    if (locked != lockedTargets_.end() && locked->second == object) {
        lockedTargets_.erase(locked);
    }
    if (owner_ != nullptr) {
        owner_->forgetObject(object);
    }
    delete object;
}

void IntBulletObjectManager::compact() {
    if (!holes_) {
        return;
    }
    // Stable: rows keep their order; the moved objects follow their rows.
    size_t w = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o == nullptr) {
            continue;
        }
        if (w != i) {
            objects_[w] = o;
            rows_[w] = rows_[i];
            o->pointRow(&rows_[w]);
        }
        ++w;
    }
    objects_.resize(w);
    rows_.resize(w);
    holes_ = false;
    if (w == 0) {
        forgetClasses();  // no row names a class any more
    }
}

namespace {

// The limits of a class as the kernel compares them: (maxX, maxY) twice and
// (minX, minY) twice.
struct ClassBounds {
    __m128 hi;
    __m128 lo;
    explicit ClassBounds(const RowClass& c)
        : hi(_mm_setr_ps(c.maxX, c.maxY, c.maxX, c.maxY)),
          lo(_mm_setr_ps(c.minX, c.minY, c.minX, c.minY)) {}
};

// One plain row's frame, when it needs no edge rule: the velocity (plus
// the zero acceleration, which turns a negative zero positive), the move
// of both coordinates and of the centre by their change, exactly as the
// scalar step rounds them (single-precision IEEE additions, no contraction).
// The scalar step skips its zero shifts (all-add and external speed) only
// for a coordinate strictly inside its limits and not zero, before and
// after the move; so does this test. False leaves the row untouched.
//
// kAsleepRow: the same move for an asleep row, whose velocity already took
// the frame's acceleration in the object's own code (stepAsleepMotion): no
// zero is added and the velocity is left as it stands.
template <bool kAsleepRow = false>
inline bool movePlainRow(HotRow& r, const ClassBounds& bounds) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 a = _mm_loadu_ps(&r.x);  // x y cx cy
    const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&r.vx)));
    const __m128 v1 = kAsleepRow ? v : _mm_add_ps(v, zero);
    const __m128 moved = _mm_add_ps(a, v1);  // x' y' in the low lanes
    const __m128 both = _mm_movelh_ps(a, moved);  // x y x' y'
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(both, bounds.hi),
                                                _mm_cmpgt_ps(both, bounds.lo)),
                                     _mm_cmpneq_ps(both, zero));
    if (_mm_movemask_ps(inside) != 0xF) {
        return false;
    }
    const __m128 change = _mm_sub_ps(moved, a);                // x'-x y'-y
    const __m128 centre = _mm_add_ps(_mm_movehl_ps(a, a), change);  // cx' cy'
    _mm_storeu_ps(&r.x, _mm_movelh_ps(moved, centre));
    // The velocity shares the row's cache line, which the move dirties
    // anyway: storing it unchanged costs less than testing for the rare
    // negative zero it turns positive.
    if (!kAsleepRow) {
        _mm_storel_pi(reinterpret_cast<__m64*>(&r.vx), v1);
    }
    return true;
}

// Two adjacent plain rows of one class, when neither needs an edge rule:
// movePlainRow on both, with the four coordinates in one vector. The
// coordinates before and after the move are inside the limits exactly when
// their minimum and maximum are (a NaN after the move is kept by both, so
// it fails as before); neither is zero when their product is not (a product
// that underflows only sends the pair to the single-row test). False
// leaves both rows untouched.
inline bool movePlainPair(HotRow* r, const ClassBounds& bounds) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 a0 = _mm_loadu_ps(&r[0].x);  // x0 y0 cx0 cy0
    const __m128 a1 = _mm_loadu_ps(&r[1].x);  // x1 y1 cx1 cy1
    const __m128 v = _mm_loadh_pi(
        _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&r[0].vx))),
        reinterpret_cast<const __m64*>(&r[1].vx));  // vx0 vy0 vx1 vy1
    const __m128 v1 = _mm_add_ps(v, zero);
    const __m128 pos = _mm_movelh_ps(a0, a1);  // x0 y0 x1 y1
    const __m128 moved = _mm_add_ps(pos, v1);
    const __m128 low = _mm_min_ps(pos, moved);
    const __m128 high = _mm_max_ps(pos, moved);
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(low, bounds.lo),
                                                _mm_cmplt_ps(high, bounds.hi)),
                                     _mm_cmpneq_ps(_mm_mul_ps(pos, moved), zero));
    if (_mm_movemask_ps(inside) != 0xF) {
        return false;
    }
    const __m128 centre = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 2, 3, 2));  // cx0 cy0 cx1 cy1
    const __m128 movedCentre = _mm_add_ps(centre, _mm_sub_ps(moved, pos));
    _mm_storeu_ps(&r[0].x, _mm_movelh_ps(moved, movedCentre));
    _mm_storeu_ps(&r[1].x, _mm_movehl_ps(movedCentre, moved));
    _mm_storel_pi(reinterpret_cast<__m64*>(&r[0].vx), v1);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&r[1].vx), v1);
    return true;
}

// One axis of a plain row's scalar step (see BulletObject::moveStep and
// GameObject::setX): the zero shift before the move, the move by the
// velocity and the zero shift after it, each through the edge rule of the
// side it reaches, on the coordinate `p` and the centre `c`. Answers false
// when a rule reached needs the object (vanish, hide or bounce); the
// values are then partly stepped and must be dropped.
bool stepPlainAxis(float& p, float& c, float v, float lo, float hi, uint8_t maxRule,
                   uint8_t minRule) {
    const auto set = [&](float value) {
        if (value < hi && value > lo) {
            c += value - p;
            p = value;
            return true;
        }
        const float old = p;
        p = value;
        if (value >= hi || value <= lo) {
            const bool atMax = value >= hi;
            if (!placeByCoordinateRule(atMax ? maxRule : minRule, atMax, lo, hi, p)) {
                return false;
            }
        }
        c += p - old;
        return true;
    };
    const auto shiftZero = [&]() {
        return (p < hi && p > lo && p != 0.0f) || set(p + 0.0f);
    };
    return shiftZero() && set(p + v) && shiftZero();
}

// A plain row that movePlainRow left (an edge, a zero coordinate or a
// non-finite value): its scalar step from the row and its class, when the
// edge rules it reaches touch only the row. False leaves the row untouched.
bool stepPlainRowAtEdge(HotRow& r, const RowClass& c) {
    HotRow s = r;
    s.vx += 0.0f;
    s.vy += 0.0f;
    if (!stepPlainAxis(s.x, s.cx, s.vx, c.minX, c.maxX, c.edgeRules[kSideMaxX],
                       c.edgeRules[kSideMinX]) ||
        !stepPlainAxis(s.y, s.cy, s.vy, c.minY, c.maxY, c.edgeRules[kSideMaxY],
                       c.edgeRules[kSideMinY])) {
        return false;
    }
    r = s;
    return true;
}

// The class index and the bits that end plainness, as one little-endian
// word: equal to the index of the class the kernel holds exactly when the
// row is plain and of that class.
constexpr uint32_t kPlainTagMask =
    0xFFFFu | (uint32_t{row_bits::kDead | row_bits::kGeneral | row_bits::kShowPending |
                        row_bits::kAsleep}
               << 16);
inline uint32_t plainTagOf(const HotRow& r) {
    static_assert(offsetof(HotRow, bits) == offsetof(HotRow, cls) + sizeof(uint16_t));
    uint32_t tag = 0;
    std::memcpy(&tag, &r.cls, sizeof tag);
    return tag & kPlainTagMask;
}

// The frames of the asleep rows from i on, while they carry `tag` (asleep,
// of the class of `bounds`), sleep on and move inside their limits: the
// object's motion changes, the row's move, the frame count. Returns the
// first row it did not run (a row of the stretch there wakes, or its
// motion changes ran and it stands at an edge). Not inlined into the
// kernel: on its own, the loop's state stays in the registers that the
// speed and direction calls keep, instead of going to the stack per row.
[[gnu::noinline]] size_t runAsleepRows(HotRow* rows, BulletObject* const* objects, size_t n,
                                       size_t i, uint32_t tag, const ClassBounds& bounds) {
    for (; i < n; ++i) {
        HotRow& r = rows[i];
        if (plainTagOf(r) != tag) {
            break;
        }
        BulletObject* o = objects[i];
        if (o->frameCount_ >= r.plainFrom) [[unlikely]] {
            break;
        }
        if (i + kAsleepPrefetchDistance < n) {
            prefetchAsleepOf(objects[i + kAsleepPrefetchDistance]);
        }
        motion_step::stepAsleepMotion(*o);
        if (!movePlainRow<true>(r, bounds)) [[unlikely]] {
            break;
        }
        ++o->frameCount_;
    }
    return i;
}

}  // namespace

size_t IntBulletObjectManager::runPlainRows(size_t i) {
    // Rows whose edge rule needs their object (vanish, hide or bounce) are
    // noted and their objects prefetched while the kernel runs on; they
    // then take the object's step in row order. A plain row's step reads
    // and writes only its own object and row, so running it after the
    // kernel rows behind it gives the same state.
    constexpr size_t kSlowBatch = 32;
    size_t slow[kSlowBatch];
    size_t last = i;
    // The bounds of the last class seen: runs of rows mostly share one.
    uint32_t boundsClass = rows_[i].cls;
    ClassBounds bounds(classes_[boundsClass]);
    for (;;) {
        // The kernel's stretch: the array and its size stay in registers
        // until a row needs its object (the object's step may change both).
        HotRow* const rows = rows_.data();
        const size_t n = rows_.size();
        size_t pending = 0;
        for (; i < n; ++i) {
            HotRow& r = rows[i];
            // Two rows at a time while they share the class and move
            // inside their limits; one at a time otherwise.
            if (i + 1 < n && ((plainTagOf(r) ^ boundsClass) | (plainTagOf(rows[i + 1]) ^ boundsClass)) == 0 &&
                movePlainPair(&r, bounds)) [[likely]] {
                last = ++i;
                continue;
            }
            uint32_t tag = plainTagOf(r);
            if (tag != boundsClass) [[unlikely]] {
                if ((tag & (uint32_t{row_bits::kDead} << 16)) != 0) {
                    continue;
                }
                if ((tag & (uint32_t{row_bits::kGeneral} << 16)) != 0) {
                    break;
                }
                if ((tag & (uint32_t{row_bits::kAsleep} << 16)) != 0) {
                    if ((tag & 0xFFFFu) != boundsClass) {
                        boundsClass = tag & 0xFFFFu;
                        bounds = ClassBounds(classes_[boundsClass]);
                    }
                    const size_t stop = runAsleepRows(rows, objects_.data(), n, i, tag, bounds);
                    if (stop != i) {
                        last = stop - 1;
                    }
                    if (stop >= n || plainTagOf(rows[stop]) != tag) {
                        i = stop - 1;  // the loop goes on at the row that is not of the stretch
                        continue;
                    }
                    // The stretch stopped at a row of it that wakes or
                    // stands at an edge.
                    i = stop;
                    HotRow& s = rows[i];
                    BulletObject* o = objects_[i];
                    if (o->frameCount_ >= s.plainFrom) {
                        // The program steps in this frame: the object's own
                        // step, in the pass.
                        s.bits |= row_bits::kGeneral;
                        break;
                    }
                    // Its motion changes ran; the rest of the object's own
                    // step, whose edge rule may vanish it (and which may
                    // change the array: the kernel's stretch ends here).
                    last = i;
                    if (walkDepth_ == 1) {
                        cursor_ = i;
                    }
                    if (owner_ != nullptr) {
                        owner_->current_ = o;
                    }
                    o->moveStepPosition();
                    dropIfVanished(i, o);
                    ++i;
                    break;
                }
                if ((tag & (uint32_t{row_bits::kShowPending} << 16)) != 0) {
                    if (i + kShowPrefetchDistance < n &&
                        objects_[i + kShowPrefetchDistance] != nullptr) {
                        prefetchShowOf(objects_[i + kShowPrefetchDistance]);
                    }
                    showPendingRow(i);
                    tag = plainTagOf(r);
                }
                if (tag != boundsClass) {
                    boundsClass = tag;
                    bounds = ClassBounds(classes_[boundsClass]);
                }
            }
            last = i;
            if (!movePlainRow(r, bounds) && !stepPlainRowAtEdge(r, classes_[boundsClass]))
                [[unlikely]] {
                prefetchObject(objects_[i]);
                slow[pending] = i;
                if (++pending == kSlowBatch) {
                    ++i;
                    break;
                }
            }
        }
        for (size_t k = 0; k < pending; ++k) {
            runSlowRow(slow[k]);
        }
        if (i >= objects_.size() || (rows_[i].bits & row_bits::kGeneral) != 0) {
            break;
        }
    }
    if (owner_ != nullptr) {
        owner_->current_ = objects_[last];
    }
    return i;
}

void IntBulletObjectManager::runSlowRow(size_t i) {
    // The object's own step, which already counts this frame.
    if (walkDepth_ == 1) {
        cursor_ = i;
    }
    BulletObject* o = objects_[i];
    if (owner_ != nullptr) {
        owner_->current_ = o;
    }
    o->moveStep();
    --o->frameCount_;
    dropIfVanished(i, o);
}

// --- update passes ----------------------------------------------------------

template <IntBulletObjectManager::Pass kind>
void IntBulletObjectManager::runPass() {
    float itemSpeed = 0.0f;
    float itemRange = 0.0f;
    int32_t itemTerm = 0;
    if constexpr (kind == Pass::Items) {
        ObjectHost& host = objectHost();
        static const NameId speedName = NameId::intern("autoitemspeed");
        static const NameId rangeName = NameId::intern("autoitemrange");
        static const NameId termName = NameId::intern("autoitemterm");
        itemSpeed = static_cast<float>(host.getGlobalVar(speedName));
        itemRange = static_cast<float>(host.getGlobalVar(rangeName));
        const double term = host.getGlobalVar(termName);
        itemTerm = std::isfinite(term) && term > -2147483648.0 && term < 2147483648.0
                       ? static_cast<int32_t>(term)
                       : 0;
    }
    const auto allAddX = static_cast<float>(frameAllAddX_);
    const auto allAddY = static_cast<float>(frameAllAddY_);
    // Plain rows run in the kernel only when the pass adds nothing to them
    // and bullets move at their own speed.
    const bool batch = kind != Pass::Items && batchPass_ && batchEligible_ &&
                       std::bit_cast<uint32_t>(allAddX) == 0 &&
                       std::bit_cast<uint32_t>(allAddY) == 0 &&
                       *objectHost().bulletSpeedFactor == 1.0;
    const bool outermost = walkDepth_ == 0;
    if (outermost) {
        ++passCount_;
    }
    ++walkDepth_;
    // By index: objects appended during the pass run in it too.
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (batch && (rows_[i].bits & (row_bits::kGeneral | row_bits::kDead)) == 0) {
            i = runPlainRows(i) - 1;
            continue;
        }
        if (outermost) {
            cursor_ = i;
        }
        if (i + kPrefetchDistance < objects_.size() &&
            objects_[i + kPrefetchDistance] != nullptr &&
            (rows_[i + kPrefetchDistance].bits & row_bits::kGeneral) != 0) {
            prefetchObject(objects_[i + kPrefetchDistance]);
        }
        if (i + kRuntimePrefetchDistance < objects_.size() &&
            objects_[i + kRuntimePrefetchDistance] != nullptr &&
            (rows_[i + kRuntimePrefetchDistance].bits & row_bits::kGeneral) != 0) {
            prefetchRuntimeOf(objects_[i + kRuntimePrefetchDistance]);
        }
        BulletObject* o = objects_[i];
        if (o == nullptr) {
            continue;
        }
        if ((rows_[i].bits & (row_bits::kPlainFrames | row_bits::kAsleep)) != 0) {
            foldPlainFrames(*o);
        }
        if (owner_ != nullptr) {
            owner_->current_ = o;
        }
        if (o->isVanished() != 0) {
            objects_[i] = nullptr;
            rows_[i].bits = row_bits::kDead;
            holes_ = true;
            --count_;
            destroy(o);
            continue;
        }
        o->execHooks();
        if (o->coldView().clickFunc_ != nullptr && o->clickState_ != 0) {
            o->coldView().clickFunc_->call();
        }
        execRuntimeOf(o);
        if constexpr (kind == Pass::Items) {
            if (o->coldView().commandValues_.collectCountdown() > 0) {
                int32_t& countdown = o->cold().commandValues_.collectCountdown();
                --countdown;
                if (countdown == 0) {
                    o->addFlags(object_flags::kCollect);
                }
            }
        }
        if constexpr (kind == Pass::Full) {
            if (o->coldView().dotFunc_ != nullptr && !o->isInRevenge() && o->dotHit_ != 0) {
                o->coldView().dotFunc_->call();
            }
        }
        if (o->coldView().damageFunc_ != nullptr && !o->isInRevenge() && o->damagePending_ != 0) {
            o->coldView().damageFunc_->call();
        }
        if (o->isStunned() && o->coldView().stunPresentFunc_ != nullptr) {
            o->coldView().stunPresentFunc_->call();
        } else if (o->coldView().presentFunc_ != nullptr) {
            o->coldView().presentFunc_->call();
        }
        execRuntime3Of(o);
        execRuntime2Of(o);
        if constexpr (kind == Pass::Items) {
            const uint32_t flags = o->flags_;
            if ((flags & object_flags::kCollect) != 0 && (flags & object_flags::kRevenge) == 0) {
                const BulletObject* target =
                    owner_ != nullptr ? owner_->nearestPartyMember(*o, itemRange) : nullptr;
                if (target != nullptr) {
                    o->setSpeed(itemSpeed);
                    const double angle =
                        std::atan2(double(target->cy()) - o->cy(), double(target->cx()) - o->cx());
                    o->setDirection(
                        static_cast<float>(angle * double(sine_table::kDegreesPerRadian) + 90.0));
                }
            } else if ((flags & (object_flags::kCollect | object_flags::kRevenge)) == 0 &&
                       o->coldView().commandValues_.collectCountdown() < 0) {
                o->cold().commandValues_.collectCountdown() = itemTerm;
            }
        } else {
            if (kind == Pass::Full || o->allAddEnable_ != 0) {
                if ((o->flags_ & object_flags::kFollowParentX) == 0) {
                    o->allAddX_ = allAddX;
                }
                if ((o->flags_ & object_flags::kFollowParentY) == 0) {
                    o->allAddY_ = allAddY;
                }
            }
        }
        moveOf(o);
        if (!dropIfVanished(i, o) && batch && objects_[i] == o) {
            classifyRow(i, o);
        }
    }
    if (outermost) {
        cursor_ = objects_.size();
    }
    --walkDepth_;
    if (walkDepth_ == 0) {
        compact();
        if (sweepAfterWalk_) {
            sweepAfterWalk_ = false;
            removeVanished();
        }
    }
}

void IntBulletObjectManager::execObjects() { runPass<Pass::Full>(); }
void IntBulletObjectManager::execObjectsPlain() { runPass<Pass::Plain>(); }
void IntBulletObjectManager::execItems() { runPass<Pass::Items>(); }

void IntBulletObjectManager::execOption() {
    execObjects();
    if (owner_ == nullptr) {
        return;
    }
    BulletObject* first = objects_.empty() ? nullptr : objects_.front();
    owner_->optionObject_ = first != nullptr && first->isVanished() == 0 ? first : nullptr;
}

void IntBulletObjectManager::execFrozen() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o == nullptr) {
            continue;
        }
        if (owner_ != nullptr) {
            owner_->current_ = o;
        }
        if (o->isVanished() != 0) {
            continue;
        }
        if (o->coldView().clickFunc_ != nullptr && o->clickState_ != 0) {
            o->coldView().clickFunc_->call();
        }
        ObjectImage* images[] = {o->sprite_, o->coldView().sprite2_, o->coldView().circleSprite_,
                                 o->coldView().ringSprite_};
        for (ObjectImage* image : images) {
            if (image != nullptr) {
                image->updateColor();
            }
        }
    }
}

// --- queries and mass operations ------------------------------------------------

void IntBulletObjectManager::removeVanished() {
    if (walkDepth_ > 0) {
        sweepAfterWalk_ = true;
        return;
    }
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject*& o = objects_[i];
        if (o != nullptr && o->isVanished() != 0) {
            BulletObject* doomed = o;
            o = nullptr;
            rows_[i].bits = row_bits::kDead;
            holes_ = true;
            --count_;
            destroy(doomed);
        }
    }
    compact();
}

void IntBulletObjectManager::vanishAll() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i] != nullptr) {
            objects_[i]->setVanish(1);
        }
    }
}

void IntBulletObjectManager::clear() {
    if (walkDepth_ > 0) {
        vanishAll();
        sweepAfterWalk_ = true;
        return;
    }
    // Detach the whole vector first: deleting an object may reach back into
    // this list (a destructor that vanishes attachments never does, but the
    // list must be consistent whatever happens).
    // The rows go to their objects first, so that nothing points into the
    // row array while it is emptied.
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i] != nullptr) {
            releaseRow(i);
        }
    }
    rows_.clear();
    ObjectSlots doomed;
    doomed.swap(objects_);
    count_ = 0;
    holes_ = false;
    for (BulletObject* o : doomed) {
        if (o != nullptr) {
            destroy(o);
        }
    }
    doomed.clear();
    if (objects_.empty()) {
        objects_.swap(doomed);  // keep the capacity
    }
    forgetClasses();
    lockedTargets_.clear();
}
