#pragma once
// The evaluator's view of the running game: object variables through the
// bullet-object manager's current object, global variables through GameInfo.
// Installed in the evaluation context by every runtime frame.
//
// Main thread only.

#include "Src/bulletml/evaluation_context.h"

class RuntimeEvaluationHost final : public EvaluationHost {
public:
    double objectVariable(NameId name) override;
    double parentVariable(NameId name) override;
    double globalVariable(NameId name) override;
};

RuntimeEvaluationHost& runtimeEvaluationHost();
