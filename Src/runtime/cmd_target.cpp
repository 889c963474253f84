// Targeting, lock, link, text-block and other object commands: revenge and
// removal by label, synchronisation and reflection rules, lock-on targets,
// global locks, shared vitals, rank, game flags, collections and endings,
// read text blocks, direction keys, small math functions and setters.

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/runtime_services.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace bml_commands {

namespace {

constexpr int32_t kMaxRank = 1000000;

// The parameter is 64-bit so that cmd_addrank can pass a sum that would not fit an int32; the
// range check runs first and only then is the value narrowed. With the limits 0 and 1000000, a
// rank of 999990 plus 50 is stored as 1000000, and 5 minus 20 is stored as 0.
void setRankClamped(int64_t rank) {
    if (gameInfo == nullptr) {
        return;
    }
    gameInfo->rank_ = static_cast<int32_t>(rank < 0 ? 0 : (rank > kMaxRank ? kMaxRank : rank));
}

// The text-block id of a label: its text read as a decimal integer. A label
// that is not one is logged and the block is not counted (nullopt).
bool textBlockId(const BulletML_Node& node, int32_t& id) {
    const std::string text = toNarrowString(node.label_.text());
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, id);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // check is what rejects a label such as "12a". In that case id has already been set to 12, so
    // callers must test the result before using id. A number too large for int32 is rejected
    // through the error code.
    if (error != std::errc() || end != last || text.empty()) {
        writeDebugLine("textblock: label is not a block number: \"" + text + "\"");
        return false;
    }
    return true;
}

}  // namespace

// --- targets by label and links ------------------------------------------------------------

int cmd_targetrevenge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (bulletObjectManager != nullptr && !node.label_.empty()) {
        bulletObjectManager->targetRevenge(node.label_);
    }
    return 0;
}

int cmd_targetvanish(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (bulletObjectManager != nullptr && !node.label_.empty()) {
        bulletObjectManager->targetVanish(node.label_);
    }
    return 0;
}

int cmd_parentrevenge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    BulletObject* object = currentObject();
    BulletObject* parent = object != nullptr ? object->getParent() : nullptr;
    if (parent != nullptr) {
        // The flags go to the parent, not to the object that runs the command. The mask 0x300 sets
        // two bits at once, 0x100 and 0x200.
        parent->addFlags(0x300);
    }
    return 0;
}

// The node's type keyword selects one synchronisation rule for the current object. Six rules are
// plain flag bits; the two mesh rules instead store a mode in meshSync_ and pass the same number
// to linkMeshes, so the two must stay equal. A keyword outside this list changes nothing.
int cmd_definedaction(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0;
    }
    switch (static_cast<K>(typeKeyword(node))) {
        case K::synctoplayerx:
            object->addFlags(0x10);
            break;
        case K::synctoplayery:
            object->addFlags(0x20);
            break;
        case K::synctoparentx:
            object->addFlags(0x40);
            break;
        case K::synctoparenty:
            object->addFlags(0x80);
            break;
        case K::synctomesh:
            object->meshSync_ = 2;
            object->linkMeshes(2);
            break;
        case K::synctoobj:
            object->meshSync_ = 1;
            object->linkMeshes(1);
            break;
        case K::fullsynctoplayer:
            object->addFlags(0x100000);
            break;
        case K::fullsynctoparent:
            object->addFlags(0x200000);
            break;
        default:
            break;
    }
    return 0;
}

int cmd_autotarget(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    if (object == nullptr || bulletObjectManager == nullptr) {
        return 0;
    }
    // The owner number is one above the script's num, so num 0 searches with owner 1.
    const int32_t owner = truncateToInt32(attr(node, A::num) + 1.0);
    IntBulletObjectManager& enemies = *bulletObjectManager->enemymgr_;
    // Bit 0x1 of the object's own flags decides which of the two searches runs; both take the same
    // owner.
    const int found = (object->objectFlags_ & 0x1) != 0 ? enemies.selectNextTarget(owner)
                                                        : enemies.selectNextTarget2(owner);
    // A result of 0 means no target was found, and the object then keeps the targetId_ it had.
    if (found != 0) {
        object->cold().targetId_ = found;
    }
    return 0;
}

// Flag bits choose the reflecting edges: 0x1 low x, 0x2 high x, 0x4 low y, 0x8 high y. A flag of 5
// therefore reflects at the low x and low y edges. Flag 0 returns before anything is changed, so
// it does not switch off a reflection set earlier.
int cmd_setreflect(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    BulletObject* object = currentObject();
    const int32_t f = attrInt(node, A::flag);
    if (object == nullptr || f == 0) {
        return 0;
    }
    const bool minX = (f & 0x1) != 0;
    const bool maxX = (f & 0x2) != 0;
    const bool minY = (f & 0x4) != 0;
    const bool maxY = (f & 0x8) != 0;
    // In these calls the first argument is 1 for the low edge and 0 for the high edge, and the
    // third is the axis, 0 for x and 1 for y. That is the reverse of movableArea_, where the low
    // bound comes first. An edge whose bit is clear is not touched here.
    if (minX) {
        GameObject::setPositionProperty(1, object, 0, kEdgeBounce);
    }
    if (maxX) {
        GameObject::setPositionProperty(0, object, 0, kEdgeBounce);
    }
    if (minY) {
        GameObject::setPositionProperty(1, object, 1, kEdgeBounce);
    }
    if (maxY) {
        GameObject::setPositionProperty(0, object, 1, kEdgeBounce);
    }
    object->motion().bounceCount_ = attrInt(node, A::num);
    object->limitMode_ = 3;
    object->motion().fireState_ = f & 0xFF;
    // Without gameInfo the object keeps its present movableArea_, and the limits below are worked
    // out from that.
    if (gameInfo != nullptr) {
        object->movableArea_[1] = truncateToInt32(gameInfo->getVarById(game_var::maxRx));
        object->movableArea_[0] = truncateToInt32(gameInfo->getVarById(game_var::minRx));
        object->movableArea_[3] = truncateToInt32(gameInfo->getVarById(game_var::maxRy));
        object->movableArea_[2] = truncateToInt32(gameInfo->getVarById(game_var::minRy));
    }
    const float w = object->width_;
    const float h = object->height_;
    // A reflecting high edge is pulled in by the object's size, so it turns while still fully
    // inside; a low edge that does not reflect is pushed out by that size, so the object can leave
    // completely. With an x area of 0 to 640 and a width of 32, maxX_ is 608 when reflecting and
    // 640 otherwise, while minX_ is 0 when reflecting and -32 otherwise.
    object->maxX_ = static_cast<float>(object->movableArea_[1]) + (maxX ? -w : 0.0f);
    object->maxY_ = static_cast<float>(object->movableArea_[3]) + (maxY ? -h : 0.0f);
    object->minX_ = static_cast<float>(object->movableArea_[0]) + (minX ? 0.0f : -w);
    object->minY_ = static_cast<float>(object->movableArea_[2]) + (minY ? 0.0f : -h);
    return 0;
}

// --- locks, shared vitals, rank and records --------------------------------------------------

int cmd_setlock(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->setLock(attrInt(node, A::num));
    }
    return 0;
}

int cmd_releaselock(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->releaseLock(attrInt(node, A::num));
    }
    return 0;
}

int cmd_waitlock(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // Returns 2, the waiting result, for as long as the lock is held. Without gameInfo there is no
    // lock to ask about and the script goes on.
    return gameInfo != nullptr && gameInfo->isLocked(attrInt(node, A::num)) ? 2 : 0;
}

int cmd_setsharedvitalnum(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (bulletObjectManager != nullptr) {
        // Reading num in its own statement fixes the order of the two reads, since C++ leaves the
        // order of evaluating call arguments open.
        const int32_t num = attrInt(node, A::num);
        bulletObjectManager->setSharedVital(num, attr(node, A::vital));
    }
    return 0;
}

int cmd_sharevital(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->cold().commandValues_.sharedVitalId() = attrInt(node, A::num);
    }
    return 0;
}

int cmd_setrank(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    setRankClamped(attrInt(node, A::num));
    return 0;
}

int cmd_addrank(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        // The cast must come before the addition; adding two int32 values first could overflow
        // before the clamp sees the sum.
        setRankClamped(int64_t(gameInfo->rank_) + attrInt(node, A::num));
    }
    return 0;
}

int cmd_setgameflag(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        const int32_t num = attrInt(node, A::num);
        gameInfo->setGameFlag(num, attrInt(node, A::flag));
    }
    return 0;
}

int cmd_setcollection(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // Playing back a replay must not change the collection, so the command does nothing then.
    if (gameInfo != nullptr && !gameStateServices.replayPlaysBack()) {
        const int32_t num = attrInt(node, A::num);
        gameInfo->setCollection(num, attrInt(node, A::flag));
    }
    return 0;
}

int cmd_setending(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // Stricter than cmd_setcollection: an active replay blocks the flag as well as one being
    // played back.
    if (gameInfo == nullptr || gameStateServices.replayActive() ||
        gameStateServices.replayPlaysBack()) {
        return 0;
    }
    // Flags 0..255 only; the store ignores any other number.
    gameInfo->setEndingFlag(attrInt(node, A::num));
    return 0;
}

int cmd_additem(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const int32_t n = attrInt(node, A::num);
    // Only flag 2 with a positive num has an effect, so this command can never lower power_.
    if (gameInfo != nullptr && attrInt(node, A::flag) == 2 && n > 0) {
        gameInfo->power_ += n;
    }
    return 0;
}

int cmd_setvital(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->setVital(attrInt(node, A::vital));
    }
    return 0;
}

// --- text blocks -------------------------------------------------------------------------------

int cmd_textblock(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    int32_t id = 0;
    if (gameInfo == nullptr || !textBlockId(node, id)) {
        return 0;
    }
    // Block 0 turns skipping off and is not recorded as read. cmd_waitdrawstring reads
    // textSkippable_ to decide whether to show the rest of a text at once.
    if (id == 0) {
        gameInfo->textSkippable_ = 0;
        return 0;
    }
    if (gameStateServices.replayPlaysBack()) {
        // Playback asks isTextFixed instead of the read record and ignores the readSkipEnable_
        // setting. Returning here also keeps playback from adding to the read texts.
        gameInfo->textSkippable_ = gameInfo->isTextFixed(id) ? 1 : 0;
        return 0;
    }
    const bool readSkip = systemInfo != nullptr && systemInfo->readSkipEnable_ != 0;
    // The test has to come before addReadText. In the other order a block met for the first time
    // would already count as read and become skippable at once.
    gameInfo->textSkippable_ = readSkip && gameInfo->isTextRead(id) ? 1 : 0;
    gameInfo->addReadText(id);
    return 0;
}

int cmd_textblockstatus(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    int32_t id = 0;
    double status = 0.0;
    if (gameInfo != nullptr && textBlockId(node, id)) {
        const bool read = gameStateServices.replayPlaysBack() ? gameInfo->isTextFixed(id)
                                                              : gameInfo->isTextRead(id);
        status = read ? 1.0 : 0.0;
    }
    // The local is written on every path, so a bad label or a missing gameInfo gives 0 and not a
    // value left from an earlier run.
    runtime.locals_[node.name_] = status;
    return 0;
}

// --- input --------------------------------------------------------------------------------------

int cmd_waitdirectionkey(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    PatternRuntimeServices& services = patternRuntimeServices();
    // With no input available the command keeps waiting, unlike cmd_waitlock, which lets the
    // script go on when it has nothing to ask.
    if (!services.inputExists()) {
        return 2;
    }
    for (const DirectionKey key :
         {DirectionKey::Up, DirectionKey::Down, DirectionKey::Left, DirectionKey::Right}) {
        // Only bit 1 of the key state counts here; the decide key test in cmd_waitdrawstring also
        // requires bit 2 to be clear.
        if ((services.directionKeyState(key) & 1) != 0) {
            return 0;
        }
    }
    return 2;
}

// --- functions and small setters ----------------------------------------------------------------

int cmd_func(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // Missing values read 0; the reader keeps at most 15.
    double p[kMaxNodeValues] = {};
    const size_t n = node.values_.size() < kMaxNodeValues ? node.values_.size() : kMaxNodeValues;
    for (size_t i = 0; i < n; ++i) {
        p[i] = evaluateParamValue(&node, i);
    }
    double r = 0.0;
    // Angles are in degrees on both sides: sin of 30 gives 0.5 and atan of 1 gives 45. An unknown
    // keyword leaves the result at 0.
    switch (static_cast<K>(typeKeyword(node))) {
        case K::absolute:
            r = std::fabs(p[0]);
            break;
        case K::sin:
            r = std::sin(p[0] * kRadiansPerDegree);
            break;
        case K::cos:
            r = std::cos(p[0] * kRadiansPerDegree);
            break;
        case K::tan:
            r = std::tan(p[0] * kRadiansPerDegree);
            break;
        case K::asin:
            r = std::asin(p[0]) * kDegreesPerRadian;
            break;
        case K::acos:
            r = std::acos(p[0]) * kDegreesPerRadian;
            break;
        case K::atan:
            r = std::atan(p[0]) * kDegreesPerRadian;
            break;
        case K::atan2:
            // The first value is y and the second x, as in std::atan2, so the values 1 and 0 give
            // 90.
            r = std::atan2(p[0], p[1]) * kDegreesPerRadian;
            break;
        case K::max:
            // Only the n values really given are compared, so the zeros filling the rest of p
            // cannot win: the maximum of -5 and -3 is -3, not 0. With no values at all the result
            // is 0. The min case works the same way.
            r = p[0];
            for (size_t i = 1; i < n; ++i) {
                r = p[i] > r ? p[i] : r;
            }
            break;
        case K::min:
            r = p[0];
            for (size_t i = 1; i < n; ++i) {
                r = p[i] < r ? p[i] : r;
            }
            break;
        case K::sqrt:
            r = std::sqrt(p[0]);
            break;
        default:
            break;
    }
    runtime.locals_[node.name_] = r;
    return 0;
}

int cmd_setz(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        const double z = attr(node, A::z);
        // Depth is held within 0 to 1, so 1.5 is stored as 1 and -0.2 as 0.
        object->z_ = static_cast<float>(z < 0.0 ? 0.0 : (z > 1.0 ? 1.0 : z));
    }
    return 0;
}

int cmd_setwaitcount(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        // Replaces the timer's value and does not add to it. The command itself returns 0 and does
        // not wait.
        object->commandTimer_ = attrInt(node, A::num);
    }
    return 0;
}

int cmd_setclickgroup(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->clickGroup_ = attrInt(node, A::num);
    }
    return 0;
}

int cmd_setclickid(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->clickId_ = attrInt(node, A::num);
    }
    return 0;
}

int cmd_printstr(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    // A plain newline does not flush the stream, so buffered output may appear later than the
    // command ran.
    std::cout << node.getWord().text() << '\n';
    return 0;
}

}  // namespace bml_commands
