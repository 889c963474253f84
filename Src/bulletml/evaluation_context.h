#pragma once
// The evaluation context: what values of documents read at run time.
//
// Before it evaluates anything, the running bullet-pattern program publishes
// in `evaluationContext`
//   - currentParams: its current parameter block (kParamBlockSlots doubles,
//     slot 0 is $1), or null;
//   - currentLocals: its local-variable map, or null;
//   - host: the reader of everything this module does not own (object
//     fields through the current object of the bullet-object manager, the
//     game state's global variables), or null.
// Whatever is missing reads 0. Evaluation runs on the main thread only and
// reads nothing else; compilation (document loaders) never touches this.

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "Src/core/name_id.h"

// A program's local variables. Reading a missing name creates it with 0.
using LocalVariableMap = std::unordered_map<NameId, double>;

// Slots of a parameter block ($1 to $15); any other slot reads 0.
inline constexpr int32_t kParamBlockSlots = 15;

// Implemented by the runtime over the real objects and game state. Each call
// reads one value; none may throw.
class EvaluationHost {
public:
    virtual ~EvaluationHost() = default;
    // The current object's variable `name` (a missing variable reads 0);
    // 0 when no object is running.
    virtual double objectVariable(NameId name) = 0;
    // The variable `name` of the current object's parent; 0 when there is no
    // current object or it has no live parent.
    virtual double parentVariable(NameId name) = 0;
    // The game state's global variable `name`; a missing name is created
    // with 0.
    virtual double globalVariable(NameId name) = 0;
};

struct EvaluationContext {
    const double* currentParams = nullptr;
    LocalVariableMap* currentLocals = nullptr;
    EvaluationHost* host = nullptr;
};

// The published context (main thread only).
extern EvaluationContext evaluationContext;

// Publishes a context for its lifetime and puts the previous one back, so a
// program that runs another program nested restores its own on return.
class EvaluationScope {
public:
    explicit EvaluationScope(const EvaluationContext& context) : saved_(evaluationContext) {
        evaluationContext = context;
    }
    ~EvaluationScope() { evaluationContext = saved_; }
    EvaluationScope(const EvaluationScope&) = delete;
    EvaluationScope& operator=(const EvaluationScope&) = delete;

private:
    EvaluationContext saved_;
};

// The readers of the context, shared by compiled expressions and node values.
inline double readParam(int32_t slot) {
    const double* params = evaluationContext.currentParams;
    return (params != nullptr && slot >= 0 && slot < kParamBlockSlots) ? params[slot] : 0.0;
}

inline double readLocal(NameId name) {
    LocalVariableMap* locals = evaluationContext.currentLocals;
    return locals != nullptr ? (*locals)[name] : 0.0;
}

inline double readGlobal(NameId name) {
    EvaluationHost* host = evaluationContext.host;
    return host != nullptr ? host->globalVariable(name) : 0.0;
}

inline double readObjectVariable(NameId name) {
    EvaluationHost* host = evaluationContext.host;
    return host != nullptr ? host->objectVariable(name) : 0.0;
}

inline double readParentVariable(NameId name) {
    EvaluationHost* host = evaluationContext.host;
    return host != nullptr ? host->parentVariable(name) : 0.0;
}

// Truncation toward zero that saturates instead of trapping: NaN gives 0,
// values beyond the range give INT32_MIN or INT32_MAX. Inline: every fired
// bullet truncates a few values.
inline int32_t truncateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483649.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
