#include "Src/progress/score_data_manager.h"

ScoreDataManager* scoreDataManager = nullptr;

int downloadPatch() { return 0; }
