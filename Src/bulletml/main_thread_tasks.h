#pragma once
// Effects that must happen on the main thread, handed over from the document
// loader threads.
//
// A game-configuration document may be read on a loader thread; what it sets
// in SystemInfo and the scripts it loads belong to the main thread. Such an
// effect is posted here and runs, in posting order, the next time the main
// thread drains the queue (XMLManagerManager::kickLoaders does, once per
// logic step, before the loaders are driven).
//
// Thread rule: post from any thread; drain on the main thread only.

#include <functional>

// Runs the effect now on the main thread, or posts it from any other thread.
void runOnMainThread(std::function<void()> effect);
// Runs every posted effect, oldest first (also those posted meanwhile).
// Main thread only. Returns how many ran.
size_t drainMainThreadTasks();
// Effects waiting (diagnostics and tests).
size_t pendingMainThreadTasks();
