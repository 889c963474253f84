/*
 * Defines the one control table the commands share.
 */
#include "Src/runtime/command_targets.h"

// All null before any dynamic initialiser runs.
CommandTargets commandTargets;
