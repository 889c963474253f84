/*
 * Defines the one shared context, whose pointers all start null.
 */
#include "Src/bulletml/evaluation_context.h"

#include <cmath>
#include <limits>

EvaluationContext evaluationContext;

