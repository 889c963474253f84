// System variables over objects: the current object, its parent and its
// character record, the player and the option.
//
// Without a bullet-object manager, without a current object (no program is
// running) or without the object a variable names, the variable reads 0;
// only the rates and aims below say otherwise.

#include <cmath>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/system_variables_internal.h"

namespace sysvar {
namespace {


// Null without a manager, and also when the manager has no player, so each reader tests the
// pointer before reading a field.
const BulletObject* player() {
    return bulletObjectManager != nullptr ? bulletObjectManager->player_ : nullptr;
}

// A manager can exist while optionObject_ is null. The readers then choose for themselves:
// _option_cx, _option_cy and _saimdirection fall back on the player.
const BulletObject* option() {
    return bulletObjectManager != nullptr ? bulletObjectManager->optionObject_ : nullptr;
}

// Null both without a current object and when getParent gives none; the readers below do not tell
// these two cases apart.
const BulletObject* parent() {
    const BulletObject* self = currentObject();
    return self != nullptr ? self->getParent() : nullptr;
}

// A field of the current object, 0 without one.
template <typename Field>
double ofCurrent(Field field) {
    // The object is looked up anew at each read. The return type of the passed field function
    // decides the conversion: an unsigned result stays non-negative as a double, a signed one
    // keeps its sign.
    const BulletObject* self = currentObject();
    return self != nullptr ? static_cast<double>(field(*self)) : 0.0;
}

// The vital an object shows: its shared vital when it has a shared-vital id.
double vitalOf(const BulletObject& object) {
    // Id 0 means that the object has no shared vital. With an id but no manager the code falls
    // through to the object's own vital, so a vital is still returned.
    const int32_t sharedId = object.coldView().commandValues_.sharedVitalId();
    if (sharedId != 0 && bulletObjectManager != nullptr) {
        return bulletObjectManager->getSharedVital(sharedId);
    }
    return object.getVital();
}

// The character record of the current object, read into `out`.
bool currentStats(CharacterStats& out) {
    // The record is found by the pair clickGroup_ and clickId_, and its stats are then read into
    // out. Callers may use out only after a true result, since the early return leaves it
    // unwritten.
    const BulletObject* self = currentObject();
    CharacterView* characters = systemVariableSources.characters;
    if (self == nullptr || characters == nullptr) {
        return false;
    }
    const CharacterRecord* record = characters->getCharacterInfo(self->clickGroup_, self->clickId_);
    return record != nullptr && characters->readStats(*record, out);
}

// The passed function picks or sums fields of the stats and runs only after they were read
// successfully. A missing object, character view or record, or a failed read, gives 0.
template <typename Value>
double ofCurrentStats(Value value) {
    CharacterStats stats;
    return currentStats(stats) ? static_cast<double>(value(stats)) : 0.0;
}

// Degrees from the current object's centre towards (x, y): 0 up, clockwise,
// −90 … 270. Sums in double, as the aim has always been computed.
double aimFromCurrent(double x, double y) {
    const BulletObject* self = currentObject();
    if (self == nullptr) {
        return 0.0;
    }
    // atan2 gives 0 for a target to the right, and y grows downwards, so adding 90 makes up the
    // zero. With the target 10 above, atan2(-10, 0) is -90 and the result 0; 10 below gives 180,
    // 10 to the left gives 270, and 10 left and 10 up gives -135 + 90 = -45. The result is not
    // wrapped into 0 to 360. A target exactly on the centre gives 90.
    return std::atan2(y - double(self->cy()), x - double(self->cx())) * bml_commands::kDegreesPerRadian + 90.0;
}

// Only the missing manager is handled here; aimFromCurrent handles the missing current object. The
// target comes from the manager's own getters, not through player().
double aimAtPlayer() {
    if (bulletObjectManager == nullptr) {
        return 0.0;
    }
    return aimFromCurrent(bulletObjectManager->getPlayerCx(), bulletObjectManager->getPlayerCy());
}

}  // namespace

// The readers capture nothing and look up the object, the manager and the sources whenever they
// are called. They can therefore be installed before any of these exist, and they follow later
// changes of the pointers.
void installObjectVariables() {
    // Current object.
    install("_self_x", [] { return ofCurrent([](const BulletObject& o) { return o.x(); }); });
    install("_self_y", [] { return ofCurrent([](const BulletObject& o) { return o.y(); }); });
    install("_self_cx", [] { return ofCurrent([](const BulletObject& o) { return o.cx(); }); });
    install("_self_cy", [] { return ofCurrent([](const BulletObject& o) { return o.cy(); }); });
    install("_self_vx", [] { return ofCurrent([](const BulletObject& o) { return o.vx(); }); });
    install("_self_vy", [] { return ofCurrent([](const BulletObject& o) { return o.vy(); }); });
    install("_self_speed",
            [] { return ofCurrent([](const BulletObject& o) { return o.speed_; }); });
    install("_self_direction",
            [] { return ofCurrent([](const BulletObject& o) { return o.direction_; }); });
    install("_self_inv",
            [] { return ofCurrent([](const BulletObject& o) { return o.invincibleFrames_; }); });
    install("_self_score",
            [] { return ofCurrent([](const BulletObject& o) { return o.score_; }); });
    install("_self_score_figure",
            [] { return ofCurrent([](const BulletObject& o) { return o.getScoreFigure(); }); });
    install("_self_score_hidigit",
            [] { return ofCurrent([](const BulletObject& o) { return o.getScoreHiDigit(); }); });
    install("_self_drawlevel",
            [] { return ofCurrent([](const BulletObject& o) { return o.drawLevel_; }); });
    // The cast makes the counter unsigned: a count with its top bit set reads as 2147483648 or
    // more, not as a negative number.
    install("_counter", [] {
        return ofCurrent(
            [](const BulletObject& o) { return static_cast<uint32_t>(o.frameCount()); });
    });
    // Bits 8 to 11 of the flags, giving 0 to 15. Flags of 0x350 shift to 0x3, so the variable
    // reads 3; the lower eight bits have no effect.
    install("_revenge_state",
            [] { return ofCurrent([](const BulletObject& o) { return (o.flags_ >> 8) & 0xFu; }); });
    install("_childflag",
            [] {
                return ofCurrent([](const BulletObject& o) { return o.coldView().childMode_; });
            });
    // Goes through vitalOf, so an object with a shared-vital id shows the shared value, as
    // _parent_vital does for the parent.
    install("_self_vital", [] {
        const BulletObject* self = currentObject();
        return self != nullptr ? vitalOf(*self) : 0.0;
    });

    // Parent of the current object.
    install("_parent_vx", [] {
        const BulletObject* p = parent();
        return p != nullptr ? double(p->vx()) : 0.0;
    });
    install("_parent_vy", [] {
        const BulletObject* p = parent();
        return p != nullptr ? double(p->vy()) : 0.0;
    });
    install("_parent_vital", [] {
        const BulletObject* p = parent();
        return p != nullptr ? vitalOf(*p) : 0.0;
    });
    install("_parent_hprate", [] {
        const BulletObject* p = parent();
        return p != nullptr ? double(p->getHPRate()) : 0.0;
    });
    install("_parent_mprate", [] {
        const BulletObject* p = parent();
        if (p == nullptr) {
            return 0.0;
        }
        // A parent without a character record counts as full and reads 1. A parent that has a
        // record whose stats cannot be read gives 0 instead, so the order of these tests matters.
        if (p->coldView().charaInfo_ == nullptr) {
            return 1.0;
        }
        CharacterStats stats;
        const CharacterView* characters = systemVariableSources.characters;
        if (characters == nullptr || !characters->readStats(*p->coldView().charaInfo_, stats)) {
            return 0.0;
        }
        // Starting the sum with a double keeps the additions out of integer arithmetic. With base
        // 80, accessory 15, buff 5 and 25 MP left, the rate is 25 / 100 = 0.25.
        const double max = double(stats.mpBase) + stats.mpAccessory + stats.mpBuff;
        // A character without MP has no rate (as the HP rate does).
        return max != 0.0 ? double(stats.mp) / max : 0.0;
    });

    // Character of the current object.
    install("_myhp", [] { return ofCurrentStats([](const CharacterStats& s) { return s.hp; }); });
    install("_mymp", [] { return ofCurrentStats([](const CharacterStats& s) { return s.mp; }); });
    // The first term is widened to 64 bits, so the whole sum is formed there: 2000000000 +
    // 500000000 reads 2500000000 instead of overflowing 32 bits. The other base, accessory and
    // buff sums below depend on the same widening.
    install("_myhpmax", [] {
        return ofCurrentStats(
            [](const CharacterStats& s) { return int64_t{s.hpBase} + s.hpAccessory + s.hpBuff; });
    });
    install("_mympmax", [] {
        return ofCurrentStats(
            [](const CharacterStats& s) { return int64_t{s.mpBase} + s.mpAccessory + s.mpBuff; });
    });
    install("_mystr", [] {
        return ofCurrentStats([](const CharacterStats& s) {
            return int64_t{s.strBase} + s.strAccessory + s.strBuff;
        });
    });
    install("_mydef", [] {
        return ofCurrentStats([](const CharacterStats& s) {
            return int64_t{s.defBase} + s.defAccessory + s.defBuff;
        });
    });
    install("_myagl", [] {
        return ofCurrentStats([](const CharacterStats& s) {
            return int64_t{s.aglBase} + s.aglAccessory + s.aglBuff;
        });
    });
    install("_myspeed", [] {
        return ofCurrentStats([](const CharacterStats& s) {
            return int64_t{s.speedBase} + s.speedAccessory + s.speedBuff;
        });
    });
    install("_myluck", [] { return double(getCurrentCharacterLuck()); });
    // Needs only the character view, so it also has a value while no object is current.
    install("_selected_party", [] {
        const CharacterView* characters = systemVariableSources.characters;
        return characters != nullptr ? double(characters->selectedParty()) : 0.0;
    });

    // Player and option.
    install("_player_x", [] {
        const BulletObject* p = player();
        return p != nullptr ? double(p->x()) : 0.0;
    });
    install("_player_y", [] {
        const BulletObject* p = player();
        return p != nullptr ? double(p->y()) : 0.0;
    });
    install("_player_cx", [] {
        const BulletObject* p = player();
        return p != nullptr ? double(p->cx()) : 0.0;
    });
    install("_player_cy", [] {
        const BulletObject* p = player();
        return p != nullptr ? double(p->cy()) : 0.0;
    });
    install("_pldx", [] {
        const BulletObject* p = player();
        if (p == nullptr) {
            return 0.0;
        }
        // Bit 0x8 is tested first and gives -1, bit 0x4 gives 1. With both set the result is -1,
        // with neither it is 0.
        if ((p->flags_ & 0x8u) != 0) {
            return -1.0;
        }
        return (p->flags_ & 0x4u) != 0 ? 1.0 : 0.0;
    });
    // Calls getVital directly, without the shared-vital lookup that vitalOf makes for _self_vital
    // and _parent_vital.
    install("_player_vital", [] {
        const BulletObject* p = player();
        return p != nullptr ? double(p->getVital()) : 0.0;
    });
    install("_player_distance", [] {
        return bulletObjectManager != nullptr ? bulletObjectManager->getPlayerDistance() : 0.0;
    });
    install("_option_distance", [] {
        return bulletObjectManager != nullptr ? bulletObjectManager->getOptionDistance() : 0.0;
    });
    install("_option_cx", [] {
        // The player stands in for a missing option, so the variable reads 0 only when neither
        // exists. _option_distance makes no such substitution here.
        const BulletObject* o = option() != nullptr ? option() : player();
        return o != nullptr ? double(o->cx()) : 0.0;
    });
    install("_option_cy", [] {
        const BulletObject* o = option() != nullptr ? option() : player();
        return o != nullptr ? double(o->cy()) : 0.0;
    });
    install("_aimdirection", [] { return aimAtPlayer(); });
    install("_saimdirection", [] {
        const BulletObject* o = option();
        if (o == nullptr) {
            return aimAtPlayer();
        }
        // Aims at the option's centre moved by its collision offset, which _option_cx and
        // _option_cy leave out. A centre x of 100 with an offset of 4 gives a target x of 104.
        return aimFromCurrent(double(o->cx()) + o->collision_.offsetX,
                              double(o->cy()) + o->collision_.offsetY);
    });
}

}  // namespace sysvar

// Stands outside the namespaces so that other files can call it; _myluck reads through it too, so
// both give the same value. The unsigned cast would turn a luck of -1 into 4294967295.
uint32_t getCurrentCharacterLuck() {
    CharacterStats stats;
    return sysvar::currentStats(stats) ? static_cast<uint32_t>(stats.luck) : 0u;
}
