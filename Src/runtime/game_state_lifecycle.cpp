/*
 * Creates, fills and frees the two game state objects; initGameState and markFirstBoot use the
 * pointers unchecked, so createGameState must run first.
 */
#include "Src/runtime/game_state_lifecycle.h"

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "shared/system_info.h"

void createGameState() {
    gameInfo = new GameInfo();
    gameInfo2 = new GameInfo2();
}

void initGameState() {
    gameInfo->init();
    gameInfo->reset();
    gameInfo->setVarById(game_var::difficulty, systemInfo != nullptr ? systemInfo->difficulty_ : 0);
    gameInfo2->setStartValues();
    gameInfo2->reset();
}

void markFirstBoot() {
    gameInfo->readMachineId();
    gameInfo->firstBoot_ = 1;
}

void releaseGameState() {
    if (gameInfo != nullptr) {
        // Runs while both objects still exist. Nulling the pointers afterwards makes a second
        // release harmless.
        gameInfo->shutdown();
        delete gameInfo;
        gameInfo = nullptr;
    }
    delete gameInfo2;
    gameInfo2 = nullptr;
}
