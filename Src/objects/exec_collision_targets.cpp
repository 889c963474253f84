// The collision passes of the player, the party and the option: what they
// collect, what hits them, and the push-back of blocks that ends the step
// (see exec_collision.cpp for the order of the passes).

#include "Src/objects/collision_passes.h"

namespace collision_passes {

// Pass 10: the player collects items (not while it is down and the
// collection window after the miss has passed).
void CollisionPasses::playerCollects() {
    BulletObject* player = m_.player_;
    if (player == nullptr) {
        return;
    }
    // The cast makes the comparison unsigned, so a negative setting turns into a huge window: -1
    // becomes 4294967295. Without a frame counter the elapsed value counts as 0, which keeps any
    // window above 0 open.
    const auto window = static_cast<uint32_t>(readFrames("ttcitemframe"));
    const uint32_t ttc = frameCounter != nullptr ? frameCounter->ttcFrame : 0;
    // With a window of 10, a player that is down still collects at ttcFrame 9 and no longer at 10.
    // A window of 0 is closed from the start. A player that is not down ignores the window.
    if (inRevenge(*player) && ttc >= window) {
        return;
    }
    scan(*m_.itemmgr_, player, [&](BulletObject& item) {
        if (collectable(item) && hits(*player, item)) {
            damage::collectByPlayer(item);
        }
        // One scan may collect several items, so it does not end at the first.
        return false;
    });
}

// Pass 11: party members collect items.
void CollisionPasses::partyCollects() {
    const auto& party = m_.partymgr_->objects();
    for (size_t pi = 0; pi < party.size(); ++pi) {
        BulletObject* member = party[pi];
        // Unlike the player, a member that is down has no collection window and drops out at once.
        if (member == nullptr || member->vanishFlag() || inRevenge(*member)) {
            continue;
        }
        scan(*m_.itemmgr_, member, [&](BulletObject& item) {
            if (collectable(item) && hits(*member, item)) {
                damage::collectByParty(item);
            }
            return false;
        });
    }
}

// Pass 12: the player against bullets, enemies and their lasers.
void CollisionPasses::playerHit() {
    BulletObject* player = m_.player_;
    // A player that carries the collect flag, or still has invincible frames, is left out of every
    // list below.
    if (player == nullptr || inRevenge(*player) || player->invincibleFrames_ > 0 ||
        (player->flags_ & object_flags::kCollect) != 0 || noDamage()) {
        return;
    }
    bool struck = false;
    // Returns true so that it can close the && chains below: it runs only once the hit is certain,
    // and its result then ends the scan. At most one object per list strikes the player.
    auto strike = [&]() {
        struck = true;
        hitHappened();
        damage::hitPlayer(m_);
        return true;
    };
    scan(*m_.bulletmgr_, player,
         [&](BulletObject& b) { return hittableBullet(b) && hits(*player, b) && strike(); });
    // The hit may have put the player down or removed it, so its state is read again between the
    // lists. If the player is still up after a hit, the next list can strike it again in the same
    // step.
    if (m_.player_ == nullptr || inRevenge(*player)) {
        return;
    }
    scan(*m_.enemymgr_, player,
         [&](BulletObject& e) { return contactEnemy(e) && hits(*player, e) && strike(); });
    if (inRevenge(*player)) {
        return;
    }
    for (BulletObject* l : laserList(LaserListId::Bullet)) {
        if (l != nullptr && hittableBullet(*l) && laserHits(*l, *player)) {
            strike();
            break;
        }
    }
    if (inRevenge(*player)) {
        return;
    }
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    for (size_t i = 0; i < laserEnemies.size(); ++i) {
        BulletObject* l = laserEnemies[i];
        if (l != nullptr && contactEnemy(*l) && laserHits(*l, *player)) {
            strike();
            break;
        }
    }
    (void)struck;
}

// Pass 13: party members against bullets; enemy contact ends a scan without
// effect. The pass ends at the first member that cannot be hurt.
void CollisionPasses::partyHit() {
    if (noDamage()) {
        return;
    }
    const auto& party = m_.partymgr_->objects();
    for (size_t pi = 0; pi < party.size(); ++pi) {
        BulletObject* member = party[pi];
        // An empty slot ends the pass just like a member that cannot be hurt. With members A, B
        // and C and B invincible, A is tested while B and C are not, so the order of the list
        // matters.
        if (member == nullptr || member->vanishFlag() || inRevenge(*member) ||
            member->invincibleFrames_ > 0) {
            return;
        }
        scan(*m_.bulletmgr_, member, [&](BulletObject& b) {
            if (!hittableBullet(b) || !hits(*member, b)) {
                return false;
            }
            hitHappened();
            damage::hitParty(*member, b);
            // One bullet per member and step. A member that survives it can still be hit by one
            // laser bullet below, so two calls of hitParty are possible.
            return true;
        });
        if (inRevenge(*member)) {
            return;
        }
        scan(*m_.enemymgr_, member,
             [&](BulletObject& e) { return contactEnemy(e) && hits(*member, e); });
        if (inRevenge(*member)) {
            return;
        }
        const auto& laserBullets = laserList(LaserListId::Bullet);
        for (size_t i = 0; i < laserBullets.size(); ++i) {
            BulletObject* l = laserBullets[i];
            if (l != nullptr && hittableBullet(*l) && laserHits(*l, *member)) {
                hitHappened();
                damage::hitParty(*member, *l);
                break;
            }
        }
        if (inRevenge(*member)) {
            return;
        }
        for (BulletObject* l : laserList(LaserListId::Enemy)) {
            if (l != nullptr && contactEnemy(*l) && laserHits(*l, *member)) {
                break;
            }
        }
        if (inRevenge(*member)) {
            return;
        }
    }
}

// Pass 14: the option is lost at its first contact; 0x40 consumes the
// object that hit it.
void CollisionPasses::optionHit() {
    BulletObject* option = m_.optionObject_;
    if (noDamage() || option == nullptr || inRevenge(*option) || option->invincibleFrames_ > 0) {
        return;
    }
    // The contact ends the scan by returning true. The loss is handled before the striking object
    // is marked, and only an object with 0x40 is marked; the others carry on unchanged.
    auto lose = [&](BulletObject& o) {
        hitHappened();
        damage::loseOption(m_);
        if ((o.objectFlags_ & 0x40) != 0) {
            o.addFlags(static_cast<int>(kRevenge));
        }
        return true;
    };
    scan(*m_.bulletmgr_, option,
         [&](BulletObject& b) { return optionTarget(b) && hits(*option, b) && lose(b); });
    // Keeps a lost option from being lost a second time to an enemy or laser in the same step; the
    // later checks do the same for the lists after them.
    if (inRevenge(*option)) {
        return;
    }
    scan(*m_.enemymgr_, option,
         [&](BulletObject& e) { return optionTarget(e) && hits(*option, e) && lose(e); });
    if (inRevenge(*option)) {
        return;
    }
    const auto& laserBullets = laserList(LaserListId::Bullet);
    for (size_t i = 0; i < laserBullets.size(); ++i) {
        BulletObject* l = laserBullets[i];
        // Being able to hurt the player is not enough: a laser must also pass optionFlagged to
        // take the option.
        if (l != nullptr && live(*l) && l->objectKind_ == 3 && l->invincibleFrames_ <= 0 &&
            optionFlagged(*l) && laserHits(*l, *option)) {
            lose(*l);
            break;
        }
    }
    if (inRevenge(*option)) {
        return;
    }
    const auto& laserEnemies = laserList(LaserListId::Enemy);
    for (size_t i = 0; i < laserEnemies.size(); ++i) {
        BulletObject* l = laserEnemies[i];
        if (l != nullptr && hittableEnemy(*l) && optionFlagged(*l) && laserHits(*l, *option)) {
            lose(*l);
            break;
        }
    }
}

// Pass 15: blocks push party members and block-typed enemies back; then
// block-typed enemies and barriers push party members.
void CollisionPasses::pushBack() {
    const auto& blocks = m_.blockmgr_->objects();
    const auto& party = m_.partymgr_->objects();
    const auto& enemies = m_.enemymgr_->objects();
    // Shared by blocks, enemies and barriers as the solid side. Members are handled one solid at a
    // time, so a member moved by one solid is tested against the next from its new place, and the
    // list order can affect where it ends up.
    auto pushMembers = [&](BulletObject& solid) {
        for (size_t pi = 0; pi < party.size(); ++pi) {
            BulletObject* member = party[pi];
            if (member != nullptr && !member->vanishFlag() && !inRevenge(*member) &&
                member->isHitM(solid)) {
                resolveBlock(*member, solid);
            }
        }
    };
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        BulletObject* block = blocks[bi];
        // A block with blockType_ 0 pushes nobody, yet it still stops shots and bullets in
        // blocksStop, which does not look at the type.
        if (block == nullptr || block->vanishFlag() || inRevenge(*block) ||
            block->blockType_ == 0) {
            continue;
        }
        pushMembers(*block);
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            if (e != nullptr && e->blockType_ != 0 && !e->vanishFlag() && !inRevenge(*e) &&
                e->isHitM(*block)) {
                resolveBlock(*e, *block);
            }
        }
    }
    // A separate loop after all blocks are done, so that members are pushed by enemies standing
    // where the blocks have left them. Merged into the loop above, members could be pushed from
    // places the enemies then leave.
    for (size_t i = 0; i < enemies.size(); ++i) {
        BulletObject* e = enemies[i];
        if (e != nullptr && !e->vanishFlag() && e->blockType_ != 0) {
            pushMembers(*e);
        }
    }
    // Barriers come last and push members only; block-typed enemies are not moved by them.
    const auto& barriers = m_.enemybarriermgr_->objects();
    for (size_t i = 0; i < barriers.size(); ++i) {
        BulletObject* barrier = barriers[i];
        if (barrier != nullptr && !barrier->vanishFlag() && barrier->blockType_ != 0) {
            pushMembers(*barrier);
        }
    }
}

}  // namespace collision_passes
