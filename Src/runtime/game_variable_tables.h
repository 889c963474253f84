#pragma once
// The named values that documents, scripts and engine code share.
//
// Three hash tables keyed by interned name:
//   - game variables   NameId -> double  (dump name "map_double_var")
//   - integer flags    NameId -> int     ("ignorecollision" and kin)
//   - global variables NameId -> double  (dump name "map_global_var")
// Reading a name that is not in a table inserts it with 0, so a variable that
// was read once shows in the dump.
//
// Two ways in:
//   - by text (getVar("stagenum")): interns the name, then probes; for
//     scripts, documents at load time and cold code;
//   - by handle (getVarById(game_var::stageNum)): one hash probe, no string
//     work; for everything that runs per frame. slot() goes one step further
//     and hands out the value's address, which stays valid as long as the
//     tables live (entries are never erased; rehashing does not move them).
//
// Main thread only.

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <unordered_map>

#include "Src/core/name_id.h"

// Digit count of a 32-bit value: 1 when v / 10 is 0, else the smallest k >= 2
// with v / 10^k = 0 (truncating division). So the count of |v|; 0 gives 1 and
// values of 10^9 or more (or -10^9 or less) give 10.
int32_t countDigits(int32_t v);

// A double converted to int by truncation toward zero, the way the engine's
// target converts: NaN and values outside the int range give INT32_MIN
// (instead of undefined behaviour).
int32_t truncToInt32(double v);
int64_t truncToInt64(double v);

class GameVariableTables {
public:
    using DoubleTable = std::unordered_map<NameId, double>;
    using IntTable = std::unordered_map<NameId, int32_t>;

    // Game variables.
    double getVar(std::string_view name) { return vars_[NameId::intern(name)]; }
    double getVarById(NameId name) { return vars_[name]; }
    void setVar(std::string_view name, double value) { vars_[NameId::intern(name)] = value; }
    void setVarById(NameId name, double value) { vars_[name] = value; }
    void addVar(std::string_view name, double delta) { vars_[NameId::intern(name)] += delta; }
    void addVarById(NameId name, double delta) { vars_[name] += delta; }
    void incVar(std::string_view name) { addVar(name, 1.0); }
    // Digit count of the variable truncated to int.
    int32_t getVarFigure(std::string_view name) { return countDigits(truncToInt32(getVar(name))); }
    // The value's address, stable while the tables live; inserts 0 when absent.
    double* varSlot(NameId name) { return &vars_[name]; }

    // Integer flags.
    void setIntVar(std::string_view name, int32_t value) { ints_[NameId::intern(name)] = value; }
    void setIntVarById(NameId name, int32_t value) { ints_[name] = value; }
    int32_t getIntVar(std::string_view name) { return ints_[NameId::intern(name)]; }
    int32_t getIntVarById(NameId name) { return ints_[name]; }

    // Global variables.
    void setGlobalVar(std::string_view name, double value) {
        globals_[NameId::intern(name)] = value;
    }
    void setGlobalVarById(NameId name, double value) { globals_[name] = value; }
    double getGlobalVar(std::string_view name) { return globals_[NameId::intern(name)]; }
    double getGlobalVarById(NameId name) { return globals_[name]; }
    void addGlobalVarById(NameId name, double delta) { globals_[name] += delta; }
    double* globalSlot(NameId name) { return &globals_[name]; }

    // "*** map_double_var ***", one "name value" line per game variable, an
    // empty line, "*** map_global_var ***" and the global variables the same
    // way; values in the stream's default double format, in table order.
    void dumpVars(std::ostream& out) const;

    const DoubleTable& vars() const { return vars_; }
    const DoubleTable& globals() const { return globals_; }
    const IntTable& ints() const { return ints_; }

private:
    DoubleTable vars_;
    IntTable ints_;
    DoubleTable globals_;
};
