#pragma once
// Pre-interned handles of the game variables, global variables and integer
// flags that the engine itself reads or writes. Hot paths (system variables,
// command handlers, the renderer, the frame step) use these handles with the
// by-handle accessors of GameInfo and never intern a name per call.
//
// The handles are interned during static initialisation; the name pool is
// built on first use, so they may be used from any static initialiser that
// runs after this file's.

#include <array>

#include "Src/core/name_id.h"

namespace game_var {

// Game variables.
extern const NameId maxContinueNum;    // "maxcontinuenum"
extern const NameId continueNum;       // "continuenum"
extern const NameId practiceMode;      // "practice_mode"
extern const NameId targetScore;       // "targetscore"
extern const NameId difficulty;        // "difficulty"
extern const NameId vellisType;        // "vellistype"
extern const NameId missAbsZeroFrame;  // "missabszeroframe"
extern const NameId spFrame;           // "spframe"
extern const NameId maxSpFrame;        // "maxspframe"
extern const NameId spFlag;            // "spflag"
extern const NameId spMissFlag;        // "spmissflag"
extern const NameId playerType;        // "_player_type"
extern const NameId absDecVal;         // "absdecval"
extern const NameId stageFlag;         // "stageflag"
extern const NameId stageNum;          // "stagenum"
extern const NameId effectMesh;        // "effectmesh"
extern const NameId arg0;              // "_arg0"
extern const NameId arg1;              // "_arg1"
extern const NameId arg2;              // "_arg2"
extern const NameId arg3;              // "_arg3"

// Integer flags.
extern const NameId ignoreCollision;  // "ignorecollision"

// Global variables that the scene switch sets to 0.
extern const NameId everyTimeRebuildVertex;  // "everytimerebuildvertex"
extern const NameId blurPower;               // "blurpower"
extern const NameId pressureBlurPower;       // "pressureblurpower"
extern const NameId campReturnDisabled;      // "campreturn_disabled"
extern const NameId envMapScrollSpeed;       // "envmapscrollspeed"
extern const NameId tutorialMode;            // "tutorialmode"

// Read by the pattern commands while they run.
extern const NameId autoItemTerm;                    // "autoitemterm"
extern const NameId autoItemPrate;                   // "autoitemprate"
extern const std::array<NameId, 6> itemScoreByRank;  // "itemscore_grank0" .. "5"
extern const NameId maxRx;                           // "_maxrx"
extern const NameId minRx;                           // "_minrx"
extern const NameId maxRy;                           // "_maxry"
extern const NameId minRy;                           // "_minry"
extern const NameId grank;                           // "grank" (global)
extern const NameId bulletMxMin;                     // "bulletmxmin" (global)
extern const NameId bulletMxMax;                     // "bulletmxmax" (global)
extern const NameId bulletMyMin;                     // "bulletmymin" (global)
extern const NameId bulletMyMax;                     // "bulletmymax" (global)
extern const NameId luck;                            // "luck" (object variable)

// Read and written by the role-playing state and its saves.
extern const NameId maxWMagic;  // "maxwmagic" (global): the party's magic gauge limit
extern const NameId dateCount;  // "datecount" (global): the in-game day, saved with a slot

}  // namespace game_var
