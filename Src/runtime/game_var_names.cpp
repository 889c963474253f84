/*
 * Interns the names of the game variables once, so other code can pass a ready NameId, as in
 * getVarById(game_var::continueNum), instead of a string. The string is what identifies the
 * variable, and the compiler cannot notice a misspelt one.
 */
#include "Src/runtime/game_var_names.h"

namespace game_var {

const NameId maxContinueNum = NameId::intern("maxcontinuenum");
// GameInfo2::getScoreDigit adds this count to the units digit of the score.
const NameId continueNum = NameId::intern("continuenum");
const NameId practiceMode = NameId::intern("practice_mode");
const NameId targetScore = NameId::intern("targetscore");
// Set by initGameState after GameInfo::reset, from SystemInfo or as 0 without it.
const NameId difficulty = NameId::intern("difficulty");
// Chooses which saved flag table GameInfo reads and commits to.
const NameId vellisType = NameId::intern("vellistype");
const NameId missAbsZeroFrame = NameId::intern("missabszeroframe");
const NameId spFrame = NameId::intern("spframe");
const NameId maxSpFrame = NameId::intern("maxspframe");
const NameId spFlag = NameId::intern("spflag");
const NameId spMissFlag = NameId::intern("spmissflag");
// The leading underscore belongs to the name; the constant's own spelling does not show it.
const NameId playerType = NameId::intern("_player_type");
const NameId absDecVal = NameId::intern("absdecval");
const NameId stageFlag = NameId::intern("stageflag");
const NameId stageNum = NameId::intern("stagenum");
const NameId effectMesh = NameId::intern("effectmesh");
const NameId arg0 = NameId::intern("_arg0");
const NameId arg1 = NameId::intern("_arg1");
const NameId arg2 = NameId::intern("_arg2");
const NameId arg3 = NameId::intern("_arg3");

const NameId ignoreCollision = NameId::intern("ignorecollision");

const NameId everyTimeRebuildVertex = NameId::intern("everytimerebuildvertex");
const NameId blurPower = NameId::intern("blurpower");
const NameId pressureBlurPower = NameId::intern("pressureblurpower");
const NameId campReturnDisabled = NameId::intern("campreturn_disabled");
const NameId envMapScrollSpeed = NameId::intern("envmapscrollspeed");
const NameId tutorialMode = NameId::intern("tutorialmode");

const NameId autoItemTerm = NameId::intern("autoitemterm");
const NameId autoItemPrate = NameId::intern("autoitemprate");
// The position in the array equals the number in the name: itemScoreByRank[2] is
// "itemscore_grank2". Keep the order, and keep indexes within 0 … 5.
const std::array<NameId, 6> itemScoreByRank = {
    NameId::intern("itemscore_grank0"), NameId::intern("itemscore_grank1"),
    NameId::intern("itemscore_grank2"), NameId::intern("itemscore_grank3"),
    NameId::intern("itemscore_grank4"), NameId::intern("itemscore_grank5")};
// The four limits are listed maximum first, while the bullet limits below start with the minimum.
const NameId maxRx = NameId::intern("_maxrx");
const NameId minRx = NameId::intern("_minrx");
const NameId maxRy = NameId::intern("_maxry");
const NameId minRy = NameId::intern("_minry");
const NameId grank = NameId::intern("grank");
const NameId bulletMxMin = NameId::intern("bulletmxmin");
const NameId bulletMxMax = NameId::intern("bulletmxmax");
const NameId bulletMyMin = NameId::intern("bulletmymin");
const NameId bulletMyMax = NameId::intern("bulletmymax");
const NameId luck = NameId::intern("luck");
const NameId maxWMagic = NameId::intern("maxwmagic");
const NameId dateCount = NameId::intern("datecount");

}  // namespace game_var
