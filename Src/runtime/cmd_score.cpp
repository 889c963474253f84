// Score, rate and big-number commands.
//
// Documents score points, change prate and spirit, and compute with 128-bit
// numbers: each runtime owns named big-number variables (bigLocals_) that
// documents build from powers of ten, add to and multiply, multiply by the
// score rate or the score, copy digit by digit into ordinary local variables
// and add to the score; `addmoney` adds to the party's money.
//
// Attributes are truncated toward zero to int; integers handed to UInt128
// operations are their unsigned 32-bit patterns, so -1 adds 4294967295. Sums
// and products wrap modulo 2^128. Every handler returns 0.
//
// Names: B is the runtime's big-number variable named by `bigname`, N the one
// named by `name` (both fall back to `n`; a name not yet present is created
// with 0); L is the runtime's local variable named by `name`.

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"

namespace bml_commands {

namespace {

uint32_t attrBits(const BulletML_Node& node, A a) {
    return static_cast<uint32_t>(attrInt(node, a));
}

UInt128& bigNum(ExBulletML_Runtime& runtime, const BulletML_Node& node) {
    return runtime.bigLocals_[node.bigName_];
}

UInt128& namedBigNum(ExBulletML_Runtime& runtime, const BulletML_Node& node) {
    return runtime.bigLocals_[node.name_];
}

void setLocal(ExBulletML_Runtime& runtime, const BulletML_Node& node, int32_t value) {
    runtime.locals_[node.name_] = static_cast<double>(value);
}

// score += v without the rate.
void addRawScore(const UInt128& v) {
    if (gameInfo2 != nullptr) {
        UInt128::add(gameInfo2->score_, v);
        gameInfo2->updateScoreDigits();
    }
}

}  // namespace

int cmd_addprate(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->addPRate(attrInt(node, A::num));
    }
    return 0;
}

int cmd_setprate(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->setPRate(attrInt(node, A::num));
    }
    return 0;
}

// The rated score only: the 32-bit score total stays.
int cmd_addscore(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo2 != nullptr) {
        gameInfo2->addScore(attrInt(node, A::score));
    }
    return 0;
}

int cmd_addspirit(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->addSpirit(attrInt(node, A::spirit));
    }
    return 0;
}

int cmd_addrawscore(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    addRawScore(UInt128(attrBits(node, A::score)));
    return 0;
}

int cmd_addbigscore(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo2 != nullptr) {
        const int32_t exponent = attrInt(node, A::exp);
        gameInfo2->addScoreRatePow(exponent, attrInt(node, A::score));
    }
    return 0;
}

int cmd_addbigrawscore(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo2 != nullptr) {
        const int32_t exponent = attrInt(node, A::exp);
        gameInfo2->addScorePow(exponent, attrInt(node, A::score));
    }
    return 0;
}

// B := 10^exp × num; a negative num gives 0.
int cmd_setbignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const int32_t exponent = attrInt(node, A::exp);
    const int32_t num = attrInt(node, A::num);
    GameInfo2::powTimes(exponent, num, bigNum(runtime, node));
    return 0;
}

int cmd_setbignumspec(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return cmd_setbignum(runtime, node);
}

int cmd_getbigfigure(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    setLocal(runtime, node, GameInfo2::countDigits(bigNum(runtime, node)));
    return 0;
}

// L := decimal digit `num` of B (0 the units; a negative `num` reads the
// units). Past the 32 digits a UInt128 can show the digit reads 0.
int cmd_getbignumfignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    setLocal(runtime, node, GameInfo2::getDigit(bigNum(runtime, node), attrInt(node, A::num)));
    return 0;
}

int cmd_addbignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    UInt128::add(bigNum(runtime, node), UInt128(attrBits(node, A::num)));
    return 0;
}

int cmd_mulbignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    UInt128::mulInt(bigNum(runtime, node), attrBits(node, A::num));
    return 0;
}

int cmd_addbignumtoscore(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    if (gameInfo2 != nullptr) {
        gameInfo2->addScoreBig(bigNum(runtime, node));
    }
    return 0;
}

int cmd_addbignumtorawscore(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    addRawScore(bigNum(runtime, node));
    return 0;
}

int cmd_copybignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const UInt128 source = namedBigNum(runtime, node);
    bigNum(runtime, node) = source;
    return 0;
}

int cmd_addbignumbignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const UInt128 source = namedBigNum(runtime, node);
    UInt128::add(bigNum(runtime, node), source);
    return 0;
}

// B := B × M: M is N, except that "_rate" and "_score" name the score rate
// and the score (N is still created).
int cmd_mulbignumbignum(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    UInt128 factor = namedBigNum(runtime, node);
    const std::string_view name = node.name_.text();
    if (name.size() >= 2 && name.front() == '_' && gameInfo2 != nullptr) {
        if (name == "_rate") {
            factor = gameInfo2->scoreRate_;
        } else if (name == "_score") {
            factor = gameInfo2->score_;
        }
    }
    UInt128::mul(bigNum(runtime, node), factor);
    return 0;
}

int cmd_addmoney(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (PartyControl* party = commandTargets.party) {
        UInt128 money = party->money();
        UInt128::add(money, UInt128(attrBits(node, A::num)));
        party->setMoneyValue(money);
    }
    return 0;
}

}  // namespace bml_commands
