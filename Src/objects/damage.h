#pragma once
// Damage, defeat and hit effects: what a contact found by the collision
// passes does to the objects and to the game state.
//
// The role-playing arithmetic stays in the scripts: "CalcDamagePartyBullet",
// "ExecSuddenDeathPartyBullet", "ExecStunPartyBullet", "CalcDamageEnemyShot"
// and "Party_Recover_Fun" are called with positional arguments through the
// handles the script layer keeps per name (ObjectHost::scriptFormula), or
// else looked up at every use (ObjectHost::createGlobalFunction).
// Without a script runtime the stand-in formulas below answer: the damage is
// the attacker's vital, no sudden death, no stun.
//
// Main thread only.

#include <cstdint>
#include <span>

#include "Src/objects/object_services.h"

class BulletObject;
class BulletObjectManager;

namespace damage {

// Truncation of a script or game value toward zero into an int32 (NaN 0,
// out of range clamped).
int32_t truncToInt(double v);

// Calls a damage script function by name; the stand-in answers when the
// scripts are not there. Every call counts (scriptCalls), so that cached
// collision data know that a script may have moved objects.
int callScript(NameId function, std::span<const ScriptArg> args);
uint64_t scriptCalls();

// --- reactions -------------------------------------------------------------------
// damagePending_ = 1, the damage hook rebound, the damage runtime restarted
// unless it runs.
void damageReaction(BulletObject& o);
// An unbreakable shot (withPending) or laser shot (without) that hit.
void attackerReaction(BulletObject& shot, bool withPending);

// --- defeat ----------------------------------------------------------------------------
void defeatEnemy(BulletObject& enemy, bool withExperience);
void experienceStep(BulletObject& enemy);

// --- erasure and absorption of bullets ------------------------------------------------
// frames = "bulletrevengeframe" truncated.
void eraseBullet(BulletObject& bullet, int32_t frames);
void eraseLaser(BulletObject& laser, int32_t frames, LaserLists& lasers);
void absorbBullet(BulletObject& bullet, bool supporterBomb);

// --- hits on enemies and barriers ------------------------------------------------------
int32_t applyBarrierDamage(BulletObject& barrier, BulletObject& shot);
void barrierHit(BulletObject& barrier, BulletObject& shot);
int32_t applyEnemyShotDamage(BulletObject& enemy, BulletObject& shot);
void shotHit(BulletObject& enemy, BulletObject& shot);
void laserHit(BulletObjectManager& manager, BulletObject& enemy, BulletObject& laser);

// --- party, player and option ----------------------------------------------------------
int32_t applyPartyBulletDamage(BulletObject& member, BulletObject& bullet);
void hitParty(BulletObject& member, BulletObject& bullet);
void fallOrRecover(BulletObject& member);
void hitPlayer(BulletObjectManager& manager);
// Pass 1: the miss with game over when "tension" fell below 0 otherwise.
void checkMiss(BulletObjectManager& manager);
void startGameOver(BulletObjectManager& manager);
void loseOption(BulletObjectManager& manager);

// --- collection of items -----------------------------------------------------------------
void collectByPlayer(BulletObject& item);
void collectByParty(BulletObject& item);

}  // namespace damage
