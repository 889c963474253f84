#include "Src/runtime/stage_step.h"

#include "Src/core/object_pool.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"

void runStageLogicStep(BulletObjectManager& m) {
    m.beginLogicStep();
    m.handOverAllAdd();
    m.anytimemgr_->execObjectsPlain();
    m.interrupticonmgr_->execObjects();
    m.plainobjectmgr_->execObjectsPlain();
    m.ignorecutinmgr_->execObjectsPlain();
    m.blockmgr_->execObjectsPlain();
    m.partymgr_->execObjects();
    m.optionmgr_->execOption();
    m.enemymgr_->execObjects();
    m.bulletmgr_->execObjects();
    m.shotmgr_->execObjects();
    m.itemmgr_->execItems();
    m.bombmgr_->execObjectsPlain();
    m.shieldmgr_->execObjectsPlain();
    m.enemybarriermgr_->execObjectsPlain();
    m.groupmgr_->execObjectsPlain();
    m.delayobjectmgr_->execObjectsPlain();
    m.ignorecutindobjectmgr_->execObjectsPlain();
    m.pausemgr_->execObjectsPlain();
    BulletObjectAllocator::instance().topUp(pool_sizes::kBulletObjectCap);
    endRuntimeFrame();
    VecParamAllocator::instance().topUp(pool_sizes::kVecParamCap);
}

BulletObject* createTopObject(BulletObjectManager& manager, float cx, float cy) {
    ExBulletML_Runtime* runtime = ExBulletML_Runtime::create();
    if (runtime == nullptr) {
        return nullptr;
    }
    if (runtime->startTop() != 0) {
        delete runtime;
        return nullptr;
    }
    BulletObject* object = manager.plainobjectmgr_->createObject();
    if (object == nullptr) {
        delete runtime;
        return nullptr;
    }
    object->cx_ = cx;
    object->cy_ = cy;
    object->x_ = cx - object->width_ / 2.0f;
    object->y_ = cy - object->height_ / 2.0f;
    object->setVisible(0);
    object->setDrawLevel(20);
    object->setSpeed(0.0f);
    for (uint8_t& rule : object->positionProperty_) {
        rule = kEdgeVanish;
    }
    object->maxX_ = 1024.0f + 2000.0f;
    object->maxY_ = 576.0f + 2000.0f;
    object->minX_ = -2000.0f;
    object->minY_ = -2000.0f;
    ExBulletML_Runtime::replaceSlot(object->runtime_, runtime);
    object->runMainInRevenge_ = 1;
    return object;
}
