#pragma once
// The object update of a stage in the normal game state, for the headless
// stage runner, the tests and the benchmarks: the object lists in the game's
// fixed order, then the pool top-ups. The game's own object update adds the
// pause, cut-in and interrupt states, the clickable cancel, the magic and
// particle steps, the laser and selectable lists; this one runs what the
// runtime and the object model provide.
//
// Main thread only.

class BulletObject;
class BulletObjectManager;

// One logic step: forgets the cached enemy answer, hands the all-add offset
// over, runs the lists, ends the runtime frame (retired runtimes, runtime pool
// top-up) and tops up the object and parameter pools.
void runStageLogicStep(BulletObjectManager& manager);

// The object that runs the document's "top" action, as the scene set-up
// makes it: in plainobjectmgr_, centred at (cx, cy), invisible, draw level
// 20, speed 0, every edge rule "vanish", limits 2000 beyond the screen, a
// fresh runtime started at "top". Null when the pools give nothing or the
// current document has no "top" action (the document must be lenient for
// that; otherwise a missing "top" is fatal).
BulletObject* createTopObject(BulletObjectManager& manager, float cx, float cy);
