// The collision passes: once per logic step, after the object update pass.
//
// Every pass walks its lists from front to back; "stop" ends the scan of the
// inner list for the current outer object, "end" leaves the pass. What a
// pass changes is visible to the later passes of the same step. The
// eligibility tests have no side effects, so the candidate filter of
// collision_broad_phase.h may skip objects before they are tested.
//
// This file holds the step and the passes of blocks, bombs, shots, lasers
// and shields; exec_collision_targets.cpp the passes of the player, the
// party and the option; collision_passes.h what they share.

#include "Src/objects/collision_passes.h"

namespace collision_passes {

// Joins the first shape boxes of the player, the option and the party members into hitBox_, for
// the passes that test those targets. Both flags are cleared first, so each early return leaves
// the rows unusable rather than keeping an earlier box.
void CollisionPasses::prepareHitRows() {
    hitRowsUsable_ = false;
    hitRowsCollected_ = false;
    if (!filter_) {
        return;
    }
    int targets = 0;
    ShapeBox box{};
    const auto add = [&](const BulletObject* o) {
        if (o == nullptr) {
            // A missing target is skipped and does not count; returning false instead would give
            // up the shared box altogether.
            return true;
        }
        // A laser, or a shape whose box is everywhere, cannot be bounded here, so one such target
        // turns the shared box off for all.
        if (o->objectClass_ == ObjectClass::Laser) {
            return false;
        }
        const ShapeBox b = firstShapeBox(*o);
        if (b.everywhere) {
            return false;
        }
        // The first box replaces the zeroed one instead of being joined to it. Targets spanning x
        // 10..20 and 30..40 give 10..40; a union started from the zeroed box would stretch to
        // 0..40.
        if (targets++ == 0) {
            box = b;
        } else {
            box.minX = std::min(box.minX, b.minX);
            box.minY = std::min(box.minY, b.minY);
            box.maxX = std::max(box.maxX, b.maxX);
            box.maxY = std::max(box.maxY, b.maxY);
        }
        return true;
    };
    if (!add(m_.player_) || !add(m_.optionObject_)) {
        return;
    }
    for (const BulletObject* member : m_.partymgr_->objects()) {
        if (!add(member)) {
            return;
        }
    }
    hitBox_ = box;
    // With no target the box is still the zeroed one and must not be used; a single target leaves
    // the rows off as well.
    hitRowsUsable_ = targets >= 2;
}

// Runs the passes in their fixed order. Outside battle only the miss check, the stops at blocks
// and the push-back remain. prepareHitRows comes after the bomb, shot, shield and collection
// passes and directly before its users, so the box is measured on what those passes left behind;
// moving it earlier could make it stale.
void CollisionPasses::run(bool battle) {
    damage::checkMiss(m_);
    blocksStop(true);
    blocksStop(false);
    if (battle) {
        bombs();
        bombsCollectItems();
        shotsOnBarriers();
        shotsOnEnemies();
        laserShots();
        shields();
        playerCollects();
        partyCollects();
        prepareHitRows();
        playerHit();
        partyHit();
        optionHit();
    }
    pushBack();
}

// Passes 2 and 3: shots and bullets stop at the first block they hit,
// whatever the block's own state.
void CollisionPasses::blocksStop(bool shots) {
    IntBulletObjectManager& outerList = shots ? *m_.shotmgr_ : *m_.bulletmgr_;
    // Without blocks nothing can stop, so the walk over all shots or bullets is saved.
    if (m_.blockmgr_->count() == 0) {
        return;
    }
    const auto& outer = outerList.objects();
    for (size_t i = 0; i < outer.size(); ++i) {
        BulletObject* o = outer[i];
        if (o == nullptr) {
            continue;
        }
        const bool eligible = shots ? live(*o) && o->touchesMovableArea() : hittableBullet(*o);
        if (!eligible) {
            continue;
        }
        scan(*m_.blockmgr_, o, [&](BulletObject& block) {
            if (!hits(*o, block)) {
                return false;
            }
            // Returning true ends the scan, so an object is stopped once even where several blocks
            // overlap.
            stopAtObstacle(*o);
            return true;
        });
    }
}

// Pass 4: bombs erase or absorb bullets and hurt enemies.
void CollisionPasses::bombs() {
    static const WNameId barrierBomb = WNameId::intern(L"supporter_barrier_bomb");
    static const WNameId attackBomb = WNameId::intern(L"supporter_attack_bomb");
    if (m_.bombmgr_->count() == 0) {
        return;
    }
    // Read once per pass, so all bombs of this step erase with the same frame count.
    const int32_t frames = readFrames("bulletrevengeframe");
    const auto& bombs = m_.bombmgr_->objects();
    for (size_t bi = 0; bi < bombs.size(); ++bi) {
        BulletObject* bomb = bombs[bi];
        if (bomb == nullptr || !live(*bomb) || !bomb->touchesMovableArea() ||
            bomb->invincibleFrames_ > 0) {
            continue;
        }
        // Only absorption uses this distinction; erasing treats every bomb alike.
        const bool supporter =
            bomb->patternName_ == barrierBomb || bomb->patternName_ == attackBomb;
        const bool absorbs = (bomb->objectFlags_ & 0x2) != 0;
        scan(*m_.bulletmgr_, bomb, [&](BulletObject& b) {
            if (hittableBullet(b) && hits(*bomb, b)) {
                if (absorbs) {
                    damage::absorbBullet(b, supporter);
                } else {
                    damage::eraseBullet(b, frames);
                }
            }
            // A bomb is not used up by a bullet: returning false lets it reach every bullet it
            // covers.
            return false;
        });
        const auto& laserBullets = laserList(LaserListId::Bullet);
        for (size_t i = 0; i < laserBullets.size(); ++i) {
            BulletObject* l = laserBullets[i];
            if (l != nullptr && hittableBullet(*l) && laserHits(*l, *bomb)) {
                if (absorbs) {
                    damage::absorbBullet(*l, supporter);
                } else {
                    damage::eraseLaser(*l, frames, *lasers_);
                }
            }
        }
        const auto& enemies = m_.enemymgr_->objects();
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            // No contact test here, because bombStrike must look at a shared vital before it tests
            // for a hit.
            if (e != nullptr && !inRevenge(*e)) {
                bombStrike(*bomb, *e, false);
            }
        }
        const auto& laserEnemies = laserList(LaserListId::Enemy);
        // A bomb with vital 0 does no damage to laser enemies. Instead it defeats outright those
        // it touches that carry object flag 0x2, and leaves the others alone. Ordinary enemies
        // still go through bombStrike above, where a vital of 0 subtracts nothing but triggers the
        // reaction.
        const bool zeroVital = bomb->getVital() == 0;
        for (size_t i = 0; i < laserEnemies.size(); ++i) {
            BulletObject* l = laserEnemies[i];
            if (l == nullptr) {
                continue;
            }
            if (zeroVital) {
                if ((l->objectFlags_ & 0x2) != 0 && live(*l) && enemyKind(*l) &&
                    l->touchesMovableArea() && (l->flags_ & kAbsorbed) == 0 &&
                    laserHits(*l, *bomb)) {
                    lasers_->disableCollision(*l);
                    damage::defeatEnemy(*l, false);
                }
                continue;
            }
            if (!inRevenge(*l)) {
                bombStrike(*bomb, *l, true);
            }
        }
    }
}

// Applies one bomb to one enemy. An enemy bound to a shared vital keeps its own vital untouched:
// the shared value alone decides between defeat and reaction, and the contact test is not reached.
// For the others the bomb's vital is taken from the enemy's own after a hit.
void CollisionPasses::bombStrike(BulletObject& bomb, BulletObject& e, bool laser) {
    // A laser enemy falls without experience, its collision ended.
    const auto defeat = [&] {
        if (laser) {
            lasers_->disableCollision(e);
        }
        damage::defeatEnemy(e, !laser);
    };
    const int32_t shared = e.coldView().commandValues_.sharedVitalId();
    if (shared != 0) {
        if (m_.getSharedVital(shared) <= 0.0) {
            defeat();
        } else {
            damage::damageReaction(e);
        }
        return;
    }
    // The laser has to be the first argument of laserHits, hence the swapped order. An enemy whose
    // vital is already below 0 is not struck again.
    if (!hittableEnemy(e) || !(laser ? laserHits(e, bomb) : hits(bomb, e)) || e.getVital() < 0) {
        return;
    }
    const int32_t vital = bomb.getVital();
    // Negating INT32_MIN overflows an int32, so that value becomes INT32_MAX. With a bomb vital of
    // 30, an enemy at 50 drops to 20 and reacts; the next such hit takes it to -10 and defeats it.
    // A negative bomb vital adds to the enemy's.
    e.addVital(vital == INT32_MIN ? INT32_MAX : -vital);
    if (e.getVital() <= 0) {
        defeat();
    } else {
        damage::damageReaction(e);
    }
}

// Pass 5: bombs with 0x4 send the items they touch to the player.
void CollisionPasses::bombsCollectItems() {
    const auto& bombs = m_.bombmgr_->objects();
    for (size_t bi = 0; bi < bombs.size(); ++bi) {
        BulletObject* bomb = bombs[bi];
        // The 0x4 is tested in flags_, whereas the absorbing bit 0x2 of the bomb pass is read from
        // objectFlags_; the two fields must not be mixed up.
        if (bomb == nullptr || !live(*bomb) || !bomb->touchesMovableArea() ||
            bomb->invincibleFrames_ > 0 || (bomb->flags_ & 0x4) == 0) {
            continue;
        }
        scan(*m_.itemmgr_, bomb, [&](BulletObject& item) {
            if (collectable(item) && hits(*bomb, item)) {
                // The item is only marked here; this pass does not call the collection functions
                // of damage. The scan goes on, so one bomb can mark many items.
                item.addFlags(static_cast<int>(object_flags::kCollect));
            }
            return false;
        });
    }
}

// Pass 6: a shot stops at the first breakable barrier it hits.
template <class Visit>
void CollisionPasses::shotsAgainst(IntBulletObjectManager& targets, Visit&& visit) {
    if (targets.count() == 0) {
        return;
    }
    const auto& shots = m_.shotmgr_->objects();
    for (size_t si = 0; si < shots.size(); ++si) {
        BulletObject* shot = shots[si];
        if (shot == nullptr || !live(*shot) || !shot->touchesMovableArea()) {
            continue;
        }
        // The visitor's result steers the scan: true ends it for this shot and moves on to the
        // next shot, false tries the next target.
        scan(targets, shot, [&](BulletObject& target) { return visit(*shot, target); });
    }
}

void CollisionPasses::shotsOnBarriers() {
    shotsAgainst(*m_.enemybarriermgr_, [&](BulletObject& shot, BulletObject& barrier) {
        if (!live(barrier) || barrier.invincibleFrames_ >= 1 || barrier.breakable_ == 0 ||
            !barrier.touchesMovableArea() || !hits(shot, barrier)) {
            return false;
        }
        // The damage is settled before the shot is stopped, while the shot is still as it was on
        // contact. The shot's own breakable_ is not asked, so unbreakable shots end at a barrier
        // too.
        damage::barrierHit(barrier, shot);
        stopAtObstacle(shot);
        return true;
    });
}

// Pass 7: shots hurt enemies; a breakable shot stops at its first enemy.
void CollisionPasses::shotsOnEnemies() {
    shotsAgainst(*m_.enemymgr_, [&](BulletObject& shot, BulletObject& e) {
        // An enemy with breakable_ 0 is passed through by shots. The flag tests stand before the
        // geometric test, which is then run only for enemies that can be hurt.
        if (e.breakable_ == 0 || !hittableEnemy(e) || !hits(shot, e)) {
            return false;
        }
        damage::shotHit(e, shot);
        if (shot.breakable_ != 0) {
            stopAtObstacle(shot);
            return true;
        }
        // An unbreakable shot flies on: overlapping three enemies, it hurts all three in this step
        // and gets this reaction once for each.
        damage::attackerReaction(shot, true);
        return false;
    });
}

// Pass 8: laser shots against enemies and laser enemies, then the sweep of
// shared-vital enemies when no laser shot was there.
void CollisionPasses::laserShots() {
    // Counts the laser shots that took part, not their hits. One that touches nothing still
    // suppresses the sweep at the end, since strike makes the same shared-vital test itself.
    int counted = 0;
    const auto& laserShots = laserList(LaserListId::Shot);
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    // One enemy against one laser shot; true when the shot stopped.
    auto strike = [&](BulletObject& laser, BulletObject& e, bool enemyIsLaser) {
        const int32_t shared = e.coldView().commandValues_.sharedVitalId();
        // An emptied shared vital defeats the enemy without any contact. Returning false keeps the
        // laser going, as it hit nothing.
        if (shared != 0 && m_.getSharedVital(shared) <= 0.0) {
            damage::defeatEnemy(e, false);
            return false;
        }
        if (!live(e) || !enemyKind(e) || e.invincibleFrames_ >= 1 || e.breakable_ == 0 ||
            !e.touchesMovableArea() || !laserMayHurt(laser, e)) {
            return false;
        }
        // Two lasers need a test of their own; laserHits takes a laser against an ordinary object.
        const bool hit = enemyIsLaser ? lasers_->hitsLaser(laser, e) : laserHits(laser, e);
        if (!hit) {
            return false;
        }
        damage::laserHit(m_, e, laser);
        if (laser.breakable_ != 0) {
            stopAtObstacle(laser);
            return true;
        }
        damage::attackerReaction(laser, false);
        return false;
    };
    for (size_t li = 0; li < laserShots.size(); ++li) {
        BulletObject* laser = laserShots[li];
        if (laser == nullptr || !live(*laser) || !laser->touchesMovableArea()) {
            continue;
        }
        ++counted;
        const auto& enemies = m_.enemymgr_->objects();
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            if (e != nullptr && !inRevenge(*e) && strike(*laser, *e, false)) {
                break;
            }
        }
        for (size_t i = 0; i < laserEnemies.size(); ++i) {
            BulletObject* e = laserEnemies[i];
            if (e != nullptr && !inRevenge(*e) && strike(*laser, *e, true)) {
                break;
            }
        }
    }
    if (counted != 0) {
        return;
    }
    // Defeats, without experience, the enemies whose shared vital has run out. No contact is
    // needed, so enemies sharing one vital fall together even when no laser shot is in play. An id
    // of 0 means there is no shared vital.
    auto sweep = [&](const auto& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            BulletObject* e = list[i];
            if (e == nullptr || !hittableEnemy(*e)) {
                continue;
            }
            const int32_t shared = e->coldView().commandValues_.sharedVitalId();
            if (shared != 0 && m_.getSharedVital(shared) <= 0.0) {
                damage::defeatEnemy(*e, false);
            }
        }
    };
    sweep(m_.enemymgr_->objects());
    sweep(laserEnemies);
}

// Pass 9: shields erase breakable bullets and lose 1 per bullet.
void CollisionPasses::shields() {
    if (m_.shieldmgr_->count() == 0) {
        return;
    }
    const int32_t frames = readFrames("bulletrevengeframe");
    const auto& shields = m_.shieldmgr_->objects();
    for (size_t si = 0; si < shields.size(); ++si) {
        BulletObject* shield = shields[si];
        // A shield at vital 0 or below no longer protects, even if it is still live.
        if (shield == nullptr || !live(*shield) || !shield->touchesMovableArea() ||
            shield->invincibleFrames_ >= 1 || shield->getVital() <= 0) {
            continue;
        }
        scan(*m_.bulletmgr_, shield, [&](BulletObject& b) {
            if (!hittableBullet(b) || !hits(*shield, b)) {
                return false;
            }
            if (b.breakable_ != 0) {
                damage::eraseBullet(b, frames);
            }
            // Unbreakable bullets stay but cost the shield 1 all the same. The scan does not end
            // at 0: a shield with vital 2 touched by five bullets goes 1, 0, -1, -2, -3, and the
            // breakable ones among all five are erased.
            shield->addVital(-1);
            if (shield->getVital() > 0) {
                damage::damageReaction(*shield);
            } else {
                shield->setFlags(static_cast<int>(kRevenge));
            }
            return false;
        });
    }
}

}  // namespace collision_passes

// Decides whether the collision step runs at all and brackets it for the profiler. Both early
// returns come before profileBegin, which keeps the begin and end calls paired.
void BulletObjectManager::execCollision() {
    ObjectHost& host = objectHost();
    static const NameId ignoreCollision = NameId::intern("ignorecollision");
    // A script can switch off every pass with this variable, including the miss check and the
    // push-back, which otherwise run outside battle too.
    if (host.getIntVar(ignoreCollision) != 0) {
        return;
    }
    if (host.isPaused() || host.cutinMode() > 0 || host.interruptIconMode() > 0) {
        return;
    }
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("CollisionObject");
    }
    // Built anew for each step, so what the passes gather about positions is not carried into the
    // next one.
    collision_passes::CollisionPasses passes(*this);
    passes.run(host.battleCollisionEnabled());
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("CollisionObject");
    }
}
