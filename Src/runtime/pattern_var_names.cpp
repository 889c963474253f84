/*
 * Interns the names behind the handles declared in the header. Including that header gives these
 * constants external linkage; without its extern declarations they would be private to this file.
 * Initialisation order between files is unspecified, so another file's static initialiser cannot
 * count on finding them set.
 */
#include "Src/runtime/pattern_var_names.h"

namespace pattern_var {

const NameId deathNoBulletFrame = NameId::intern("deathnobulletframe");
const NameId ttcNoBulletFrame = NameId::intern("ttcnobulletframe");
const NameId autoItemTerm = NameId::intern("autoitemterm");
const NameId autoItemPrate = NameId::intern("autoitemprate");
// The index equals the digit that ends the name: [3] is "itemscore_grank3".
const std::array<NameId, 6> itemScoreByRank = {
    NameId::intern("itemscore_grank0"), NameId::intern("itemscore_grank1"),
    NameId::intern("itemscore_grank2"), NameId::intern("itemscore_grank3"),
    NameId::intern("itemscore_grank4"), NameId::intern("itemscore_grank5")};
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

}  // namespace pattern_var
