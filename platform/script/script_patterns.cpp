// The pattern functions of the scripts' string library (find, match, gmatch,
// gsub), with the pattern language and the results of the standard ones,
// but metered: the standard matcher backtracks inside one C call, where the
// count hook never runs, so a pattern such as ("a-"):rep(40) .. "b" against
// forty a's would hold the frame for ages. Ours charges its steps to the
// instruction budget of the engine call (one step, one instruction: a match
// attempt at a position, one character tried by a repetition, one candidate
// of a plain search), so a runaway match is stopped like a runaway loop, at
// the budget or at a stop request, with the script's file and line.
//
// string.rep, upper, lower, reverse and byte, table.sort, move, unpack and
// concat, whose loops also run inside one C call, are charged their work up
// front.
//
// Everything here may raise a Lua error (a malformed pattern, a stop): no
// frame keeps a C++ object with a destructor.

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/script/script_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace platform::script {

namespace {

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;
// Nesting of the matcher's recursion (one level per pattern item tried).
constexpr int kMaxMatchDepth = 200;
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
constexpr const char* kSpecials = "^$*+?.([%-";

struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    int depth;
    int level;
    unsigned steps;  // since the last charge to the budget
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// One step of work; every kInstructionStep steps cost one tick of the
// engine call's budget (and may end the script there).
inline void step(MatchState* ms, unsigned count = 1) {
    ms->steps += count;
    while (ms->steps >= static_cast<unsigned>(Runtime::kInstructionStep)) {
        ms->steps -= static_cast<unsigned>(Runtime::kInstructionStep);
        Runtime::chargeLibraryWork(ms->L);
    }
}

bool matchClass(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c) != 0; break;
        case 'c': res = std::iscntrl(c) != 0; break;
        case 'd': res = std::isdigit(c) != 0; break;
        case 'g': res = std::isgraph(c) != 0; break;
        case 'l': res = std::islower(c) != 0; break;
        case 'p': res = std::ispunct(c) != 0; break;
        case 's': res = std::isspace(c) != 0; break;
        case 'u': res = std::isupper(c) != 0; break;
        case 'w': res = std::isalnum(c) != 0; break;
        case 'x': res = std::isxdigit(c) != 0; break;
        case 'z': res = c == 0; break;  // kept by Lua 5.4 as a deprecated class
        default: return cl == c;
    }
    return std::isupper(cl) != 0 ? !res : res;
}

// p at '[', classEnd at its ']'.
bool matchBracketClass(int c, const char* p, const char* classEnd) {
    bool matches = true;
    if (*(p + 1) == '^') {
        matches = false;
        ++p;
    }
    while (++p < classEnd) {
        if (*p == kEscape) {
            ++p;
            if (matchClass(c, static_cast<unsigned char>(*p))) {
                return matches;
            }
        } else if (*(p + 1) == '-' && p + 2 < classEnd) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) {
                return matches;
            }
        } else if (static_cast<unsigned char>(*p) == c) {
            return matches;
        }
    }
    return !matches;
}

// The end of the single-character class at p.
const char* classEnd(MatchState* ms, const char* p) {
    const char c = *p++;
    if (c == kEscape) {
        if (p == ms->patEnd) {
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        }
        return p + 1;
    }
    if (c == '[') {
        if (*p == '^') {
            ++p;
        }
        do {  // the first character after '[' (or "[^") is always a member
            if (p == ms->patEnd) {
                luaL_error(ms->L, "malformed pattern (missing ']')");
            }
            const char member = *p++;
            if (member == kEscape && p < ms->patEnd) {
                ++p;
            }
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

bool singleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
    if (s >= ms->srcEnd) {
        return false;
    }
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.': return true;
        case kEscape: return matchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return matchBracketClass(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* match(MatchState* ms, const char* s, const char* p);

const char* matchBalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->patEnd - 1) {
        luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    }
    if (s >= ms->srcEnd || *s != *p) {
        return nullptr;
    }
    const char open = *p;
    const char close = *(p + 1);
    int depth = 1;
    while (++s < ms->srcEnd) {
        step(ms);
        if (*s == close) {
            if (--depth == 0) {
                return s + 1;
            }
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t count = 0;
    while (singleMatch(ms, s + count, p, ep)) {
        step(ms);
        ++count;
    }
    // Tries the longest repetition first, then shorter ones.
    while (count >= 0) {
        step(ms);
        if (const char* res = match(ms, s + count, ep + 1)) {
            return res;
        }
        --count;
    }
    return nullptr;
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        step(ms);
        if (const char* res = match(ms, s, ep + 1)) {
            return res;
        }
        if (!singleMatch(ms, s, p, ep)) {
            return nullptr;
        }
        ++s;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->level >= kMaxCaptures) {
        luaL_error(ms->L, "too many captures");
    }
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ++ms->level;
    const char* res = match(ms, s, p);
    if (res == nullptr) {
        --ms->level;
    }
    return res;
}

const char* endCapture(MatchState* ms, const char* s, const char* p) {
    int open = ms->level - 1;
    while (open >= 0 && ms->capture[open].len != kCapUnfinished) {
        --open;
    }
    if (open < 0) {
        luaL_error(ms->L, "invalid pattern capture");
    }
    ms->capture[open].len = s - ms->capture[open].init;
    const char* res = match(ms, s, p);
    if (res == nullptr) {
        ms->capture[open].len = kCapUnfinished;
    }
    return res;
}

int checkCapture(MatchState* ms, int digit) {
    const int index = digit - '1';
    if (index < 0 || index >= ms->level || ms->capture[index].len == kCapUnfinished) {
        luaL_error(ms->L, "invalid capture index %%%d", index + 1);
    }
    return index;
}

const char* matchCapture(MatchState* ms, const char* s, int digit) {
    const int index = checkCapture(ms, digit);
    const ptrdiff_t len = ms->capture[index].len;
    if (len < 0) {
        return nullptr;  // a position capture matches no text
    }
    step(ms, static_cast<unsigned>(len / 64));
    if (ms->srcEnd - s >= len && std::memcmp(ms->capture[index].init, s, static_cast<size_t>(len)) == 0) {
        return s + len;
    }
    return nullptr;
}

const char* match(MatchState* ms, const char* s, const char* p) {
    if (ms->depth-- == 0) {
        luaL_error(ms->L, "pattern too complex");
    }
    step(ms);
    for (;;) {
        if (p == ms->patEnd) {
            break;
        }
        bool literal = false;
        switch (*p) {
            case '(':
                if (p + 1 != ms->patEnd && *(p + 1) == ')') {
                    s = startCapture(ms, s, p + 2, kCapPosition);
                } else {
                    s = startCapture(ms, s, p + 1, kCapUnfinished);
                }
                break;
            case ')':
                s = endCapture(ms, s, p + 1);
                break;
            case '$':
                if (p + 1 != ms->patEnd) {
                    literal = true;
                    break;
                }
                s = s == ms->srcEnd ? s : nullptr;
                break;
            case kEscape:
                switch (*(p + 1)) {
                    case 'b':
                        s = matchBalance(ms, s, p + 2);
                        if (s != nullptr) {
                            p += 4;
                            continue;
                        }
                        break;
                    case 'f': {
                        p += 2;
                        if (*p != '[') {
                            luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        }
                        const char* ep = classEnd(ms, p);
                        const int previous = s == ms->srcInit ? 0 : static_cast<unsigned char>(*(s - 1));
                        const int current = s < ms->srcEnd ? static_cast<unsigned char>(*s) : 0;
                        if (!matchBracketClass(previous, p, ep - 1) && matchBracketClass(current, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        break;
                    }
                    case '0': case '1': case '2': case '3': case '4':
                    case '5': case '6': case '7': case '8': case '9':
                        s = matchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (s != nullptr) {
                            p += 2;
                            continue;
                        }
                        break;
                    default:
                        literal = true;
                        break;
                }
                break;
            default:
                literal = true;
                break;
        }
        if (!literal) {
            break;
        }
        // A single-character class, maybe followed by a repetition.
        const char* ep = classEnd(ms, p);
        if (!singleMatch(ms, s, p, ep)) {
            if (*ep == '*' || *ep == '?' || *ep == '-') {
                p = ep + 1;  // accepts an empty repetition
                continue;
            }
            s = nullptr;
            break;
        }
        if (*ep == '?') {
            if (const char* res = match(ms, s + 1, ep + 1)) {
                s = res;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (*ep == '+') {
            s = maxExpand(ms, s + 1, p, ep);
            break;
        }
        if (*ep == '*') {
            s = maxExpand(ms, s, p, ep);
            break;
        }
        if (*ep == '-') {
            s = minExpand(ms, s, p, ep);
            break;
        }
        ++s;
        p = ep;
        step(ms);
    }
    ++ms->depth;
    return s;
}

// Pushes capture i (the whole match s..e when the pattern has none).
void pushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i != 0) {
            luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        }
        lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t len = ms->capture[i].len;
    if (len == kCapUnfinished) {
        luaL_error(ms->L, "unfinished capture");
    }
    if (len == kCapPosition) {
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
    } else {
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(len));
    }
}

int pushCaptures(MatchState* ms, const char* s, const char* e) {
    const int count = ms->level == 0 && s != nullptr ? 1 : ms->level;
    luaL_checkstack(ms->L, count, "too many captures");
    for (int i = 0; i < count; ++i) {
        pushOneCapture(ms, i, s, e);
    }
    return count;
}

bool hasNoSpecials(const char* p, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (p[i] != '\0' && std::strchr(kSpecials, p[i]) != nullptr) {
            return false;
        }
    }
    return true;
}

void prepare(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->steps = 0;
}

void restart(MatchState* ms) {
    ms->level = 0;
    ms->depth = kMaxMatchDepth;
}

// A 1-based start position as the standard library reads it, made 0-based.
size_t startIndex(lua_State* L, int arg, size_t length) {
    const lua_Integer pos = luaL_optinteger(L, arg, 1);
    if (pos > 0) {
        return static_cast<size_t>(pos) - 1;
    }
    if (pos == 0 || pos < -static_cast<lua_Integer>(length)) {
        return 0;
    }
    return length + static_cast<size_t>(pos);
}

// Plain search, metered per candidate position.
const char* plainFind(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) {
        return s;
    }
    if (lp > ls) {
        return nullptr;
    }
    const char* const last = s + (ls - lp);
    const unsigned cost = 1 + static_cast<unsigned>(lp / 64);
    while (s <= last) {
        const auto* candidate = static_cast<const char*>(std::memchr(s, *p, static_cast<size_t>(last - s) + 1));
        if (candidate == nullptr) {
            return nullptr;
        }
        step(ms, cost);
        if (std::memcmp(candidate + 1, p + 1, lp - 1) == 0) {
            return candidate;
        }
        s = candidate + 1;
    }
    return nullptr;
}

int findOrMatch(lua_State* L, bool find) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = startIndex(L, 3, ls);
    if (init > ls) {
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    prepare(&ms, L, s, ls, p, lp);
    if (find && (lua_toboolean(L, 4) != 0 || hasNoSpecials(p, lp))) {
        if (const char* at = plainFind(&ms, s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (at - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((at - s) + static_cast<ptrdiff_t>(lp)));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    const bool anchor = *p == '^';
    if (anchor) {
        ++p;
        --lp;
        ms.patEnd = p + lp;
    }
    const char* s1 = s + init;
    do {
        restart(&ms);
        if (const char* e = match(&ms, s1, p)) {
            if (find) {
                lua_pushinteger(L, (s1 - s) + 1);
                lua_pushinteger(L, e - s);
                return pushCaptures(&ms, nullptr, nullptr) + 2;
            }
            return pushCaptures(&ms, s1, e);
        }
    } while (s1++ < ms.srcEnd && !anchor);
    lua_pushnil(L);
    return 1;
}

int stringFind(lua_State* L) { return findOrMatch(L, true); }
int stringMatch(lua_State* L) { return findOrMatch(L, false); }

// The state of a gmatch iterator (a full userdata, upvalue 3; the subject
// and the pattern are upvalues 1 and 2, which keep the texts alive).
struct GMatchState {
    const char* src;
    const char* lastMatch;
    MatchState ms;
};

int gmatchStep(lua_State* L) {
    auto* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    gm->ms.L = L;  // the iterator may run on another coroutine than gmatch did
    size_t lp = 0;
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    for (const char* src = gm->src; src <= gm->ms.srcEnd; ++src) {
        restart(&gm->ms);
        const char* e = match(&gm->ms, src, p);
        if (e != nullptr && e != gm->lastMatch) {
            gm->src = gm->lastMatch = e;
            return pushCaptures(&gm->ms, src, e);
        }
    }
    return 0;
}

int stringGmatch(lua_State* L) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = startIndex(L, 3, ls);
    if (init > ls) {
        init = ls + 1;  // no match at all
    }
    lua_settop(L, 2);
    auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
    prepare(&gm->ms, L, s, ls, p, lp);
    gm->src = s + init;
    gm->lastMatch = nullptr;
    lua_pushcclosure(L, gmatchStep, 3);
    return 1;
}

// Appends the replacement text (argument 3, a string or number) with its
// %0-%9 and %% escapes.
void addReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    const char* escape;
    while ((escape = static_cast<const char*>(std::memchr(text, kEscape, length))) != nullptr) {
        luaL_addlstring(b, text, static_cast<size_t>(escape - text));
        ++escape;
        if (*escape == kEscape) {
            luaL_addchar(b, *escape);
        } else if (*escape == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(*escape)) != 0) {
            pushOneCapture(ms, *escape - '1', s, e);
            luaL_tolstring(L, -1, nullptr);  // a position capture becomes its text
            lua_remove(L, -2);
            luaL_addvalue(b);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
        length -= static_cast<size_t>(escape + 1 - text);
        text = escape + 1;
    }
    luaL_addlstring(b, text, length);
}

// Adds the replacement of the match s..e; false when the original text was
// kept (the function or table gave false or nil).
bool addReplacement(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int kind) {
    lua_State* L = ms->L;
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = pushCaptures(ms, s, e);
        lua_call(L, count, 1);
    } else if (kind == LUA_TTABLE) {
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
    } else {
        addReplacementText(ms, b, s, e);
        return true;
    }
    if (lua_toboolean(L, -1) == 0) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
        return false;
    }
    if (lua_isstring(L, -1) == 0) {
        return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1)) != 0;
    }
    luaL_addvalue(b);
    return true;
}

int stringGsub(lua_State* L) {
    size_t ls = 0;
    size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int kind = lua_type(L, 3);
    const lua_Integer maxCount = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls) + 1);
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE,
                     3, "string/function/table");
    const bool anchor = *p == '^';
    if (anchor) {
        ++p;
        --lp;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    prepare(&ms, L, src, ls, p, lp);
    const char* lastMatch = nullptr;
    lua_Integer count = 0;
    bool changed = false;
    while (count < maxCount) {
        restart(&ms);
        const char* e = match(&ms, src, p);
        if (e != nullptr && e != lastMatch) {
            ++count;
            changed = addReplacement(&ms, &b, src, e, kind) || changed;
            src = lastMatch = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) {
            break;
        }
    }
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, count);
    return 2;
}

// Charges `steps` steps (one instruction each) to the budget.
void charge(lua_State* L, uint64_t steps) {
    for (uint64_t ticks = steps / static_cast<uint64_t>(Runtime::kInstructionStep); ticks > 0; --ticks) {
        Runtime::chargeLibraryWork(L);
    }
}

// Calls the standard function (upvalue 1) with the arguments; its results.
int callStandard(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// string.rep, charged one step per 64 copies. The standard one loops once
// per copy even when each copy is empty (string.rep("", 2^62) would run for
// ages without allocating), so an empty result is made here.
int meteredRep(lua_State* L) {
    size_t length = 0;
    size_t separator = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separator);
    if (count <= 0 || length + separator == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // The standard one's own refusal, before the charge: a script catches
    // it as it would there.
    if (length + separator < length || length + separator > static_cast<size_t>(INT_MAX) / static_cast<uint64_t>(count)) {
        return luaL_error(L, "resulting string too large");
    }
    // Past the strings' limit it stops before making anything.
    Runtime::checkStringLength(L, static_cast<uint64_t>(count) * length +
                                      static_cast<uint64_t>(count - 1) * separator);
    charge(L, static_cast<uint64_t>(count) / 64);
    return callStandard(L);
}

// table.sort, charged its comparisons (n log n) up front: without a script
// comparator, which the count hook sees, the sort of a large table runs
// inside one C call.
int meteredSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer n = luaL_len(L, 1);
    if (n > 1) {
        uint64_t log2 = 1;
        while ((uint64_t{1} << log2) < static_cast<uint64_t>(n) && log2 < 63) {
            ++log2;
        }
        charge(L, static_cast<uint64_t>(n) * log2);
    }
    return callStandard(L);
}

// Whether the value at `arg` serves table.move as a table (it is one, or
// its metatable has __index when read, __newindex when written): the
// standard one's test; otherwise raises its argument error.
void checkTableLike(lua_State* L, int arg, bool written) {
    if (lua_type(L, arg) == LUA_TTABLE) {
        return;
    }
    bool usable = lua_getmetatable(L, arg) != 0;
    if (usable) {
        lua_pushstring(L, written ? "__newindex" : "__index");
        usable = lua_rawget(L, -2) != LUA_TNIL;
        lua_pop(L, 2);
    }
    if (!usable) {
        luaL_checktype(L, arg, LUA_TTABLE);
    }
}

// table.move, charged one step per element: it loops over the range it is
// given, which need not hold anything (table.move({}, 1, 2^62, 2) would run
// for ages without allocating). Arguments the standard one refuses get its
// error, before any charge.
int meteredMove(lua_State* L) {
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer to = luaL_checkinteger(L, 4);
    const int target = lua_isnoneornil(L, 5) ? 1 : 5;
    checkTableLike(L, 1, false);
    checkTableLike(L, target, true);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer count = last - first + 1;
        luaL_argcheck(L, to <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        charge(L, static_cast<uint64_t>(count));
    }
    return callStandard(L);
}

// string.upper, string.lower and string.reverse, charged one step per 64
// bytes as string.rep is: each loops over its whole string.
int meteredByLength(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    charge(L, length / 64);
    return callStandard(L);
}

// The number of positions first..last (none when last < first).
uint64_t spanCount(lua_Integer first, lua_Integer last) {
    return last < first ? 0 : static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
}

// string.byte, charged one step per value it gives.
int meteredByte(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const auto len = static_cast<lua_Integer>(length);
    lua_Integer first = luaL_optinteger(L, 2, 1);
    first = first > 0 ? first : (first == 0 || first < -len ? 1 : len + first + 1);
    lua_Integer last = luaL_optinteger(L, 3, first);
    last = last > len ? len : (last >= 0 ? last : (last < -len ? 0 : len + last + 1));
    charge(L, spanCount(first, last));
    return callStandard(L);
}

// table.unpack and table.concat, charged one step per element: both loop
// over the range (to the table's raw length when none is given) inside one
// C call. Argument 1 is the table, `firstArg` the range's first argument.
int meteredRange(lua_State* L, int firstArg) {
    const lua_Integer first = luaL_optinteger(L, firstArg, 1);
    const lua_Integer last = lua_isnoneornil(L, firstArg + 1)
                                 ? static_cast<lua_Integer>(lua_rawlen(L, 1))
                                 : luaL_checkinteger(L, firstArg + 1);
    charge(L, spanCount(first, last));
    return callStandard(L);
}

int meteredUnpack(lua_State* L) { return meteredRange(L, 2); }

int meteredConcat(lua_State* L) {
    luaL_optlstring(L, 2, "", nullptr);  // the separator's error comes first
    return meteredRange(L, 3);
}

void meter(lua_State* L, int table, const char* name, lua_CFunction metered) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, metered, 1);
    lua_setfield(L, table, name);
}

}  // namespace

void Runtime::installPatternFunctions(int stringTable) {
    lua_State* L = main_;
    static const luaL_Reg functions[] = {
        {"find", stringFind}, {"match", stringMatch}, {"gmatch", stringGmatch}, {"gsub", stringGsub}};
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, stringTable, function.name);
    }
    meter(L, stringTable, "rep", meteredRep);
    for (const char* name : {"upper", "lower", "reverse"}) {
        meter(L, stringTable, name, meteredByLength);
    }
    meter(L, stringTable, "byte", meteredByte);
    lua_getglobal(L, LUA_TABLIBNAME);
    meter(L, lua_gettop(L), "sort", meteredSort);
    meter(L, lua_gettop(L), "move", meteredMove);
    meter(L, lua_gettop(L), "unpack", meteredUnpack);
    meter(L, lua_gettop(L), "concat", meteredConcat);
    lua_pop(L, 1);
}

}  // namespace platform::script
