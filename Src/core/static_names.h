#pragma once
// Fixed names and texts that exist before main runs.

#include <string>

#include "Src/core/name_id.h"

// Game-variable keys read and written by the bullet-pattern commands.
extern const NameId deathNoBulletFrameName;  // "deathnobulletframe"
extern const NameId ttcNoBulletFrameName;    // "ttcnobulletframe"

// Written to the debug log after the engine's label at start-up.
extern const std::string kEngineVersionText;  // "Engine_20110730"
// The game variable that the input step reads.
extern const std::string kPlayerTypeVariable;  // "_player_type"
