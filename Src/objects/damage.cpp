/*
 * Resolves hits on enemies, barriers, party members and the player, and pays out defeats and
 * collected items. Enemy and party hits take vital off first, with the amount for shots and party
 * bullets coming from callScript(), and then choose by what is left between a damage reaction and
 * defeat or fall. Player hits instead spend the tension variable kept by the ObjectHost, and a
 * value below zero leads to startGameOver(). Results travel through host variables, the objects'
 * local variables and the global frameCounter, which may be null.
 */
#include "Src/objects/damage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "shared/system_info.h"

namespace damage {
namespace {

// Interned together, so the hit routines pass ready ids instead of interning strings on each hit.
struct Names {
    NameId calcPartyBullet = NameId::intern("CalcDamagePartyBullet");
    NameId suddenDeath = NameId::intern("ExecSuddenDeathPartyBullet");
    NameId stunParty = NameId::intern("ExecStunPartyBullet");
    NameId calcEnemyShot = NameId::intern("CalcDamageEnemyShot");
    NameId recover = NameId::intern("Party_Recover_Fun");
    NameId luck = NameId::intern("luck");
    NameId suddendeath = NameId::intern("suddendeath");
    NameId stun = NameId::intern("stun");
    NameId liferecover = NameId::intern("liferecover");
    NameId level = NameId::intern("level");
    NameId exp = NameId::intern("exp");
    NameId actualexp = NameId::intern("actualexp");
    NameId srcId = NameId::intern("damagesrcid");
    NameId srcX = NameId::intern("damagesrcx");
    NameId srcY = NameId::intern("damagesrcy");
    NameId srcVx = NameId::intern("damagesrcvx");
    NameId srcVy = NameId::intern("damagesrcvy");
    NameId extSpeed = NameId::intern("damageextspeed");
    NameId extTerm = NameId::intern("damageextterm");
    NameId targetFreeze = NameId::intern("targetdamagefreezeterm");
    NameId extFreeze = NameId::intern("extdamagefreezeterm");
    NameId targetCount = NameId::intern("targetdamagecount");
    NameId additionalExtTerm = NameId::intern("damage_additional_extterm");
    NameId hateId = NameId::intern("hateid");
    std::array<NameId, 9> hate;
    NameId antibarrier = NameId::intern("antibarrier");
    NameId tension = NameId::intern("tension");
    NameId maxtension = NameId::intern("maxtension");
    NameId maxtensionbonus = NameId::intern("maxtensionbonus");
    NameId misscount = NameId::intern("misscount");
    NameId stagemisscount = NameId::intern("stagemisscount");
    NameId rankDown = NameId::intern("autotensionrankdown");
    NameId lastEnemyCx = NameId::intern("last_enemy_cx");
    NameId lastEnemyCy = NameId::intern("last_enemy_cy");

    Names() {
        for (int n = 1; n <= 9; ++n) {
            // hate[0] is hate_1 and hate[8] is hate_9, so an id from 1 to 9 indexes the array with
            // one subtracted.
            hate[n - 1] = NameId::intern("hate_" + std::to_string(n));
        }
    }
};

const Names& names() {
    // Built on the first call, so the interning does not depend on the order of static
    // initialisation.
    static const Names instance;
    return instance;
}

uint64_t scriptCallCounter = 0;

int32_t argInt(const ScriptArg& arg) {
    return std::holds_alternative<int32_t>(arg) ? std::get<int32_t>(arg)
                                                : truncToInt(std::get<double>(arg));
}

// What the game does while the scripts do not define the damage rules.
int standIn(NameId function, std::span<const ScriptArg> args) {
    const Names& n = names();
    if (function == n.calcPartyBullet && args.size() >= 4) {
        // Read by position, so this index must follow the argument order in
        // applyPartyBulletDamage(). Damage then equals the bullet's vital.
        return argInt(args[3]);  // the bullet's vital
    }
    if (function == n.calcEnemyShot && args.size() >= 5) {
        return argInt(args[4]);  // the shot's vital
    }
    // Zero also answers the sudden death and stun checks, which need 1 or more, so neither takes
    // effect under these rules.
    return 0;
}

// Damage d: addVital(-d), without overflowing on the most negative d.
void takeDamage(BulletObject& o, int32_t d) {
    o.markGeneral();
    o.addVital(d == INT32_MIN ? INT32_MAX : -d);
}

void addGameVar(NameId name, double delta) {
    ObjectHost& host = objectHost();
    host.setVar(name, host.getVar(name) + delta);
}

void restartMainRuntime(BulletObject& o) {
    o.markGeneral();
    if (o.runtime_ != nullptr) {
        o.runtime_->restartAtRoot();
    }
    // Set even when the object has no runtime to restart.
    o.runMainInRevenge_ = 1;
}

// Records the shooter's position and id, not the shot's. The callers do this before vital is lost,
// so the values are in place when damageReaction() or defeatEnemy() runs.
void setSourceFromParent(BulletObject& target, const BulletObject& parent) {
    target.markGeneral();
    const Names& n = names();
    target.setLocalVar(n.srcX, parent.cx());
    target.setLocalVar(n.srcY, parent.cy());
    target.setLocalVar(n.srcId, parent.clickId_);
}

}  // namespace

// Saturating conversion, since a plain cast of NaN or of a value outside int32 is undefined. NaN,
// the one value unequal to itself, gives 0; 3e9 gives INT32_MAX and -2.7 gives -2.
int32_t truncToInt(double v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// Tries the host's formula for the name first, then a global function hook made for this one call
// and freed on return, and last the built-in rules of standIn(). The counter rises before the
// lookup, so calls answered by standIn() count too.
int callScript(NameId function, std::span<const ScriptArg> args) {
    ++scriptCallCounter;
    if (ScriptHook* formula = objectHost().scriptFormula(function)) {
        return formula->callWith(args);
    }
    std::unique_ptr<ScriptHook> hook(objectHost().createGlobalFunction(function));
    if (hook == nullptr) {
        return standIn(function, args);
    }
    return hook->callWith(args);
}

uint64_t scriptCalls() {
    return scriptCallCounter;
}

// --- reactions -----------------------------------------------------------------------

void damageReaction(BulletObject& o) {
    // A hit during a running reaction marks damage pending and rebinds the damage function again,
    // but does not restart the damage runtime.
    o.markGeneral();
    o.damagePending_ = 1;
    if (o.coldView().damageFunc_ != nullptr) {
        o.coldView().damageFunc_->rebind();
    }
    if (!o.isDamageRuntimeRunning()) {
        o.damageRuntimeActive_ = 1;
        o.restartDamageRuntime();
    }
}

// The attacker's side of a hit follows the same restart rule as damageReaction(), but rebinds no
// function and marks damage pending only on request.
void attackerReaction(BulletObject& shot, bool withPending) {
    shot.markGeneral();
    if (!shot.isDamageRuntimeRunning()) {
        shot.damageRuntimeActive_ = 1;
        shot.restartDamageRuntime();
    }
    if (withPending) {
        shot.damagePending_ = 1;
    }
}

// --- defeat ------------------------------------------------------------------------------

void defeatEnemy(BulletObject& enemy, bool withExperience) {
    // Shared end of enemies and barriers. Of the callers here only shotHit() asks for experience;
    // barrierHit() and laserHit() do not.
    enemy.markGeneral();
    ObjectHost& host = objectHost();
    enemy.setFlags(object_flags::kRevenge);
    host.addScore(enemy.score_);
    host.addPRate(truncToInt(enemy.coldView().commandValues_.pRate));
    if (withExperience) {
        experienceStep(enemy);
    }
    host.setVar(names().lastEnemyCx, enemy.cx());
    host.setVar(names().lastEnemyCy, enemy.cy());
}

void experienceStep(BulletObject& enemy) {
    const Names& n = names();
    ObjectHost& host = objectHost();
    // A level below 1 counts as 1.
    const int32_t level = std::max(1, truncToInt(enemy.getLocalVar(n.level)));
    const int32_t exp = truncToInt(enemy.getLocalVar(n.exp));
    const int32_t average = host.averagePartyLevel();
    int32_t gained = exp;
    if (level < average) {
        // Enemies below the party's average level give less: exp 100 at level 3 with average 7 is
        // divided by 7 - 3 + 1 = 5 and gives 20. The 64-bit divisor cannot overflow and is at
        // least 2 here.
        gained = static_cast<int32_t>(int64_t{exp} / (int64_t{average} - level + 1));
        if (gained == 0) {
            // Exp 3 over a divisor of 5 would give 0, so this branch pays at least 1. At or above
            // the average, exp 0 stays 0.
            gained = 1;
        }
    }
    // The rate applies after the floor. With 5 gained at a rate of 1.5, addExp() receives 7 while
    // actualexp is given 7.5.
    const double actual = host.expRate() * gained;
    host.addExp(truncToInt(actual));
    enemy.setLocalVar(n.actualexp, actual);
}

// --- erasure and absorption ----------------------------------------------------------

void eraseBullet(BulletObject& bullet, int32_t frames) {
    // The fade and the vanish delay get the same frame count, so the bullet stays for the length
    // of its fade.
    bullet.markGeneral();
    bullet.setFlags(object_flags::kRevenge);
    bullet.fadeOutImages(frames);
    bullet.vanishDelay_ = frames;
    bullet.stopMotion();
}

void eraseLaser(BulletObject& laser, int32_t frames, LaserLists& lasers) {
    laser.markGeneral();
    // Lasers also have to leave the collision lists. Unlike eraseBullet(), this does not stop the
    // motion.
    lasers.disableCollision(laser);
    laser.setFlags(object_flags::kRevenge);
    laser.fadeOutImages(frames);
    laser.vanishDelay_ = frames;
}

void absorbBullet(BulletObject& bullet, bool supporterBomb) {
    bullet.markGeneral();
    // Only a flag is added: no fade, vanish delay or stop is set here, unlike in eraseBullet().
    bullet.addFlags(0x80000);
    if (supporterBomb) {
        objectHost().addSupporterAbsorb();
    }
}

// --- enemies and barriers ---------------------------------------------------------------

int32_t applyBarrierDamage(BulletObject& barrier, BulletObject& shot) {
    // The shot's own vital plays no part. Damage is antibarrier plus one, so 0 takes 1 and 4 takes
    // 5; the sum is truncated, so 0.5 also takes 1.
    takeDamage(barrier, truncToInt(shot.getLocalVar(names().antibarrier) + 1.0));
    return barrier.getVital();
}

void barrierHit(BulletObject& barrier, BulletObject& shot) {
    barrier.markGeneral();
    shot.markGeneral();
    objectHost().touchCharacter(barrier.clickGroup_, barrier.clickId_);
    if (const BulletObject* parent = shot.getParent()) {
        setSourceFromParent(barrier, *parent);
    }
    // Exactly 0 vital already counts as defeated.
    if (applyBarrierDamage(barrier, shot) > 0) {
        damageReaction(barrier);
    } else {
        defeatEnemy(barrier, false);
    }
}

int32_t applyEnemyShotDamage(BulletObject& enemy, BulletObject& shot) {
    // standIn() reads the shot's vital at index 4 of this list, so a change of order must be made
    // there too.
    const ScriptArg args[] = {double(enemy.cx()), double(enemy.cy()),
                              enemy.clickGroup_, enemy.clickId_,
                              shot.getVital(),   truncToInt(shot.getLocalVar(names().luck)),
                              shot.clickId_};
    takeDamage(enemy, callScript(names().calcEnemyShot, args));
    return enemy.getVital();
}

void shotHit(BulletObject& enemy, BulletObject& shot) {
    enemy.markGeneral();
    shot.markGeneral();
    const Names& n = names();
    objectHost().touchCharacter(enemy.clickGroup_, enemy.clickId_);
    if (const BulletObject* parent = shot.getParent()) {
        setSourceFromParent(enemy, *parent);
        enemy.setLocalVar(n.additionalExtTerm, shot.getLocalVar(n.additionalExtTerm));
        // Other parents are still recorded as the source but have no hate counter to raise.
        if (parent->clickId_ >= 1 && parent->clickId_ <= 9) {
            enemy.incLocalVar(n.hate[parent->clickId_ - 1]);
        }
        // Picks the parent id with the highest count. The strict comparison keeps the lower id on
        // a tie: hate_2 and hate_5 both at 3 give 2. With no count of 1 or more, hateid becomes 0.
        int32_t best = 0;
        int32_t bestValue = 0;
        for (int i = 0; i < 9; ++i) {
            const int32_t value = truncToInt(enemy.getLocalVar(n.hate[i]));
            if (value >= 1 && value > bestValue) {
                best = i + 1;
                bestValue = value;
            }
        }
        enemy.setLocalVar(n.hateId, best);
    }
    // Source and hate are written before this call, so they are already current when the damage
    // script runs.
    if (applyEnemyShotDamage(enemy, shot) > 0) {
        damageReaction(enemy);
    } else {
        defeatEnemy(enemy, true);
    }
}

void laserHit(BulletObjectManager& manager, BulletObject& enemy, BulletObject& laser) {
    enemy.markGeneral();
    laser.markGeneral();
    if (const BulletObject* parent = laser.getParent()) {
        setSourceFromParent(enemy, *parent);
    }
    // A nonzero key charges the hit to a pool in the manager, and the pool decides the outcome: 50
    // less a laser vital of 8 leaves 42 and a reaction. The enemy's own vital is not touched.
    const int32_t shared = enemy.coldView().commandValues_.sharedVitalId();
    if (shared != 0) {
        // Widened before negating, because the most negative int32 has no positive counterpart.
        manager.addSharedVital(shared, -double(laser.getVital()));
        if (manager.getSharedVital(shared) <= 0.0) {
            defeatEnemy(enemy, false);
        } else {
            damageReaction(enemy);
        }
        return;
    }
    // An enemy already below zero takes no damage, reaction or reward; only its source variables
    // have changed.
    if (enemy.getVital() < 0) {
        return;
    }
    // The laser's vital is the damage itself; no script is asked, unlike for shots.
    takeDamage(enemy, laser.getVital());
    if (enemy.getVital() >= 1) {
        damageReaction(enemy);
    } else {
        defeatEnemy(enemy, false);
    }
}

// --- party, player and option ------------------------------------------------------------

int32_t applyPartyBulletDamage(BulletObject& member, BulletObject& bullet) {
    // The checks run in a fixed order: sudden death ends the routine, while stun comes on top of
    // the ordinary damage that follows.
    const Names& n = names();
    const int32_t luck = truncToInt(member.getLocalVar(n.luck));
    const ScriptArg checkArgs[] = {member.clickGroup_, member.clickId_, luck, bullet.clickGroup_,
                                   bullet.clickId_};
    // The script is asked only when the bullet carries the effect, and any answer of 1 or more
    // means yes.
    if (bullet.getLocalVar(n.suddendeath) > 0.0 && callScript(n.suddenDeath, checkArgs) >= 1) {
        member.setVital(0);
        return 0;
    }
    // A member already stunned is not tested again, so the stun functions are not rebound while it
    // lasts.
    if (bullet.getLocalVar(n.stun) > 0.0 && !member.isStunned() &&
        callScript(n.stunParty, checkArgs) >= 1) {
        member.addFlags(static_cast<int>(object_flags::kStunned));
        if (member.coldView().stunFunc_ != nullptr) {
            member.coldView().stunFunc_->rebind();
        }
        if (member.coldView().stunPresentFunc_ != nullptr) {
            member.coldView().stunPresentFunc_->rebind();
        }
    }
    // standIn() expects the bullet's vital at index 3.
    const ScriptArg damageArgs[] = {member.clickGroup_, member.clickId_, luck, bullet.getVital()};
    takeDamage(member, callScript(n.calcPartyBullet, damageArgs));
    return member.getVital();
}

void hitParty(BulletObject& member, BulletObject& bullet) {
    member.markGeneral();
    bullet.markGeneral();
    const Names& n = names();
    if (applyPartyBulletDamage(member, bullet) >= 1) {
        damageReaction(member);
    } else {
        fallOrRecover(member);
    }
    member.stopMotion();
    // The source is the bullet itself, not its parent as in enemy hits, and is written for fallen
    // members too. Going through uint32 turns a negative id into a large positive one: -1 becomes
    // 4294967295.
    member.setLocalVar(n.srcId, static_cast<double>(static_cast<uint32_t>(bullet.clickId_)));
    member.setLocalVar(n.srcX, bullet.cx());
    member.setLocalVar(n.srcY, bullet.cy());
    member.setLocalVar(n.srcVx, bullet.vx());
    member.setLocalVar(n.srcVy, bullet.vy());
    member.setLocalVar(n.extSpeed, bullet.getLocalVar(n.extSpeed));
    member.setLocalVar(n.extTerm, bullet.getLocalVar(n.extTerm));
    // The bullet's term for its target is stored under the member's own freeze name.
    member.setLocalVar(n.extFreeze, bullet.getLocalVar(n.targetFreeze));
    BulletObject* parent = bullet.coldView().parent_;
    // A parent that is vanishing or in revenge no longer has its hits counted.
    if (parent != nullptr && !parent->vanishFlag() && !parent->isInRevenge()) {
        parent->incLocalVar(n.targetCount);
    }
    // Breakable bullets end with the hit; others keep moving.
    if (bullet.breakable_ != 0) {
        bullet.stopMotion();
        bullet.setFlags(object_flags::kRevenge);
    }
}

void fallOrRecover(BulletObject& member) {
    member.markGeneral();
    const Names& n = names();
    // The variable is cleared before the script is called, so one grant covers one fall. The
    // member then stands at vital 1 with 30 invincible frames and never enters revenge here.
    if (member.getLocalVar(n.liferecover) > 0.0) {
        member.setLocalVar(n.liferecover, 0.0);
        const ScriptArg args[] = {member.clickId_};
        callScript(n.recover, args);
        member.setVital(1);
        member.invincibleFrames_ = 30;
        return;
    }
    member.setFlags(object_flags::kRevenge);
}

namespace {

void countMiss() {
    // Without a frame counter the two miss counts still rise.
    if (frameCounter != nullptr) {
        frameCounter->deathFrame = 0;
    }
    addGameVar(names().misscount, 1.0);
    addGameVar(names().stagemisscount, 1.0);
}

}  // namespace

void hitPlayer(BulletObjectManager& manager) {
    for (BulletObject* o : {manager.player_, manager.optionObject_}) {
        if (o != nullptr) {
            o->markGeneral();
        }
    }
    const Names& n = names();
    ObjectHost& host = objectHost();
    double tension = host.getVar(n.tension);
    // A hit costs 2, except that exactly 1 loses only 1. So 3 becomes 1, 1 becomes 0 and play goes
    // on, while 0 becomes -2 and leads to the game over.
    tension -= tension == 1.0 ? 1.0 : 2.0;
    host.setVar(n.tension, tension);
    // Subtracted in 64 bits and then clamped, so rank 500 less 800 ends at 0 instead of going
    // negative.
    const int64_t rank = int64_t{host.rank()} - truncToInt(host.getVar(n.rankDown));
    host.setRank(static_cast<int32_t>(std::clamp<int64_t>(rank, 0, 1000000)));
    host.setPRate(0);
    if (BulletObject* option = manager.optionObject_; option != nullptr && !option->vanishFlag()) {
        option->addFlags(object_flags::kRevenge);
        host.setSpFrame(0);
        host.clearSpFlag();
    }
    host.setSecondTension(0.0f);
    BulletObject* player = manager.player_;
    // Zero still continues; only a value below it takes the other branch.
    if (tension >= 0.0) {
        if (player != nullptr) {
            player->addFlags(0x500);
        }
        if (manager.bombObject2_ != nullptr) {
            restartMainRuntime(*manager.bombObject2_);
        }
        manager.cancelBulletsInRange();
        manager.itemmgr_->startAutoCollect();
        if (frameCounter != nullptr) {
            frameCounter->ttcFrame = 0;
        }
    } else {
        startGameOver(manager);
        if (player != nullptr) {
            player->addFlags(object_flags::kRevenge);
        }
        if (frameCounter != nullptr) {
            frameCounter->ttcFrame = FrameCounter::kFramesSinceIdle;
        }
    }
    countMiss();
}

void checkMiss(BulletObjectManager& manager) {
    ObjectHost& host = objectHost();
    // Catches a tension below zero that did not come through hitPlayer(). Once the game-over flag
    // is set this returns, so the same miss is not counted again. The negated test also returns on
    // NaN.
    if (!(host.getVar(names().tension) < 0.0) || host.gameOver()) {
        return;
    }
    if (manager.player_ != nullptr) {
        manager.player_->addFlags(object_flags::kRevenge);
    }
    if (frameCounter != nullptr) {
        frameCounter->ttcFrame = FrameCounter::kFramesSinceIdle;
    }
    countMiss();
    startGameOver(manager);
}

void startGameOver(BulletObjectManager& manager) {
    for (BulletObject* o : {manager.player_, manager.optionObject_}) {
        if (o != nullptr) {
            o->markGeneral();
        }
    }
    ObjectHost& host = objectHost();
    // A game over already running, or one disabled in the system info, ends the call before the
    // object is restarted or pausing is switched off.
    if (host.gameOver() || (systemInfo != nullptr && systemInfo->noGameOver_ != 0)) {
        return;
    }
    if (manager.gameOverObject_ != nullptr) {
        restartMainRuntime(*manager.gameOverObject_);
    }
    host.setPauseEnabled(false);
    if (frameCounter != nullptr) {
        frameCounter->eventFrame4 = 0;
    }
    host.setGameOver(true);
}

void loseOption(BulletObjectManager& manager) {
    for (BulletObject* o : {manager.player_, manager.optionObject_}) {
        if (o != nullptr) {
            o->markGeneral();
        }
    }
    BulletObject* option = manager.optionObject_;
    // An absent or already vanishing option leaves the SP state as it is.
    if (option == nullptr || option->vanishFlag()) {
        return;
    }
    ObjectHost& host = objectHost();
    option->addFlags(object_flags::kRevenge);
    host.clearSpFlag();
    // hitPlayer() also takes the option away but does not set this flag.
    host.setSpMissFlag();
    host.setSpFrame(0);
}

// --- collection ----------------------------------------------------------------------------

void collectByPlayer(BulletObject& item) {
    item.markGeneral();
    const Names& n = names();
    ObjectHost& host = objectHost();
    item.setFlags(object_flags::kRevenge);
    // Three kinds have an effect of their own; the p-rate and score after the switch are paid for
    // any kind.
    switch (item.objectKind_) {
        case 10:
            host.addECrystal(item.coldView().commandValues_.spirit());
            break;
        case 11:
            host.addRateItems(item.coldView().commandValues_.spirit());
            break;
        case 12: {
            host.addTensionItem();
            const double tension = host.getVar(n.tension);
            const double maxTension = host.getVar(n.maxtension);
            // At the maximum the item pays bonus score instead of tension. With a maximum of 5,
            // tension 4 rises to 5 and resets the gauge, and the next item pays the bonus.
            if (tension >= maxTension) {
                host.addScore128(truncToInt(host.getVar(n.maxtensionbonus)));
            } else {
                host.setVar(n.tension, tension + 1.0);
                if (tension + 1.0 >= maxTension) {
                    host.setTensionGauge(0.0f);
                }
            }
            break;
        }
        default:
            break;
    }
    host.addPRate(truncToInt(item.coldView().commandValues_.pRate));
    host.addScore128(item.score_);
}

void collectByParty(BulletObject& item) {
    item.markGeneral();
    item.setFlags(object_flags::kRevenge);
    const double money = double(item.score_) * objectHost().moneyRate();
    // NaN becomes 0 and the rest is held to the uint32 range, since casting a value outside it is
    // undefined. A score of 150 at a rate of 1.5 gives 225.
    const double clamped = money == money ? std::clamp(money, 0.0, 4294967295.0) : 0.0;
    objectHost().addMoney(static_cast<uint32_t>(clamped));
}

}  // namespace damage
