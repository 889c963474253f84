// "CharacterInfo": one character's stats as scripts see them. The method
// list is generated from one description per stat (its fields and its
// current value) and the digit families that the menus draw numbers with:
//   _Fig            getFigure(value), the number of decimal digits
//   _NumFig(n)      getNumFig(n, value), digit n (0 = units)
//   _Fig_Diff(d)    getFigure(value + d)
//   _NumFig_Diff(n, d)  getNumFig(n, value + d)
// A double (speed) is truncated toward zero before a digit function, after
// d is added.

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "Src/progress/rpg_state.h"
#include "Src/runtime/game_variable_tables.h"
#include "Src/script/script_rpg_classes.h"

namespace script {

namespace {

using C = RPGCharacterInfo;

// Sums the way the record's own arithmetic does: ints wrap as 32 bits.
template <typename T>
T plus(T v, T d) {
    if constexpr (std::is_same_v<T, int32_t>) {
        return rpg_int::add(v, d);
    } else {
        return v + d;
    }
}

int32_t digitValue(int32_t v) { return v; }
int32_t digitValue(double v) { return truncToInt32(v); }

// Value sources: a field, a member function, a field read as 0 when negative.
template <auto Field>
auto field(C& c) {
    return c.*Field;
}
template <auto Member>
auto derived(C& c) {
    return (c.*Member)();
}
template <auto Field>
int32_t notNegative(C& c) {
    return std::max(c.*Field, 0);
}

// The digit families over a value source.
template <auto Read>
int32_t fig(C& c) {
    return getFigure(digitValue(Read(c)));
}
template <auto Read>
int32_t numFig(C& c, int32_t n) {
    return getNumFig(n, digitValue(Read(c)));
}
template <auto Read>
int32_t figDiff(C& c, int32_t d) {
    const auto v = Read(c);
    return getFigure(digitValue(plus(v, static_cast<decltype(v)>(d))));
}
template <auto Read>
int32_t numFigDiff(C& c, int32_t n, int32_t d) {
    const auto v = Read(c);
    return getNumFig(n, digitValue(plus(v, static_cast<decltype(v)>(d))));
}

// Reads and writes of one field; the current HP and MP are not adjusted.
template <auto Field>
struct FieldOf;
template <typename T, T C::*Field>
struct FieldOf<Field> {
    static T get(C& c) { return c.*Field; }
    static void set(C& c, T v) { c.*Field = v; }
    static void add(C& c, T d) { c.*Field = plus(c.*Field, d); }
    static void sub(C& c, T d) { c.*Field = rpg_int::sub(c.*Field, d); }
    static void mul(C& c, T f) { c.*Field = rpg_int::mul(c.*Field, f); }
};

// ---- The stats ---------------------------------------------------------------------------

constexpr char kHP[] = "HP";
constexpr char kMP[] = "MP";

// HP and MP: current value, its parts, the maximum and the current-value
// changes (each lowered to the maximum); HP alone has the digit pair that
// reads a negative value as 0.
template <const char* Name, auto Current, auto Base, auto Acs, auto Buff, auto Maximum, auto Set, auto Mul,
          auto Add, auto Sub, bool ZeroDigits>
struct Pool {
    static constexpr const char* name = Name;
    static constexpr auto current = Current;
    static constexpr auto base = Base;
    static constexpr auto acs = Acs;
    static constexpr auto buff = Buff;
    static constexpr auto maximum = Maximum;
    static constexpr auto set = Set;
    static constexpr auto mul = Mul;
    static constexpr auto add = Add;
    static constexpr auto sub = Sub;
    static constexpr bool zeroDigits = ZeroDigits;
};
using HP = Pool<kHP, &C::hp_, &C::hpBase_, &C::hpAcs_, &C::hpBuff_, &C::maxHP, &C::setHP, &C::mulHP, &C::addHP,
                &C::subHP, true>;
using MP = Pool<kMP, &C::mp_, &C::mpBase_, &C::mpAcs_, &C::mpBuff_, &C::maxMP, &C::setMP, &C::mulMP, &C::addMP,
                &C::subMP, false>;

// The other stats: base, accessory, buff and temporary buff parts and the
// current value (luck has none).
constexpr char kStr[] = "Str";
constexpr char kDef[] = "Def";
constexpr char kSpeed[] = "Speed";
constexpr char kAgl[] = "Agl";
constexpr char kLucky[] = "Lucky";

template <const char* Name, auto Base, auto Acs, auto Buff, auto Tmp, auto Current>
struct Stat {
    static constexpr const char* name = Name;
    static constexpr auto base = Base;
    static constexpr auto acs = Acs;
    static constexpr auto buff = Buff;
    static constexpr auto tmp = Tmp;
    static constexpr auto current = Current;
};
using Str = Stat<kStr, &C::strBase_, &C::strAcs_, &C::strBuff_, &C::strTmpBuff_, &C::strCurr>;
using Def = Stat<kDef, &C::defBase_, &C::defAcs_, &C::defBuff_, &C::defTmpBuff_, &C::defCurr>;
using Speed = Stat<kSpeed, &C::speedBase_, &C::speedAcs_, &C::speedBuff_, &C::speedTmpBuff_, &C::speedCurr>;
using Agl = Stat<kAgl, &C::aglBase_, &C::aglAcs_, &C::aglBuff_, &C::aglTmpBuff_, &C::aglCurr>;
using Lucky = Stat<kLucky, &C::lucky_, &C::luckyAcs_, &C::luckyBuff_, &C::luckyTmpBuff_, nullptr>;

// ---- The list ------------------------------------------------------------------------------

class ListBuilder {
public:
    template <typename Sig>
    void add(const std::string& name, Sig* function) {
        methods_.push_back(method<C>(name, function));
    }
    // The four digit families of a value source, under prefix + suffix.
    template <auto Read>
    void digits(const std::string& prefix, bool diff) {
        add(prefix + "_Fig", fig<Read>);
        add(prefix + "_NumFig", numFig<Read>);
        if (diff) {
            add(prefix + "_Fig_Diff", figDiff<Read>);
            add(prefix + "_NumFig_Diff", numFigDiff<Read>);
        }
    }

    template <typename Pool>
    void pool() {
        const std::string n = Pool::name;
        add("get" + n, FieldOf<Pool::current>::get);
        add("get" + n + "_Fig", fig<field<Pool::current>>);
        add("get" + n + "_NumFig", numFig<field<Pool::current>>);
        add("get" + n + "_Fig_Diff", figDiff<field<Pool::base>>);
        add("get" + n + "_NumFig_Diff", numFigDiff<field<Pool::base>>);
        if constexpr (Pool::zeroDigits) {
            add("get" + n + "_Fig_Zero", fig<notNegative<Pool::current>>);
            add("get" + n + "_NumFig_Zero", numFig<notNegative<Pool::current>>);
        }
        add("set" + n, MemberCall<Pool::set>::call);
        add("mul" + n, MemberCall<Pool::mul>::call);
        add("add" + n, MemberCall<Pool::add>::call);
        add("sub" + n, MemberCall<Pool::sub>::call);
        add("set" + n + "_Acs", FieldOf<Pool::acs>::set);
        add("add" + n + "_Acs", FieldOf<Pool::acs>::add);
        add("get" + n + "_Acs", FieldOf<Pool::acs>::get);
        digits<field<Pool::acs>>("get" + n + "_Acs", false);
        add("set" + n + "_Buff", FieldOf<Pool::buff>::set);
        add("getMaxBase" + n, FieldOf<Pool::base>::get);
        digits<field<Pool::base>>("getMaxBase" + n, false);
        add("setMaxBase" + n, FieldOf<Pool::base>::set);
        add("mulMaxBase" + n, FieldOf<Pool::base>::mul);
        add("addMaxBase" + n, FieldOf<Pool::base>::add);
        add("subMaxBase" + n, FieldOf<Pool::base>::sub);
        add("getMaxCurr" + n, derived<Pool::maximum>);
        digits<derived<Pool::maximum>>("getMaxCurr" + n, false);
    }

    // Runs f.operator()<S>() for each stat, in order.
    template <typename... S, typename F>
    static void each(F&& f) {
        (f.template operator()<S>(), ...);
    }

    void stats() {
        const auto name = [](const char* prefix, const char* stat, const char* suffix) {
            return std::string(prefix) + stat + suffix;
        };
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("get", S::name, "Base"), FieldOf<S::base>::get); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("set", S::name, "Base"), FieldOf<S::base>::set); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("add", S::name, "Base"), FieldOf<S::base>::add); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("get", S::name, "Curr"), derived<S::current>); });
        each<Str, Def, Speed, Agl, Lucky>([&]<typename S>() { add(name("set", S::name, "Acs"), FieldOf<S::acs>::set); });
        each<Str, Def, Speed, Agl, Lucky>([&]<typename S>() { add(name("add", S::name, "Acs"), FieldOf<S::acs>::add); });
        each<Str, Def, Speed, Agl, Lucky>([&]<typename S>() { add(name("set", S::name, "Buff"), FieldOf<S::buff>::set); });
        each<Str, Def, Speed, Agl, Lucky>(
            [&]<typename S>() { add(name("set", S::name, "TmpBuff"), FieldOf<S::tmp>::set); });
        each<Str, Def, Speed, Agl, Lucky>(
            [&]<typename S>() { add(name("get", S::name, "TmpBuff"), FieldOf<S::tmp>::get); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("get", S::name, "Base_Fig"), fig<field<S::base>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Base_NumFig"), numFig<field<S::base>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Base_Fig_Diff"), figDiff<field<S::base>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Base_NumFig_Diff"), numFigDiff<field<S::base>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Curr_Fig"), fig<derived<S::current>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Curr_NumFig"), numFig<derived<S::current>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Curr_Fig_Diff"), figDiff<derived<S::current>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Curr_NumFig_Diff"), numFigDiff<derived<S::current>>); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("get", S::name, "Acs"), FieldOf<S::acs>::get); });
        each<Str, Def, Speed, Agl>([&]<typename S>() { add(name("get", S::name, "Acs_Fig"), fig<field<S::acs>>); });
        each<Str, Def, Speed, Agl>(
            [&]<typename S>() { add(name("get", S::name, "Acs_NumFig"), numFig<field<S::acs>>); });
    }

    // Experience, level, luck and the remaining fields.
    void rest() {
        add("getExp", FieldOf<&C::exp_>::get);
        add("setExp", FieldOf<&C::exp_>::set);
        digits<field<&C::exp_>>("getExp", false);
        add("setLevel", FieldOf<&C::level_>::set);
        add("getLevel", FieldOf<&C::level_>::get);
        digits<field<&C::level_>>("getLevel", false);
        add("getLucky", FieldOf<&C::lucky_>::get);
        add("setLucky", FieldOf<&C::lucky_>::set);
        digits<field<&C::lucky_>>("getLucky", true);
        pair<&C::available_>("Available");
        pair<&C::autoSightRange_>("AutoSightRange");
        pair<&C::autoWait_>("AutoWait");
        pair<&C::semiAutoOn_>("SemiAutoOn");
        pair<&C::noMove_>("NoMove");
        // The attack lock is the move lock: one flag that both magic
        // effects 15 and 18 raise.
        pair<&C::noMove_>("NoAttack");
        add("getGuardTerm", FieldOf<&C::guardTerm_>::get);
        add("getKeepRate", FieldOf<&C::keepRate_>::get);
    }

    std::vector<Method> take() { return std::move(methods_); }

private:
    template <auto Field>
    void pair(const std::string& name) {
        add("set" + name, FieldOf<Field>::set);
        add("get" + name, FieldOf<Field>::get);
    }

    std::vector<Method> methods_;
};

}  // namespace

std::span<const Method> characterInfoMethods() {
    static const std::vector<Method> methods = [] {
        ListBuilder list;
        list.pool<HP>();
        list.pool<MP>();
        list.stats();
        list.rest();
        return list.take();
    }();
    return methods;
}

}  // namespace script
