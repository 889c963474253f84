/*
 * Defines the shared service table, whose pointers start null, meaning absent.
 */
#include "Src/runtime/game_state_services.h"

GameStateServices gameStateServices;
