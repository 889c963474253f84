/*
 * Starts pattern runtimes, serves the object update from the game state, and assembles the object
 * that runs a document's top action. StageObjectHost forwards queries and changes to gameInfo or
 * gameInfo2; while these are null, queries give a fixed fallback and changes are dropped. During
 * execBullet the update calls back into the host for pool top-ups and item runtimes. Templates for
 * those items come from findItemNodes, which has to run for the current document before bullets
 * can turn into items.
 */
#include "Src/runtime/stage_step.h"

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/core/object_pool.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"

ExBulletML_Runtime* startRuntimeAt(WNameId label) {
    ExBulletML_Runtime* runtime = ExBulletML_Runtime::create();
    if (runtime != nullptr) {
        runtime->startAction(label);
    }
    return runtime;
}

ExBulletML_Runtime* startTopRuntime() {
    ExBulletML_Runtime* runtime = ExBulletML_Runtime::create();
    // Unlike startRuntimeAt, a runtime that fails to start is not handed out idle: it is deleted
    // here, so the caller gets a started runtime or null.
    if (runtime != nullptr && runtime->startTop() != 0) {
        delete runtime;
        return nullptr;
    }
    return runtime;
}

bool startObjectRuntime(BulletObject& object, const BulletML_Node* node) {
    // A runtime already in the slot is reused and restarted at the new node. Only an empty slot
    // draws on the pool, so only that case can return false, and the object is then left as it
    // was.
    auto* runtime = static_cast<ExBulletML_Runtime*>(object.runtime_);
    if (runtime == nullptr) {
        runtime = ExBulletML_Runtime::create();
        if (runtime == nullptr) {
            return false;
        }
        ExBulletML_Runtime::replaceSlot(object.runtime_, runtime);
    }
    runtime->start(const_cast<BulletML_Node*>(node));
    // Set after start(), so that nothing start() does to the flag can undo it.
    runtime->firstRun_ = true;
    return true;
}

// The factor is bound by address, so later changes to it are seen without another call. gameInfo
// must therefore exist before the host is constructed and stay alive while the host is used; the
// other methods look at gameInfo anew on each call.
StageObjectHost::StageObjectHost() {
    if (gameInfo != nullptr) {
        bulletSpeedFactor = &gameInfo->objectSpeedFactor_;
    }
}

double StageObjectHost::getGlobalVar(NameId name) {
    return gameInfo != nullptr ? gameInfo->getGlobalVarById(name) : 0.0;
}
bool StageObjectHost::isPaused() const { return gameInfo != nullptr && gameInfo->paused_ != 0; }
int StageObjectHost::cutinMode() const { return gameInfo != nullptr ? gameInfo->cutinMode_ : 0; }
int StageObjectHost::interruptIconMode() const {
    return gameInfo != nullptr ? gameInfo->interruptIconMode_ : 0;
}
// Without game state collisions count as enabled, while the other flag queries fall back to false.
bool StageObjectHost::battleCollisionEnabled() const {
    return gameInfo == nullptr || gameInfo->damagePassesEnabled_ != 0;
}
bool StageObjectHost::gameOver() const { return gameInfo != nullptr && gameInfo->gameOver_ != 0; }
void StageObjectHost::setGameOver(bool on) {
    if (gameInfo != nullptr) {
        gameInfo->gameOver_ = on ? 1 : 0;
    }
}
void StageObjectHost::setPauseEnabled(bool on) {
    if (gameInfo != nullptr) {
        gameInfo->pauseEnabled_ = on ? 1 : 0;
    }
}
int32_t StageObjectHost::getIntVar(NameId name) {
    return gameInfo != nullptr ? gameInfo->getIntVarById(name) : 0;
}
double StageObjectHost::getVar(NameId name) {
    return gameInfo != nullptr ? gameInfo->getVarById(name) : 0.0;
}
void StageObjectHost::setVar(NameId name, double value) {
    if (gameInfo != nullptr) {
        gameInfo->setVarById(name, value);
    }
}
int32_t StageObjectHost::rank() const { return gameInfo != nullptr ? gameInfo->rank_ : 0; }
void StageObjectHost::setRank(int32_t rank) {
    if (gameInfo != nullptr) {
        gameInfo->rank_ = rank;
    }
}
void StageObjectHost::addScore(int32_t points) {
    if (gameInfo != nullptr) {
        gameInfo->addScore(points);
    }
}
// Goes to the counters in gameInfo2, not to the gameInfo score that addScore raises.
void StageObjectHost::addScore128(int32_t points) {
    if (gameInfo2 != nullptr) {
        gameInfo2->addScore(points);
    }
}
void StageObjectHost::addECrystal(int32_t amount) {
    if (gameInfo2 != nullptr) {
        gameInfo2->addECrystal(amount);
    }
}
void StageObjectHost::addPRate(int32_t delta) {
    if (gameInfo != nullptr) {
        gameInfo->addPRate(delta);
    }
}
void StageObjectHost::setPRate(int32_t value) {
    if (gameInfo != nullptr) {
        gameInfo->setPRate(value);
    }
}
void StageObjectHost::topUpRuntimePool() { endRuntimeFrame(); }
bool StageObjectHost::startItemRuntime(BulletObject& object, const BulletML_Node* node) {
    return startObjectRuntime(object, node);
}

ItemTemplateParams readItemTemplateParams(const BulletML_Node* node) {
    using A = BulletMLAttribute;
    ItemTemplateParams p;
    if (node == nullptr) {
        return p;
    }
    p.speed = static_cast<float>(node->getParam(idOf(A::speed)));
    p.direction = static_cast<float>(node->getParam(idOf(A::direction)));
    p.prate = static_cast<float>(node->getParam(idOf(A::prate)));
    p.score = truncateToInt32(node->getParam(idOf(A::score)));
    p.spirit = truncateToInt32(node->getParam(idOf(A::spirit)));
    p.flag = truncateToInt32(node->getParam(idOf(A::flag)));
    return p;
}

ItemTemplateParams StageObjectHost::readItemTemplate(const BulletML_Node* node) {
    return readItemTemplateParams(node);
}

void findItemNodes(BulletObjectManager& manager, BulletML_Node_Manager& document) {
    static const WNameId first = WNameId::intern(L"ttc_item_01");
    static const WNameId second = WNameId::intern(L"ttc_item_02");
    // The previous setting is put back after both lookups, so later searches treat a missing label
    // as they did before.
    const int32_t lenient = document.lenient_;
    document.lenient_ = 1;
    const BulletML_Node* one = document.findNode(idOf(BulletMLCommand::item), first);
    const BulletML_Node* two = document.findNode(idOf(BulletMLCommand::item), second);
    document.lenient_ = lenient;
    manager.setItemTemplates(one, two);
}

void runStageLogicStep(BulletObjectManager& manager) {
    // Both preparations must precede execBullet: the recorded centre is then the player's position
    // before this step's update moves anything.
    manager.beginLogicStep();
    manager.recordPlayerStepStart();
    manager.execBullet();
}

BulletObject* makeTopObject(BulletObjectManager& manager, float cx, float cy,
                            ObjectRuntime* runtime) {
    BulletObject* object = manager.plainobjectmgr_->createObject();
    if (object == nullptr) {
        // Ownership passed to this function with the call, so the runtime is released on failure
        // too. Deleting null is harmless, which covers an object without a program.
        delete runtime;
        return nullptr;
    }
    object->setCx(cx);
    object->setCy(cy);
    object->setVisible(0);
    object->setDrawLevel(20);
    object->setSpeed(0.0f);
    for (uint8_t& rule : object->positionProperty_) {
        rule = kEdgeVanish;
    }
    // With the 1024 × 576 screen and the margin of 2000, x may run from -2000 to 3024 and y from
    // -2000 to 2576.
    object->maxX_ = 1024.0f + 2000.0f;
    object->maxY_ = 576.0f + 2000.0f;
    object->minX_ = -2000.0f;
    object->minY_ = -2000.0f;
    BulletObject::replaceRuntime(object->runtime_, runtime);
    object->runMainInRevenge_ = 1;
    return object;
}

BulletObject* createTopObject(BulletObjectManager& manager, float cx, float cy) {
    // The runtime comes first, so a document without a top action leaves no empty object behind in
    // the manager.
    ExBulletML_Runtime* runtime = startTopRuntime();
    if (runtime == nullptr) {
        return nullptr;
    }
    return makeTopObject(manager, cx, cy, runtime);
}
