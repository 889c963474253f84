// The object update pass: one logic step of every object list, in the fixed
// order the game state chooses, before the collision passes.

#include "Src/core/frame_counter.h"
#include "Src/core/object_pool.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/clickable_manager.h"
#include "Src/objects/selectable_object.h"

// Steps one selection manager: programs first, then its objects, with the removals last.
// currentSelectMgr_ is set before anything runs, so code that reads it during the step finds the
// manager being stepped; it is not reset on return.
void BulletObjectManager::stepSelectable(SelectableObjectManager& manager) {
    currentSelectMgr_ = &manager;
    manager.execRuntimes();
    manager.updateObjects();
    manager.removePending();
}

void BulletObjectManager::execBullet() {
    if (frameCounter != nullptr) {
        frameCounter->profileBegin("execBullet");
        frameCounter->profileBegin("execBullet_Runtime");
    }
    ObjectHost& host = objectHost();
    // Runs ahead of the pause test, so it takes place in every state, paused or not.
    handOverAllAdd();
    if (clickableManager != nullptr) {
        clickableManager->runCancelFunction();
    }
    anytimemgr_->execObjectsPlain();
    // While paused, the lists below stand still and only the plain list above, the system objects
    // and the selection managers move. The cut-in branch needs exactly mode 1: mode 2 falls
    // through to the other branch, although execCollision skips its passes for every mode above 0.
    if (!host.isPaused()) {
        if (host.cutinMode() == 1) {
            cutinmgr_->execObjects();
            ignorecutinmgr_->execObjects();
            ignorecutindobjectmgr_->execObjects();
        } else {
            interrupticonmgr_->execObjects();
            // With an interrupt icon up, the party alone gets its frozen step; enemies, bullets,
            // shots, items and lasers keep their state.
            if (host.interruptIconMode() != 0) {
                partymgr_->execFrozen();
            } else {
                host.updateMagic();
                convertAllFlagged();
                plainobjectmgr_->execObjectsPlain();
                ignorecutinmgr_->execObjectsPlain();
                blockmgr_->execObjectsPlain();
                partymgr_->execObjects();
                optionmgr_->execOption();
                enemymgr_->execObjects();
                bulletmgr_->execObjects();
                shotmgr_->execObjects();
                itemmgr_->execItems();
                for (IntBulletObjectManager* list :
                     {bombmgr_.get(), shieldmgr_.get(), enemybarriermgr_.get(), groupmgr_.get(),
                      delayobjectmgr_.get(), ignorecutindobjectmgr_.get()}) {
                    list->execObjectsPlain();
                }
                if (laserLists_ != nullptr) {
                    for (LaserListId id :
                         {LaserListId::Object, LaserListId::Bullet, LaserListId::Enemy,
                          LaserListId::Shot, LaserListId::Bomb}) {
                        laserLists_->execLasers(id);
                    }
                }
                host.updateParticlesAndMeshes();
            }
        }
    }
    // Both system objects also live in plainobjectmgr_, so in the normal
    // state their programs step twice per logic step, as the game always did.
    if (pauseObject_ != nullptr) {
        pauseObject_->execRuntime();
    }
    if (gameOverObject_ != nullptr) {
        gameOverObject_->execRuntime();
    }
    pausemgr_->execObjectsPlain();
    // On a switch both managers are stepped, the pause one first, so currentSelectMgr_ ends on
    // selectmgr_. Otherwise only the one matching the pause state moves.
    if (host.pauseSwitchRequested()) {
        stepSelectable(*pauseselectmgr_);
        stepSelectable(*selectmgr_);
    } else {
        stepSelectable(host.isPaused() ? *pauseselectmgr_ : *selectmgr_);
    }
    // The pools are refilled in every state, after all the stepping of this pass is over.
    BulletObjectAllocator::instance().topUp(pool_sizes::kBulletObjectCap);
    host.topUpRuntimePool();
    VecParamAllocator::instance().topUp(pool_sizes::kVecParamCap);
    if (frameCounter != nullptr) {
        frameCounter->profileEnd("execBullet_Runtime");
        frameCounter->profileEnd("execBullet");
    }
}
