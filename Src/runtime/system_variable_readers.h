#pragma once
// The readers of the 344 system variables.
//
// installSystemVariableReaders() gives every id of the registry its reader:
// start-up calls it once, right after registerSystemVariables() and before
// any document is read. The readers take what they read from the game state
// (gameInfo, gameInfo2), the objects (bulletObjectManager), the frame clock
// (frameCounter), the settings (systemInfo), the generator (gameRandom) and
// the views of later subsystems (systemVariableSources); whatever is absent
// reads 0. Main thread only.
//
// Parameterised variables take their arguments from the game variables
// "_arg0" to "_arg4", truncated toward zero; reading an argument that was
// never set creates it with 0.

#include <cstdint>
#include <vector>

void installSystemVariableReaders();

// The ids in 1 … 344 that have no reader (empty once the readers are
// installed); for start-up checks and tests.
std::vector<int32_t> systemVariablesWithoutReader();

// The luck of the current object's character record (its click group and
// click id), 0 without a current object or without a record; "_myluck" and
// the runtime's commands read it.
uint32_t getCurrentCharacterLuck();
