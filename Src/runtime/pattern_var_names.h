#pragma once
// Pre-interned handles of the game and global variables that the pattern
// commands read while they run, so that no handler interns a name per call.
// Interned during static initialisation (the name pool is built on first
// use).

#include <array>

#include "Src/core/name_id.h"

namespace pattern_var {

// Game variables.
extern const NameId deathNoBulletFrame;  // "deathnobulletframe"
extern const NameId ttcNoBulletFrame;    // "ttcnobulletframe"
extern const NameId autoItemTerm;        // "autoitemterm"
extern const NameId autoItemPrate;       // "autoitemprate"
extern const std::array<NameId, 6> itemScoreByRank;  // "itemscore_grank0" .. "5"
extern const NameId maxRx;               // "_maxrx"
extern const NameId minRx;               // "_minrx"
extern const NameId maxRy;               // "_maxry"
extern const NameId minRy;               // "_minry"

// Global variables.
extern const NameId grank;       // "grank"
extern const NameId bulletMxMin;  // "bulletmxmin"
extern const NameId bulletMxMax;  // "bulletmxmax"
extern const NameId bulletMyMin;  // "bulletmymin"
extern const NameId bulletMyMax;  // "bulletmymax"

// Object variables.
extern const NameId luck;  // "luck"

}  // namespace pattern_var
