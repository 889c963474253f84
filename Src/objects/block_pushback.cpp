/*
 * Undoes an overlap between two block objects and starts the rebound that follows. resolveBlock
 * reads both block types and picks one-sided or mutual pushing; the push shifts raw centres in a
 * bisection against isHitM, then applyDisplacement puts the original centre back and repeats the
 * found shift as a real move, taking the following children along. startRebound comes last and
 * works on the extra speed, so position and rebound stay separate. The search relies on prevCx_
 * and prevCy_ still holding the centres from before this frame's move.
 */
#include "Src/objects/block_pushback.h"

#include <cmath>
#include <cstdint>

#include "Src/objects/bullet_object.h"
#include "Src/objects/damage.h"
#include "Src/objects/sine_table.h"

namespace {

constexpr int kSearchSteps = 10;

struct Rebound {
    int32_t term;
    int32_t reflect;
};

// Both variables are read anew for each resolved pair, so a change to them acts from the next push
// on. They end up as whole numbers, so a fraction in either has no effect.
Rebound readRebound() {
    static const NameId term = NameId::intern("collisionterm");
    static const NameId reflect = NameId::intern("collisionreflect");
    ObjectHost& host = objectHost();
    return {damage::truncToInt(host.getVar(term)), damage::truncToInt(host.getVar(reflect))};
}

// The two local variables come from different sides: the pushed object gives its own part, the
// other object the part it hands out. With reflect 1, speed 3, self 0.5 and target 2 the rebound
// starts at 5.5.
double collideSpeed(BulletObject& pushed, BulletObject& other, const Rebound& r) {
    static const NameId self = NameId::intern("self_collide_speed");
    static const NameId target = NameId::intern("target_collide_speed");
    return double(r.reflect) * pushed.speed_ + pushed.getLocalVar(self) + other.getLocalVar(target);
}

// Starts the rebound along `direction`; with `stop`, the object's own speed
// falls to 0 in one frame as well.
void startRebound(BulletObject& pushed, BulletObject& other, float direction, const Rebound& r,
                  bool stop) {
    pushed.setExtDirection(direction);
    pushed.setExtSpeed(static_cast<float>(collideSpeed(pushed, other, r)));
    // The fade starts from the extra speed set just above, so setExtSpeed has to come first. That
    // speed in turn reads speed_, hence the stop comes last.
    pushed.changeExtSpeed(r.term, 0.0f);
    if (stop) {
        pushed.changeSpeed(1, 0.0f);
    }
}

void deactivateRoute(BulletObject& o) {
    if (o.coldView().routeFinder_) {
        o.coldView().routeFinder_->active = 0;
    }
}

// How the direct children that follow their parent (flags 0x40, 0x80) move
// with a pushed parent: by the displacement the search found, or by what the
// edge rules left of the parent's move (the mutual push).
enum class ChildMove { Displacement, ParentMove };

// Restores the centre, then applies the displacement through the edge rules
// and moves the following children.
void applyDisplacement(BulletObject& p, float originalCx, float originalCy, ChildMove rule) {
    // The shift must be read before the centre is restored, since the search left its result
    // nowhere but in the raw centre.
    const float dx = p.cx() - originalCx;
    const float dy = p.cy() - originalCy;
    p.setCx(originalCx);
    p.setCy(originalCy);
    deactivateRoute(p);
    const float startX = p.x();
    const float startY = p.y();
    p.setX(p.x() + dx);
    p.setY(p.y() + dy);
    const bool byParent = rule == ChildMove::ParentMove;
    // If the search found -6 but the edge rules let the parent move just -2, children move -6
    // under Displacement and -2 under ParentMove.
    const float childDx = byParent ? p.x() - startX : dx;
    const float childDy = byParent ? p.y() - startY : dy;
    for (size_t i = 0; i < p.coldView().children_.size(); ++i) {
        BulletObject* child = p.coldView().children_[i];
        if ((child->flags_ & object_flags::kFollowParentX) != 0) {
            child->setX(child->x() + childDx);
        }
        if ((child->flags_ & object_flags::kFollowParentY) != 0) {
            child->setY(child->y() + childDy);
        }
    }
}

// The search and move of p out of q.
void pushOut(BulletObject& p, BulletObject& q) {
    const float originalCx = p.cx();
    const float originalCy = p.cy();
    // Movement of p relative to q in this frame; doubles keep the small late steps exact. If both
    // moved alike, f and g are 0, the loop is skipped and p stays where it is.
    double f = (double(p.cx()) - p.prevCx_) - (double(q.cx()) - q.prevCx_);
    double g = (double(p.cy()) - p.prevCy_) - (double(q.cy()) - q.prevCy_);
    p.setRawCx(static_cast<float>(p.cx() - f * 0.5));
    p.setRawCy(static_cast<float>(p.cy() - g * 0.5));
    for (int i = 0; i < kSearchSteps && !(f == 0.0 && g == 0.0); ++i) {
        f *= 0.5;
        g *= 0.5;
        // A hit steps further back, a miss steps forward again. With f = 8 and contact ending at
        // -5.3, the shift runs -4, -8, -6, -5, -5.5 and so on; the tenth step is 8/1024, which
        // bounds how exact the result is.
        const double sign = p.isHitM(q) ? -1.0 : 1.0;
        p.setRawCx(static_cast<float>(p.cx() + sign * f));
        p.setRawCy(static_cast<float>(p.cy() + sign * g));
    }
    applyDisplacement(p, originalCx, originalCy, ChildMove::Displacement);
}

void push(BulletObject& p, BulletObject& q) {
    pushOut(p, q);
    // The rebound angle is the negated heading, not a half turn: 30 becomes -30.
    startRebound(p, q, -p.direction_, readRebound(), true);
}

void pushType3(BulletObject& p, BulletObject& q) {
    pushOut(p, q);
    const double dx = double(p.coldView().mcollision_.offsetX) - q.coldView().mcollision_.offsetX;
    const double dy = double(p.coldView().mcollision_.offsetY) - q.coldView().mcollision_.offsetY;
    // The angle comes from the collision offsets instead of the heading. Offsets differing by (5,
    // 0) give 0 + 90, so a rebound at -90; equal offsets give the same, as atan2(0, 0) is 0.
    const double angle = std::atan2(dy, dx) * double(sine_table::kDegreesPerRadian) + 90.0;
    startRebound(p, q, static_cast<float>(-angle), readRebound(), true);
}

void mutualPush(BulletObject& a, BulletObject& b) {
    const float aCx = a.cx(), aCy = a.cy();
    const float bCx = b.cx(), bCy = b.cy();
    double f = (double(a.cx()) - a.prevCx_) - (double(b.cx()) - b.prevCx_);
    double g = (double(a.cy()) - a.prevCy_) - (double(b.cy()) - b.prevCy_);
    // Each object takes a quarter of the relative move, in opposite directions, so together they
    // open the same half that pushOut gives to one object.
    a.setRawCx(static_cast<float>(a.cx() - f * 0.25));
    a.setRawCy(static_cast<float>(a.cy() - g * 0.25));
    b.setRawCx(static_cast<float>(b.cx() + f * 0.25));
    b.setRawCy(static_cast<float>(b.cy() + g * 0.25));
    for (int i = 0; i < kSearchSteps && !(f == 0.0 && g == 0.0); ++i) {
        f *= 0.5;
        g *= 0.5;
        const double sign = a.isHitM(b) ? -1.0 : 1.0;
        a.setRawCx(static_cast<float>(a.cx() + sign * f));
        a.setRawCy(static_cast<float>(a.cy() + sign * g));
        b.setRawCx(static_cast<float>(b.cx() - sign * f));
        b.setRawCy(static_cast<float>(b.cy() - sign * g));
    }
    applyDisplacement(a, aCx, aCy, ChildMove::ParentMove);
    applyDisplacement(b, bCx, bCy, ChildMove::ParentMove);
    const Rebound r = readRebound();
    startRebound(a, b, -a.direction_, r, true);
    // Just a has its own speed stopped; b keeps its speed and gets the rebound on top.
    startRebound(b, a, -b.direction_, r, false);
}

}  // namespace

void resolveBlock(BulletObject& a, BulletObject& b) {
    const int ta = a.blockType_;
    const int tb = b.blockType_;
    // Types above 3 take no part in pushing. Pairs 0 with 0 and 1 with 1 fall through the branches
    // below without any move.
    if (ta > 3 || tb > 3) {
        return;
    }
    if (ta == 0) {
        if (tb == 1 || tb == 2) {
            push(a, b);
        } else if (tb == 3) {
            pushType3(a, b);
        }
        return;
    }
    if (ta == 1) {
        if (tb == 0 || tb == 2) {
            push(b, a);
        } else if (tb == 3) {
            pushType3(b, a);
        }
        return;
    }
    // ta is 2 or 3.
    switch (tb) {
        case 0:
            push(b, a);
            break;
        case 1:
            push(a, b);
            break;
        case 2:
            mutualPush(a, b);
            break;
        default:
            pushType3(a, b);
            break;
    }
}
