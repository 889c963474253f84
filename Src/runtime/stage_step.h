#pragma once
// What the runtime gives the object update, and a stage host for headless
// play.
//
// The object update (BulletObjectManager::execBullet) reaches the runtime
// through the installed ObjectHost: its topUpRuntimePool must call
// endRuntimeFrame() and its startItemRuntime must call startObjectRuntime().
// StageObjectHost is such a host over GameInfo for the stage runner, the
// tests and the benchmarks; the game's own host adds sound, scripts, magic,
// particles and meshes.
//
// Main thread only.

#include "Src/objects/object_services.h"

class BulletML_Node;
class BulletObject;
class BulletObjectManager;

// Runtimes for the scene set-up's system objects: from the pool, started at
// the action of that label in the current document (idle when the label is
// missing), or at its "top" action (null when there is none and the document
// is lenient). Null when the pool gives none. The caller owns the runtime.
class ExBulletML_Runtime;
ExBulletML_Runtime* startRuntimeAt(WNameId label);
ExBulletML_Runtime* startTopRuntime();

// Starts the object's main runtime at the node with its first-run flag set,
// creating the runtime when the object has none; false when the pool gives
// none.
bool startObjectRuntime(BulletObject& object, const BulletML_Node* node);

// The values of an item template node (the bullet-to-item conversion):
// speed, direction, prate, and score, spirit and flag truncated.
ItemTemplateParams readItemTemplateParams(const BulletML_Node* node);

// An ObjectHost over GameInfo (pause, cut-in, variables, rank, score) that
// steps the runtime pool.
class StageObjectHost : public ObjectHost {
public:
    StageObjectHost();
    double getGlobalVar(NameId name) override;
    bool isPaused() const override;
    int cutinMode() const override;
    int interruptIconMode() const override;
    bool battleCollisionEnabled() const override;
    // The game-over flag ("_gameover") and the pause-allowed flag.
    bool gameOver() const override;
    void setGameOver(bool on) override;
    void setPauseEnabled(bool on) override;
    int32_t getIntVar(NameId name) override;
    double getVar(NameId name) override;
    void setVar(NameId name, double value) override;
    int32_t rank() const override;
    void setRank(int32_t rank) override;
    void addScore(int32_t points) override;
    void addScore128(int32_t points) override;
    void addECrystal(int32_t amount) override;
    void addPRate(int32_t delta) override;
    void setPRate(int32_t value) override;
    void topUpRuntimePool() override;
    bool startItemRuntime(BulletObject& object, const BulletML_Node* node) override;
    ItemTemplateParams readItemTemplate(const BulletML_Node* node) override;
};

// The item templates of the conversion of bullets into items: the "item"
// nodes labelled "ttc_item_01" and "ttc_item_02" of the document, looked up
// with the document's lenient flag set so that a missing label stores null
// (and switches the conversion off), as the scene set-up does.
class BulletML_Node_Manager;
void findItemNodes(BulletObjectManager& manager, BulletML_Node_Manager& document);

// One logic step of a stage: forgets the cached enemy answer, records the
// player's centre (as the frame step does), then the object update
// (execBullet) with its pool top-ups.
void runStageLogicStep(BulletObjectManager& manager);

// The object that runs the document's "top" action, as the scene set-up
// makes it: in plainobjectmgr_, centred at (cx, cy), invisible, draw level
// 20, speed 0, every edge rule "vanish", limits 2000 beyond the screen, a
// fresh runtime started at "top". Null when the pools give nothing or the
// current document has no "top" action (the document must be lenient for
// that; otherwise a missing "top" is fatal).
BulletObject* createTopObject(BulletObjectManager& manager, float cx, float cy);
// The same object around a runtime the caller started (null: no program);
// the object takes the runtime, and deletes it when the pool gives nothing.
BulletObject* makeTopObject(BulletObjectManager& manager, float cx, float cy,
                            ObjectRuntime* runtime);
