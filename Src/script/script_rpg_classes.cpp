// The role-playing, magic and database classes as scripts see them: one
// method list per class in registration order, their constructors, and the
// boxes of character records that go with their manager.

#include "Src/script/script_rpg_classes.h"

#include <cstring>

#include "Src/progress/db_manager.h"
#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_save_manager.h"
#include "Src/progress/rpg_state.h"

namespace script {

// These specialisations tie a C++ type to the name its script class is filed under. The id is what
// marks an object handed to a script, as in characterReference, so type and name constant must
// match: a wrong pair would label one class's objects as another's.
template <>
ClassId classIdOf<RPGCharacterInfoManager>() {
    return cachedClassId<kRPGCharacterInfoManagerClass>();
}
template <>
ClassId classIdOf<RPGPartyCommonInfo>() {
    return cachedClassId<kRPGPartyCommonInfoClass>();
}
template <>
ClassId classIdOf<RPGCharacterInfo>() {
    return cachedClassId<kRPGCharacterInfoClass>();
}
template <>
ClassId classIdOf<RPGGameInfo>() {
    return cachedClassId<kRPGGameInfoClass>();
}
template <>
ClassId classIdOf<RPGSaveDataInfo>() {
    return cachedClassId<kRPGSaveDataInfoClass>();
}
template <>
ClassId classIdOf<MagicManager>() {
    return cachedClassId<kMagicManagerClass>();
}
template <>
ClassId classIdOf<DBManager>() {
    return cachedClassId<kDBManagerClass>();
}

void forgetCharacterRecords(RPGCharacterInfoManager& manager) {
    // The party record is a single object outside the groups, so it is handled before the two maps
    // are walked.
    forgetEngineObject(manager.party_.get());
    const auto forgetGroups = [](IntSharedMap<RPGCharacterInfoGroup>& groups) {
        groups.forEach([](int32_t, const std::shared_ptr<RPGCharacterInfoGroup>& group) {
            // A group entry can be null, so it is tested before its records are walked.
            if (group) {
                group->infos_.forEach([](int32_t, const std::shared_ptr<RPGCharacterInfo>& info) {
                    forgetEngineObject(info.get());
                });
            }
        });
    };
    // Both maps hold records that a script may have been given, by getCharacterInfo and
    // getCharacterLevelInfo. The walk reads the manager's own maps, so this has to run while the
    // manager and its records are still alive.
    forgetGroups(manager.groups_);
    forgetGroups(manager.levelGroups_);
}

namespace {

// Gives the script the record itself by address and not a copy, so what a script changes is the
// manager's own data. The record stays owned by the manager's groups, which is why its box must be
// dropped before the manager goes.
ScriptResult characterReference(RPGCharacterInfo* info) {
    return ScriptResult::plain(info, classIdOf<RPGCharacterInfo>());
}

// ---- CharacterInfoManager ------------------------------------------------------------------

using M = RPGCharacterInfoManager;

// A script-constructed manager takes the boxes of its records with it.
void destroyCharacterManager(void* p) {
    auto* manager = static_cast<M*>(p);
    // Order matters: the boxes are dropped first, since after the delete there would be no maps
    // left to find the records by, and boxes would be left pointing at freed memory.
    forgetCharacterRecords(*manager);
    delete manager;
}

// The lookups that return a record need a wrapper because a script result must carry the class id
// with the pointer; functions that return plain numbers are bound directly in the table below.
ScriptResult getCharacterInfo(M& m, int32_t group, int32_t id) {
    return characterReference(m.getCharacterInfo(group, id));
}
ScriptResult getCharacterLevelInfo(M& m, int32_t c, int32_t level) {
    return characterReference(m.getCharacterLevelInfo(c, level));
}
ScriptResult getPartyCommonInfo(M& m) {
    // The manager returns a reference here, so its address is taken. The party record thus reaches
    // the script as the manager's own object, like a character record.
    return ScriptResult::plain(&m.getPartyCommonInfo(), classIdOf<RPGPartyCommonInfo>());
}
ScriptResult getCharacterInfoInDirect(M& m, int32_t group, int32_t n) {
    return characterReference(m.getCharacterInfoInDirect(group, n));
}
// Wrapped so that the script gets no result, whatever the member itself returns.
void checkOneCharacterLevel(M& m, int32_t c) { m.checkOneCharacterLevel(c); }
// The two rate getters convert to float for the script. Precision beyond a float is lost on the
// way, so a rate read and set back may differ in its last digits.
float getAddExpRate(M& m) { return static_cast<float>(m.getAddExpRate()); }
float getAddMoneyRate(M& m) { return static_cast<float>(m.getAddMoneyRate()); }

// The text is the name scripts call. `member` binds a member function as it stands, `method` a
// free function that takes the object first. Names and functions need not match: calcNextExp and
// correctNextExp run the same member, and the _Fig names lead to members spelled without the
// underscore.
std::span<const Method> characterManagerMethods() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    // The other lists here work the same way; a non-static array would leave the span dangling.
    static const Method methods[] = {
        method<M>("getCharacterInfo", getCharacterInfo),
        method<M>("getCharacterLevelInfo", getCharacterLevelInfo),
        method<M>("getPartyCommonInfo", getPartyCommonInfo),
        member<&M::getAvailableID>("getAvailableID"),
        member<&M::getCharacterInfoNum>("getCharacterInfoNum"),
        method<M>("getCharacterInfoInDirect", getCharacterInfoInDirect),
        member<&M::getCharacterIDInDirect>("getCharacterIDInDirect"),
        member<&M::setSelectedPartyChara>("setSelectedPartyChara"),
        member<&M::getSelectedPartyChara>("getSelectedPartyChara"),
        member<&M::setLevelExp>("setLevelExp"),
        member<&M::syncCharacterLevelInfo>("syncCharacterLevelInfo"),
        method<M>("checkOneCharacterLevel", checkOneCharacterLevel),
        member<&M::forceOneCharacterLevel>("forceOneCharacterLevel"),
        member<&M::addExp>("addExp"),
        member<&M::setExp>("setExp"),
        member<&M::calcNextExp>("calcNextExp"),
        member<&M::calcNextExp>("correctNextExp"),
        member<&M::getNextExp>("getNextExp"),
        member<&M::getNextExpFig>("getNextExp_Fig"),
        member<&M::getNextExpNumFig>("getNextExp_NumFig"),
        member<&M::getToNextRate>("getToNextRate"),
        member<&M::getHPRate>("getHPRate"),
        member<&M::getAverageLevel>("getAverageLevel"),
        method<M>("getAddExpRate", getAddExpRate),
        member<&M::setAddExpRate>("setAddExpRate"),
        method<M>("getAddMoneyRate", getAddMoneyRate),
        member<&M::setAddMoneyRate>("setAddMoneyRate"),
        member<&M::setKeepCrystal>("setKeepCrystal"),
        member<&M::getKeepCrystal>("getKeepCrystal"),
        member<&M::isCharacterAvailable>("isCharacterAvailable"),
        member<&M::isCharacterAlive>("isCharacterAlive"),
        member<&M::getLivingCharaID>("getLivingCharaID"),
    };
    return methods;
}

// ---- PartyCommonInfo ---------------------------------------------------------------------

using P = RPGPartyCommonInfo;

// Cast to a 32-bit integer for the script. The two money digit functions are bound straight to
// members of the class and do not pass through this cast.
int32_t getMoney(P& p) { return static_cast<int32_t>(p.getMoney()); }
// The party's plain ints and their digit functions.
template <int32_t P::*Field>
int32_t partyFigure(P& p) {
    // The field is a template argument, so one body serves level, experience and wmagic, and each
    // instantiation is a plain function that the table can hold. The field is read directly, not
    // through its getter.
    return getFigure(p.*Field);
}
template <int32_t P::*Field>
int32_t partyDigit(P& p, int32_t n) {
    // The digit position comes first and the value second in getNumFig, while the script gives
    // only the position.
    return getNumFig(n, p.*Field);
}

// Money is bound to digit members of its own; level, experience and wmagic use the field templates
// above. A new plain int32_t field can get its two digit entries from those templates without new
// members in the class.
std::span<const Method> partyMethods() {
    static const Method methods[] = {
        member<&P::init>("init"),
        method<P>("getMoney", getMoney),
        member<&P::getMoneyFig>("getMoney_Fig"),
        member<&P::getMoneyNumFig>("getMoney_NumFig"),
        member<&P::setMoney>("setMoney"),
        member<&P::mulMoney>("mulMoney"),
        member<&P::addMoney>("addMoney"),
        member<&P::subMoney>("subMoney"),
        member<&P::getLevel>("getLevel"),
        member<&P::setLevel>("setLevel"),
        method<P>("getLevel_Fig", partyFigure<&P::level_>),
        method<P>("getLevel_NumFig", partyDigit<&P::level_>),
        member<&P::getExp>("getExp"),
        member<&P::setExp>("setExp"),
        method<P>("getExp_Fig", partyFigure<&P::exp_>),
        method<P>("getExp_NumFig", partyDigit<&P::exp_>),
        member<&P::addExp>("addExp"),
        member<&P::getWMagic>("getWMagic"),
        method<P>("getWMagic_Fig", partyFigure<&P::wmagic_>),
        method<P>("getWMagic_NumFig", partyDigit<&P::wmagic_>),
        member<&P::setWMagic>("setWMagic"),
        member<&P::addWMagic>("addWMagic"),
        member<&P::setActionSlot>("setActionSlot"),
        member<&P::getActionSlot>("getActionSlot"),
        member<&P::resetMagicAvailable>("resetMagicAvailable"),
        member<&P::setMagicAvailable>("setMagicAvailable"),
        member<&P::getMagicAvailable>("getMagicAvailable"),
        member<&P::setFukuroAvailable>("setFukuroAvailable"),
        member<&P::getFukuroAvailable>("getFukuroAvailable"),
        member<&P::setAccessory>("setAccessory"),
        member<&P::getAccessory>("getAccessory"),
        member<&P::resetAccessoryAvailable>("resetAccessoryAvailable"),
        member<&P::setAccessoryAvailable>("setAccessoryAvailable"),
        member<&P::getAccessoryAvailable>("getAccessoryAvailable"),
        member<&P::getLove>("getLove"),
        member<&P::getLoveBase>("getLoveBase"),
        member<&P::setLoveBase>("setLoveBase"),
        member<&P::addLoveBase>("addLoveBase"),
        member<&P::getLoveAcs>("getLoveAcs"),
        member<&P::setLoveAcs>("setLoveAcs"),
        member<&P::addLoveAcs>("addLoveAcs"),
        member<&P::getLoverID>("getLoverID"),
        member<&P::calcAvailableLover>("calcAvailableLover"),
        member<&P::resetTmpLove>("resetTmpLove"),
        member<&P::setTmpLove>("setTmpLove"),
        member<&P::addTmpLove>("addTmpLove"),
        member<&P::getTmpLoverID>("getTmpLoverID"),
        member<&P::calcTmpLover>("calcTmpLover"),
    };
    return methods;
}

// ---- RPGGameInfo -------------------------------------------------------------------------

using G = RPGGameInfo;

// The script's setChapterFlag runs setChapterFlagLogged, not a member of its own name; the other
// entries lead to members named alike. Keep that in mind when searching for callers.
std::span<const Method> gameInfoMethods() {
    static const Method methods[] = {
        member<&G::setChapter>("setChapter"),
        member<&G::getChapter>("getChapter"),
        member<&G::resetAllFlag>("resetAllFlag"),
        member<&G::setChapterFlagLogged>("setChapterFlag"),
        member<&G::addChapterFlag>("addChapterFlag"),
        member<&G::getChapterFlag>("getChapterFlag"),
        member<&G::setLocation>("setLocation"),
        member<&G::getLocation>("getLocation"),
    };
    return methods;
}

// ---- RPGSaveDataInfo ---------------------------------------------------------------------

using S = RPGSaveDataInfo;

// The entries are getters only, so a script can read a save's summary through them but has no
// method here to alter it.
std::span<const Method> saveDataInfoMethods() {
    static const Method methods[] = {
        member<&S::getSaveDateYYYY>("getSaveDateYYYY"),
        member<&S::getSaveDateMM>("getSaveDateMM"),
        member<&S::getSaveDateDD>("getSaveDateDD"),
        member<&S::getSaveTimeHH>("getSaveTimeHH"),
        member<&S::getSaveTimeMM>("getSaveTimeMM"),
        member<&S::getPlaytimeHH>("getPlaytimeHH"),
        member<&S::getPlaytimeMM>("getPlaytimeMM"),
        member<&S::getPlaytimeSS>("getPlaytimeSS"),
        member<&S::getLocation>("getLocation"),
        member<&S::getLevel>("getLevel"),
        member<&S::getDifficulty>("getDifficulty"),
        member<&S::getExp>("getExp"),
        member<&S::getCrystal>("getCrystal"),
        member<&S::getLevelFig>("getLevelFig"),
        member<&S::getExpFig>("getExpFig"),
        member<&S::getCrystalFig>("getCrystalFig"),
        member<&S::getEnabled>("getEnabled"),
        member<&S::getChapter>("getChapter"),
        member<&S::getChapterFlag>("getChapterFlag"),
    };
    return methods;
}

// ---- MagicManager ------------------------------------------------------------------------

using Mg = MagicManager;

// A constructed magic manager: the engine's constructor wants the
// characters its passes change, so it gets characters of its own (the
// passes never run on it).
struct OwnCharacters {
    // Held in a base class and not as a member, because bases are constructed before members: a
    // member would not exist yet when MagicManager's constructor is given a reference to it.
    RPGCharacterInfoManager characters;
};
// The order of the bases counts. They are constructed from left to right, so the characters are
// ready before MagicManager receives them, and destroyed in reverse, so they outlive it. Swapping
// the two would hand over an object not yet constructed.
class ConstructedMagicManager : private OwnCharacters, public MagicManager {
public:
    // `characters` is the one inherited from OwnCharacters, already complete at this point.
    ConstructedMagicManager() : MagicManager(characters) {}
};

// The cast to MagicManager* before the pointer becomes void* is needed: MagicManager is the second
// base, so its part need not start where the whole object starts. Code that takes the void* back
// as a MagicManager* would otherwise read at the wrong address.
void* createMagicManager() { return static_cast<MagicManager*>(new ConstructedMagicManager()); }
// Undoes the casts of createMagicManager in reverse order, from void* to the base and then to the
// full class. Deleting as the full class also destroys the characters it owns. An object made in
// another way must not be passed in.
void destroyMagicManager(void* p) { delete static_cast<ConstructedMagicManager*>(static_cast<MagicManager*>(p)); }

// A marker for the templates below and not a mode for createMagic: createTimed swaps it for the
// result of modeForFrames before the call.
constexpr int32_t kModeByFrames = -1;
constexpr MagicSide kParty = MagicSide::Party;
constexpr MagicSide kEnemy = MagicSide::Enemy;

// The creators: (target, value, frames), the HP and MP changes (target,
// value; applied once on the next step) and the locks (target, frames).
template <MagicSide Side, int32_t Op, int32_t Mode, int32_t Id>
void createTimed(Mg& m, int32_t target, float value, int32_t frames) {
    // Either the mode is fixed by the table entry or it follows from the frame count at run time.
    // createMagicPartyStrMul with 300 frames uses kMagicTimed; createMagicPartyExpMul with 300
    // frames uses whatever modeForFrames(300) gives.
    const int32_t mode = Mode == kModeByFrames ? MagicManager::modeForFrames(frames) : Mode;
    // The script's order is target, value, frames, while createMagic takes target, frames, value.
    // The value widens from float to double without loss.
    m.createMagic(Side, Op, mode, Id, target, frames, static_cast<double>(value));
}
template <int32_t Op, int32_t Id>
void createOnce(Mg& m, int32_t target, float value) {
    // Side, mode and a length of 1 frame are fixed, so the script gives just the target and the
    // value. Enemies have no such entry, since the side is not a template argument here.
    m.createMagic(kParty, Op, kMagicOneStep, Id, target, 1, static_cast<double>(value));
}
template <int32_t Id>
void createLock(Mg& m, int32_t target, int32_t frames) {
    // A lock has no strength, only a duration, so the value is 0. The mode is timed whatever the
    // frame count is, with no call to modeForFrames.
    m.createMagic(kParty, kMagicOpSpecial, kMagicTimed, Id, target, frames, 0.0);
}

// Clears through resetAll, the same call the party reset in the script functions makes on the
// engine's own manager.
void reset(Mg& m) { m.resetAll(); }

// The side is a template argument, so the party and enemy queries share one body and the script
// passes only target and effect id.
template <MagicSide Side>
int32_t effectEnabled(Mg& m, int32_t target, int32_t id) {
    return m.getMagicEffectEnabled(Side, target, id);
}
template <MagicSide Side>
int32_t effectOp(Mg& m, int32_t target, int32_t id) {
    return m.getMagicEffectOp(Side, target, id);
}
// Converted to float for the script, the reverse of the widening done when a spell is created, so
// a value that came in as a float fits again.
template <MagicSide Side>
float effectNum(Mg& m, int32_t target, int32_t id) {
    return static_cast<float>(m.getMagicEffectNum(Side, target, id));
}

std::span<const Method> magicMethods() {
    using E = MagicManager::EffectId;
    // Short names for the template arguments, to keep one entry on one line. They must be
    // constexpr, because they are used as template arguments.
    constexpr int32_t add = kMagicOpAdd, mul = kMagicOpMul, sub = kMagicOpSub, rev = kMagicOpRevMul,
                      special = kMagicOpSpecial, timed = kMagicTimed, byFrames = kModeByFrames;
    // An entry is read as side, operation, mode, effect. StrMul and StrRevMul differ in operation
    // alone; the money, experience, heal, keep and guard entries take byFrames and let the frame
    // count pick the mode. DoT is special like the locks but goes through createTimed, as it needs
    // a value. Shield, forcefield and the cancels are bound to members directly.
    static const Method methods[] = {
        method<Mg>("reset", reset),
        member<&Mg::setCalcOn>("setCalcOn"),
        member<&Mg::getCalcOn>("getCalcOn"),
        method<Mg>("createMagicPartyStrMul", createTimed<kParty, mul, timed, E::kStr>),
        method<Mg>("createMagicPartyDefMul", createTimed<kParty, mul, timed, E::kDef>),
        method<Mg>("createMagicPartyAglMul", createTimed<kParty, mul, timed, E::kAgl>),
        method<Mg>("createMagicPartyStrAdd", createTimed<kParty, add, timed, E::kStr>),
        method<Mg>("createMagicPartyDefAdd", createTimed<kParty, add, timed, E::kDef>),
        method<Mg>("createMagicPartyAglAdd", createTimed<kParty, add, timed, E::kAgl>),
        method<Mg>("createMagicPartyHPAdd", createOnce<add, E::kHP>),
        method<Mg>("createMagicPartyMPAdd", createOnce<add, E::kMP>),
        method<Mg>("createMagicPartyStrRevMul", createTimed<kParty, rev, timed, E::kStr>),
        method<Mg>("createMagicPartyDefRevMul", createTimed<kParty, rev, timed, E::kDef>),
        method<Mg>("createMagicPartyAglRevMul", createTimed<kParty, rev, timed, E::kAgl>),
        method<Mg>("createMagicPartyStrSub", createTimed<kParty, sub, timed, E::kStr>),
        method<Mg>("createMagicPartyDefSub", createTimed<kParty, sub, timed, E::kDef>),
        method<Mg>("createMagicPartyAglSub", createTimed<kParty, sub, timed, E::kAgl>),
        method<Mg>("createMagicPartyHPSub", createOnce<sub, E::kHP>),
        method<Mg>("createMagicPartyMPSub", createOnce<sub, E::kMP>),
        method<Mg>("createMagicPartyNoMove", createLock<E::kNoMove>),
        method<Mg>("createMagicPartyDoT", createTimed<kParty, special, timed, E::kDoT>),
        method<Mg>("createMagicPartyNoAttack", createLock<E::kNoAttack>),
        member<&Mg::createMagicPartyShield>("createMagicPartyShield"),
        member<&Mg::createMagicPartyForcefield>("createMagicPartyForcefield"),
        method<Mg>("createMagicPartyCrystalMul", createTimed<kParty, mul, byFrames, E::kMoneyRate>),
        method<Mg>("createMagicPartyExpMul", createTimed<kParty, mul, byFrames, E::kExpRate>),
        member<&Mg::cancelMagicPartyStrDown>("cancelMagicPartyStrDown"),
        member<&Mg::cancelMagicPartyDefDown>("cancelMagicPartyDefDown"),
        member<&Mg::cancelMagicPartyAglDown>("cancelMagicPartyAglDown"),
        member<&Mg::cancelMagicPartySpeedDown>("cancelMagicPartySpeedDown"),
        member<&Mg::cancelMagicPartyStun>("cancelMagicPartyStun"),
        member<&Mg::cancelMagicPartyNoMove>("cancelMagicPartyNoMove"),
        member<&Mg::cancelMagicPartyDoT>("cancelMagicPartyDoT"),
        member<&Mg::cancelMagicPartyNoAttack>("cancelMagicPartyNoAttack"),
        method<Mg>("createMagicPartyHPHeal", createTimed<kParty, add, byFrames, E::kHPHeal>),
        method<Mg>("createMagicPartyMPHeal", createTimed<kParty, add, byFrames, E::kMPHeal>),
        method<Mg>("createMagicPartyKeepCrystal", createTimed<kParty, special, byFrames, E::kKeepCrystal>),
        method<Mg>("createMagicPartyGuard", createTimed<kParty, special, byFrames, E::kGuard>),
        method<Mg>("createMagicPartyKeep", createTimed<kParty, special, byFrames, E::kKeep>),
        method<Mg>("createMagicEnemyStrRevMul", createTimed<kEnemy, rev, timed, E::kStr>),
        method<Mg>("createMagicEnemyDefRevMul", createTimed<kEnemy, rev, timed, E::kDef>),
        method<Mg>("createMagicEnemyStrSub", createTimed<kEnemy, sub, timed, E::kStr>),
        method<Mg>("createMagicEnemyDefSub", createTimed<kEnemy, sub, timed, E::kDef>),
        method<Mg>("createMagicEnemySpeedRevMul", createTimed<kEnemy, rev, timed, E::kSpeed>),
        method<Mg>("getPartyMagicEffectEnabled", effectEnabled<kParty>),
        method<Mg>("getPartyMagicEffectOp", effectOp<kParty>),
        method<Mg>("getPartyMagicEffectNum", effectNum<kParty>),
        member<&Mg::getPartyMagicEffectTerm>("getPartyMagicEffectTerm"),
        method<Mg>("getEnemyMagicEffectEnabled", effectEnabled<kEnemy>),
        method<Mg>("getEnemyMagicEffectOp", effectOp<kEnemy>),
        method<Mg>("getEnemyMagicEffectNum", effectNum<kEnemy>),
    };
    return methods;
}

// ---- DBManager ---------------------------------------------------------------------------

// True once every statement ran; false for a failing statement and on a
// manager without a database (a constructed one), which runs nothing. A
// statement stopped by a limit stops the script too, as a runaway loop is
// stopped, with the script's file and line.
ScriptResult execSQL(DBManager& db, ScriptValue sql) {
    // The statement runs first; the stop text is looked at only when it did not succeed. A failure
    // with an empty text is an ordinary one and comes back to the script as false.
    const bool ran = db.Xtal_execSQL(sql.text());
    if (!ran && !db.limitStop().empty()) {
        // Thrown and not returned, so the script cannot carry on by ignoring the result. The text
        // from limitStop() is added to say which limit was met.
        throw platform::script::LimitStop("its SQL statement was stopped: " + db.limitStop());
    }
    return ScriptResult::boolean(ran);
}

// execSQL is bound in place of the member it calls, so the limit check cannot be skipped by a
// script.
std::span<const Method> dbManagerMethods() {
    static const Method methods[] = {
        method<DBManager>("Xtal_execSQL", execSQL),
    };
    return methods;
}

// ---- Filing ------------------------------------------------------------------------------

template <const char* Name, void* (*Create)(), void (*Destroy)(void*)>
void preBindWith() {
    // The two functions are template arguments so that each instantiation takes no parameters and
    // fits the filing table as a plain function pointer. It serves classes whose making or
    // deleting needs more than a bare new and delete.
    defineClass(Name, nullptr, Create, Destroy);
}

// Pairs a class name with the function that gives its method list. A function and not the list
// itself, so a list is built when first asked for.
struct ClassMethods {
    const char* name;
    std::span<const Method> (*list)();
};

// Lookup table for rpgClassMethods. The same list functions appear in the filings below, so a
// class that gains or changes its list function must be edited in both places, or binding and
// lookup will disagree.
constexpr ClassMethods kClassMethods[] = {
    {kRPGCharacterInfoManagerClass, characterManagerMethods},
    {kRPGPartyCommonInfoClass, partyMethods},
    {kRPGCharacterInfoClass, characterInfoMethods},
    {kRPGGameInfoClass, gameInfoMethods},
    {kRPGSaveDataInfoClass, saveDataInfoMethods},
    {kMagicManagerClass, magicMethods},
    {kDBManagerClass, dbManagerMethods},
};

}  // namespace

// A row holds the class name, the step that defines the class with its constructor, and the step
// that binds its methods. The magic manager and the character manager use preBindWith, for the
// casts and the dropping of boxes that their destroy functions do. kDBResultClass has null as its
// last step, so whoever runs the rows must test for that.
std::span<const ClassFiling> rpgClassFilings() {
    static const ClassFiling filings[] = {
        {kDBManagerClass, preBind<DBManager, kDBManagerClass>, bind<kDBManagerClass, dbManagerMethods>},
        {kMagicManagerClass, preBindWith<kMagicManagerClass, createMagicManager, destroyMagicManager>,
         bind<kMagicManagerClass, magicMethods>},
        {kDBResultClass, preBind<DBResult, kDBResultClass>, nullptr},
        {kRPGCharacterInfoManagerClass,
         preBindWith<kRPGCharacterInfoManagerClass, createObject<M>, destroyCharacterManager>,
         bind<kRPGCharacterInfoManagerClass, characterManagerMethods>},
        {kRPGPartyCommonInfoClass, preBind<P, kRPGPartyCommonInfoClass>, bind<kRPGPartyCommonInfoClass, partyMethods>},
        {kRPGCharacterInfoClass, preBind<RPGCharacterInfo, kRPGCharacterInfoClass>,
         bind<kRPGCharacterInfoClass, characterInfoMethods>},
        {kRPGGameInfoClass, preBind<G, kRPGGameInfoClass>, bind<kRPGGameInfoClass, gameInfoMethods>},
        {kRPGSaveDataInfoClass, preBind<S, kRPGSaveDataInfoClass>, bind<kRPGSaveDataInfoClass, saveDataInfoMethods>},
    };
    return filings;
}

// Finds the list by the name the class was filed under. An empty span means that the name has no
// row in kClassMethods, as with kDBResultClass, and is not an error.
std::span<const Method> rpgClassMethods(const char* filedName) {
    for (const ClassMethods& c : kClassMethods) {
        // Compares the characters and not the pointers, so a name from another buffer matches too.
        // The match is exact, including case, and filedName must not be null, since strcmp reads
        // through it.
        if (std::strcmp(c.name, filedName) == 0) {
            return c.list();
        }
    }
    return {};
}

}  // namespace script
