// Motion and object-state commands: speed, direction and acceleration over
// time, position, collision, click and buzz shapes, edge rules, state flags,
// variables, waits on enemies, document loads and script calls.

#include <cmath>
#include <string>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/fatal.h"
#include "Src/objects/laser_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/runtime_services.h"
#include "shared/string_conv.h"

namespace bml_commands {

namespace {

// The shape keyword of a command; `none` (or no keyword) becomes `fallback`.
int32_t shapeOf(const BulletML_Node& node, K fallback) {
    const int32_t keyword = typeKeyword(node);
    // With `K::none` as the fallback, a missing keyword and an explicit `none` give the same id,
    // so a caller has one value to compare.
    return (keyword == 0 || isKeyword(keyword, K::none)) ? idOf(fallback) : keyword;
}

// The meaning of a to d depends on `id`. For a circle they are centre x, centre y, radius and 0;
// for any other shape they are left, top, right and bottom. Pass the id along with the values, or
// the receiver can't tell a radius from a right edge.
struct Shape {
    int32_t id;
    float a, b, c, d;
};

// `circle` reads cx, cy, radius; every other shape left, top, right, bottom.
Shape readShape(const BulletML_Node& node, int32_t shape) {
    if (isKeyword(shape, K::circle)) {
        return {shape, static_cast<float>(attr(node, A::cx)), static_cast<float>(attr(node, A::cy)),
                static_cast<float>(attr(node, A::radius)), 0.0f};
    }
    // `none` takes this path too, so the four edge attributes are read even when no shape is
    // named.
    return {shape, static_cast<float>(attr(node, A::left)), static_cast<float>(attr(node, A::top)),
            static_cast<float>(attr(node, A::right)), static_cast<float>(attr(node, A::bottom))};
}

// The aim angle from the object's centre to the player (or the option for
// `saim`), step 3 of the firing rules.
double aimFrom(const BulletObject& object, int32_t kind) {
    // Without a manager or an option object, `saim` falls through to the player aim below instead
    // of failing.
    if (isKeyword(kind, K::saim) && bulletObjectManager != nullptr &&
        bulletObjectManager->optionObject_ != nullptr) {
        const BulletObject& option = *bulletObjectManager->optionObject_;
        // The target is the option's centre moved by its collision offset. The player aim further
        // down uses the player's centre coordinates as they come.
        const float dy = option.cy() + option.collision_.offsetY - object.cy();
        const float dx = option.cx() + option.collision_.offsetX - object.cx();
        return double(std::atan2(dy, dx)) * double(kDegreesPerRadianF);
    }
    // Without a manager the aim point is the origin (0, 0), so the command still gets a usable
    // angle.
    const double px = bulletObjectManager != nullptr ? bulletObjectManager->getPlayerCx() : 0.0;
    const double py = bulletObjectManager != nullptr ? bulletObjectManager->getPlayerCy() : 0.0;
    // This is the plain atan2 angle in degrees: 0 towards larger x, 90 towards larger y. The
    // caller adds 90 to turn it into an object direction.
    return std::atan2(py - object.cy(), px - object.cx()) * kDegreesPerRadian;
}

bool enemiesExist() {
    // No manager counts as no enemies, which lets cmd_skipwait end its wait rather than hold the
    // program.
    return bulletObjectManager != nullptr && bulletObjectManager->isEnemyExists() != 0;
}

}  // namespace

// --- motion over time --------------------------------------------------------------------

// `changespeed` and `changedirection` read their values in this order: the
// term, the target, and for a `sequence` speed the term again. The
// flattened program has them looked up when it is compiled (the prepared
// forms); the plain handlers look them up in the node.

namespace {

// Shared by the plain and the prepared handler, so both forms behave alike. `kind` decides whether
// the value is the new speed itself, an offset to the current speed, or a change per frame.
int changeSpeedWith(const BulletML_Node_Number* term, const BulletML_Node_Number* speedValue,
                    int32_t kind) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int32_t frames = truncateToInt32(valueOf(term));
    const double speed = valueOf(speedValue);
    double target = speed;
    if (isKeyword(kind, K::relative)) {
        target = double(object->speed_) + speed;
    } else if (isKeyword(kind, K::sequence)) {
        // A `sequence` value is the change per frame, so it is multiplied by the term to get the
        // final speed. With speed 2, value 0.1 and term 10 the target is 2 + 0.1 * 10 = 3. The
        // term is used untruncated here: 2.5 gives 2 frames but a factor of 2.5.
        target = double(object->speed_) + speed * valueOf(term);
    }
    object->changeSpeed(frames, static_cast<float>(target));
    return 0;
}

// Shared by the plain and the prepared handler. It resolves the direction kind, records it on the
// object, then picks the matching change call; only the aimed kinds need a position to aim at.
int changeDirectionWith(const BulletML_Node_Number* term,
                        const BulletML_Node_Number* directionValue, int32_t kind) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int32_t frames = truncateToInt32(valueOf(term));
    const double d = valueOf(directionValue);
    // A missing kind means `aim`. It is replaced before it is stored, so `directionKind_` holds
    // the resolved kind and not 0 or `none`.
    if (kind == 0 || isKeyword(kind, K::none)) {
        kind = idOf(K::aim);
    }
    object->directionKind_ = kind;
    switch (static_cast<K>(kind)) {
        case K::absolute:
            // An absolute direction is already on the object's own scale, so unlike the aimed case
            // it gets no 90 degree shift.
            object->changeDirection(frames, static_cast<float>(d));
            break;
        case K::relative:
            object->changeDirectionRel(frames, static_cast<float>(d));
            break;
        case K::sequence:
            object->changeDirectionSeq(frames, static_cast<float>(d));
            break;
        // Takes `aim`, `saim` and any keyword without a case of its own; aimFrom tells `saim` from
        // the rest.
        default:
            // The 90 turns the atan2 angle into the object's direction scale, and d is an offset
            // from the aim line. With the player straight towards larger x the angle is 0, so d =
            // 10 gives 0 + 10 + 90 = 100.
            object->changeDirection(frames, static_cast<float>(aimFrom(*object, kind) + d + 90.0));
            break;
    }
    return 0;
}

}  // namespace

int cmd_changespeed(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return changeSpeedWith(attrNumber(node, A::term), attrNumber(node, A::speed),
                           keywordOf(node, A::speed));
}

int cmd_changedirection(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return changeDirectionWith(attrNumber(node, A::term), attrNumber(node, A::direction),
                               keywordOf(node, A::direction));
}

// Does the attribute lookups of a term-and-target command ahead of its run. `target` must be the
// attribute that the matching prepared handler expects: speed for prepared_changespeed, direction
// for prepared_changedirection.
void prepareTermAndTarget(FlatNode& entry, A target) {
    // The order is fixed: slot 0 is the term and slot 1 the target, as the prepared handlers index
    // them. What is kept is the number node and not its value, so valueOf still runs each time the
    // command does.
    entry.operands = {attrNumber(*entry.node, A::term), attrNumber(*entry.node, target)};
    entry.keyword = keywordOf(*entry.node, target);
}

int prepared_changespeed(ExBulletML_Runtime& /*runtime*/, const FlatNode& node) {
    return changeSpeedWith(node.operands[0], node.operands[1], node.keyword);
}

int prepared_changedirection(ExBulletML_Runtime& /*runtime*/, const FlatNode& node) {
    return changeDirectionWith(node.operands[0], node.operands[1], node.keyword);
}

int cmd_accel(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const double term = attr(node, A::term);
    double h = attr(node, A::horizontal);
    double v = attr(node, A::vertical);
    // Each axis has its own keyword, so one can be `sequence` while the other is not. A `sequence`
    // value is per frame and becomes a total here: 0.5 over a term of 20 gives 10. Other values
    // pass through unchanged.
    if (isKeyword(keywordOf(node, A::horizontal), K::sequence)) {
        h *= term;
    }
    if (isKeyword(keywordOf(node, A::vertical), K::sequence)) {
        v *= term;
    }
    // The device screen is the 1024 x 576 reference screen: both scale
    // factors are 1.
    object->accel(static_cast<float>(h), static_cast<float>(v), truncateToInt32(term));
    return 0;
}

// Steers the object towards a point without moving it: each run only turns it, and its own speed
// has to carry it there. The result is 2 while the point is more than one step away and 0 once the
// object has been put on it.
int cmd_changeposition(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    // Selects the reference point: the top left corner for `absolute`, the centre for anything
    // else. Distance, heading and final snap must use the same one, or the object would end up off
    // the target by half its size.
    const bool topLeft = isKeyword(shapeOf(node, K::center), K::absolute);
    // The target is read again on each run, so a changed attribute value bends the path on the
    // way.
    runtime.moveTargetX_ = attr(node, A::x);
    runtime.moveTargetY_ = attr(node, A::y);
    const double refX = topLeft ? object->x() : object->cx();
    const double refY = topLeft ? object->y() : object->cy();
    const double dx = runtime.moveTargetX_ - refX;
    const double dy = runtime.moveTargetY_ - refY;
    const double speed = object->speed_;
    // Arrived once the point is within one step; then snap to it.
    if (dx * dx + dy * dy > speed * speed) {
        // Same shift of 90 as for an aimed direction: a target straight towards larger x gives 0 +
        // 90 = 90.
        object->setDirection(static_cast<float>(std::atan2(dy, dx) * kDegreesPerRadian + 90.0));
        return 2;
    }
    if (topLeft) {
        object->setX(static_cast<float>(runtime.moveTargetX_));
        object->setY(static_cast<float>(runtime.moveTargetY_));
    } else {
        object->setCx(static_cast<float>(runtime.moveTargetX_));
        object->setCy(static_cast<float>(runtime.moveTargetY_));
    }
    return 0;
}

int cmd_setposition(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const double x = attr(node, A::x);
    const double y = attr(node, A::y);
    if (isKeyword(shapeOf(node, K::center), K::absolute)) {
        // The offsets must be taken before the object moves; afterwards its old position is gone
        // and the children could not be moved by the same amount.
        const auto dx = static_cast<float>(x - object->x());
        const auto dy = static_cast<float>(y - object->y());
        // Compared after narrowing to float, so a difference too small for a float also counts as
        // no move and leaves object and children alone.
        if (dx == 0.0f && dy == 0.0f) {
            return 0;
        }
        object->setX(static_cast<float>(x));
        object->setY(static_cast<float>(y));
        // The `absolute` form moves the children with addChildrenX and addChildrenY, the centre
        // form below with shiftChildrenX and shiftChildrenY. Keep each pair with its own branch.
        object->addChildrenX(dx);
        object->addChildrenY(dy);
        return 0;
    }
    const auto dx = static_cast<float>(x - object->cx());
    const auto dy = static_cast<float>(y - object->cy());
    if (dx == 0.0f && dy == 0.0f) {
        return 0;
    }
    object->setCx(static_cast<float>(x));
    object->setCy(static_cast<float>(y));
    object->shiftChildrenX(dx);
    object->shiftChildrenY(dy);
    return 0;
}

int cmd_edge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    // The rule for a missing or unknown type; the switch only has to name the exceptions.
    uint8_t rule = kEdgeVanish;
    switch (static_cast<K>(typeKeyword(node))) {
        case K::stop:
            rule = kEdgeClamp;
            break;
        case K::loop:
            rule = kEdgeWrap;
            break;
        case K::normal:
            rule = kEdgeFree;
            break;
        default:
            break;
    }
    // `movableArea_` is ordered min x, max x, min y, max y. Each limit is pushed out by the
    // object's full size, so an area of 0 to 1024 and a width of 32 give limits of -32 and 1056.
    object->maxX_ = static_cast<float>(object->movableArea_[1]) + object->width_;
    object->maxY_ = static_cast<float>(object->movableArea_[3]) + object->height_;
    object->minX_ = static_cast<float>(object->movableArea_[0]) - object->width_;
    object->minY_ = static_cast<float>(object->movableArea_[2]) - object->height_;
    // The same rule goes to all four combinations of the first and third argument, so no side
    // keeps a rule from an earlier command.
    GameObject::setPositionProperty(0, object, 0, rule);
    GameObject::setPositionProperty(1, object, 0, rule);
    GameObject::setPositionProperty(0, object, 1, rule);
    GameObject::setPositionProperty(1, object, 1, rule);
    return 0;
}

// --- shapes --------------------------------------------------------------------------------

int cmd_collision(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    // Here a missing shape means `circle`, while the other shape commands fall back to `none`.
    const int32_t shape = shapeOf(node, K::circle);
    if (isKeyword(shape, K::laser)) {
        const double left = attr(node, A::left);
        const double top = attr(node, A::top);
        const double right = attr(node, A::right);
        const double bottom = attr(node, A::bottom);
        // For a laser the edges only give a size: left -4, right 4, top 0 and bottom 200 make a
        // width of 8 and a length of 200. Where the edges lie doesn't matter.
        const auto width = static_cast<float>(right - left);
        const auto length = static_cast<float>(bottom - top);
        // The class check is what makes the cast below valid. On any other object the `laser`
        // shape changes nothing.
        if (object->objectClass_ == ObjectClass::Laser) {
            static_cast<LaserObject*>(object)->setWidth(width, length);
        }
        return 0;
    }
    const Shape s = readShape(node, shape);
    object->setCollision(s.id, s.a, s.b, s.c, s.d);
    return 0;
}

int cmd_changecollision(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int32_t shape = shapeOf(node, K::none);
    const int32_t frames = attrInt(node, A::term);
    const Shape s = readShape(node, shape);
    if (isKeyword(shape, K::laser)) {
        return 0;  // the values are read; a laser's shape does not change here
    }
    // Only the four values and the frame count are passed, not the shape id, so this call can't
    // tell the object that the kind of shape has changed.
    object->changeCollision(s.a, s.b, s.c, s.d, frames);
    // Objects of kinds 3 and 6 also get the new values as their collision offset. That call takes
    // no frame count, and it does receive the shape id.
    if (object->objectKind_ == 3 || object->objectKind_ == 6) {
        object->setCollisionOffset(s.id, s.a, s.b, s.c, s.d);
    }
    return 0;
}

int cmd_buzz(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const int32_t shape = shapeOf(node, K::none);
    const Shape s = readShape(node, shape);
    object->setCollisionOffset(s.id, s.a, s.b, s.c, s.d);
    // A circle needs a positive radius, any other shape some width and height. Edges 0, 0, 10, 10
    // pass; 5, 0, 5, 10 fail because left equals right.
    const bool buzzable = isKeyword(shape, K::circle) ? s.c > 0.0f : (s.a != s.c && s.b != s.d);
    if (buzzable) {
        // The flag is only ever raised here. An empty shape replaces the collision offset but
        // leaves a flag set earlier as it was.
        object->cold().commandValues_.buzzable() = 1;
    }
    return 0;
}

int cmd_mcollision(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const Shape s = readShape(node, shapeOf(node, K::none));
    object->setMCollision(s.id, s.a, s.b, s.c, s.d);
    return 0;
}

int cmd_changemcollision(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    (void)attr(node, A::term);
    // The new shape is applied in one go, with no change spread over the term.
    return cmd_mcollision(runtime, node);
}

int cmd_setclickarea(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    const Shape s = readShape(node, shapeOf(node, K::none));
    // Slots 0 to 3 follow the layout of Shape, so they can only be read together with
    // `clickShapeId_`: slot 2 is a radius for a circle and the right edge otherwise.
    object->cold().click_[0] = s.a;
    object->cold().click_[1] = s.b;
    object->cold().click_[2] = s.c;
    object->cold().click_[3] = s.d;
    object->cold().clickShapeId_ = s.id;
    // Set whatever the shape is, `none` included.
    object->cold().clickEnabled_ = 1;
    return 0;
}

// --- state and variables ---------------------------------------------------------------------

int cmd_eval(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // Stored in the running program's own locals under the node's name. cmd_dynamic writes to the
    // object instead.
    runtime.locals_[node.name_] = textValue(node);
    return 0;
}

int cmd_dynamic(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->setLocalVar(node.name_, textValue(node));
    }
    return 0;
}

int cmd_setbreakable(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        // Any value other than 0 is stored as 1, so 2 and -1 both make the object breakable.
        object->breakable_ = attrInt(node, A::num) == 0 ? 0 : 1;
    }
    return 0;
}

int cmd_setplayerinv(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* player = bulletObjectManager != nullptr ? bulletObjectManager->player_ : nullptr;
    // A player in revenge or already vanished keeps its present count; the attribute isn't even
    // read then.
    if (player != nullptr && !player->isInRevenge() && player->isVanished() == 0) {
        player->invincibleFrames_ = attrInt(node, A::inv);
        player->markGeneral();
    }
    return 0;
}

int cmd_cancelrevenge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        // The result is 2 on this path as well, so a missing object doesn't change what the caller
        // gets back.
        return 2;
    }
    // Only the revenge bit is cleared; the other flags keep their values.
    object->setFlags(static_cast<int>(object->flags_ & ~object_flags::kRevenge));
    // Either slot may be empty. A filled one is expected to hold an ExBulletML_Runtime, since the
    // cast below doesn't check it.
    for (ObjectRuntime* slot : {object->revengeRuntime_, object->presentRuntime_}) {
        if (slot != nullptr) {
            static_cast<ExBulletML_Runtime*>(slot)->rewindToStart();
        }
    }
    return 2;
}

// Holds the program while enemies exist. `count_` sets the limit: positive is the number of runs
// to wait at most, 0 is no wait, negative waits until the enemies are gone. The result is 2 while
// waiting and 0 when done.
int cmd_skipwait(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    if (!enemiesExist()) {
        // The wait is over. A finite wait counts itself out; an endless one
        // drops its count so that the program leaves it. The counter of an
        // enclosing repeat is never touched.
        if (runtime.count_ > 0) {
            // Puts the counter at its end value: with a count of 5 and a counter of 2 it jumps to
            // 5.
            runtime.counter_ = runtime.count_;
        } else {
            runtime.count_ = 0;
        }
        return 0;
    }
    if (runtime.count_ == 0) {
        return 0;
    }
    if (runtime.count_ < 0) {
        return 2;
    }
    // With a count of 3 and a counter of 0, three runs return 2 while the counter climbs to 3, and
    // the fourth returns 0 even though enemies are still there.
    if (runtime.counter_ < runtime.count_) {
        ++runtime.counter_;
        return 2;
    }
    return 0;
}

int cmd_skipbulletwait(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // Uses the same enemy test and the same count as cmd_skipwait.
    return cmd_skipwait(runtime, node);
}

int cmd_group(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (bulletObjectManager == nullptr) {
        return 0;
    }
    // createObject may return null; the command then ends quietly without a group.
    if (BulletObject* group = bulletObjectManager->groupmgr_->createObject()) {
        // A group carries its `quick` value in `fireParam_`.
        group->cold().fireParam_ = attrInt(node, A::quick);
        group->score_ = attrInt(node, A::score);
    }
    return 0;
}

// --- documents and scripts -----------------------------------------------------------------

int cmd_exefile(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    loadXML(toWideString(node.file_.text()));
    return 0;
}

int cmd_exefileasync(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    loadAsyncXML(toWideString(node.file_.text()));
    return 0;
}

int cmd_loadxtal(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // The script is named by a <file> child: text written directly in the
    // element names nothing.
    if (node.file_.text().empty()) {
        fatalError("<" + nameOf(node.type_).text() + "> に読み込むスクリプトの名前 (<file>) がありません" +
                   nodeLocationSuffix(node));
    }
    patternRuntimeServices().loadScript(node.file_.text());
    return 0;
}

int cmd_reloadxtal(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return cmd_loadxtal(runtime, node);
}

int cmd_runxtal(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // Calls the named function directly, unlike cmd_callxtal, which only attaches one to the
    // object.
    patternRuntimeServices().runScriptFunction(node.name_);
    return 0;
}

int cmd_callxtal(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        // The named function takes the place of the object's current `execFunc_` hook; it isn't
        // called here.
        BulletObject::replaceHook(object->cold().execFunc_,
                                  objectHost().createFunction(nullptr, node.name_));
    }
    return 0;
}

// Creates a plain object at rest at the origin and hands it to a script function through its
// `execFunc_` hook. A current object isn't needed; it only supplies the draw level.
int cmd_createobjectxtal(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* current = currentObject();
    if (bulletObjectManager == nullptr) {
        return 0;
    }
    BulletObject* object = bulletObjectManager->plainobjectmgr_->createObject();
    if (object == nullptr) {
        return 0;
    }
    object->objectKind_ = 0;
    object->setDrawLevel(current != nullptr ? current->drawLevel_ : 0);
    object->setRawCx(0.0f);
    object->setRawCy(0.0f);
    // The raw setters are called for centre and corner separately, so the corner has to be worked
    // out to match a centre of 0: a width of 32 puts it at -16.
    object->setRawX(-object->width_ / 2.0f);
    object->setRawY(-object->height_ / 2.0f);
    // Speed, both velocity parts and direction are zeroed together, so no motion is left to the
    // new object until something sets it.
    object->speed_ = 0.0f;
    object->setVx(0.0f);
    object->setVy(0.0f);
    object->setDirection(0.0f);
    BulletObject::replaceHook(object->cold().execFunc_,
                              objectHost().createFunction(nullptr, node.name_));
    return 0;
}

}  // namespace bml_commands
