#include "Src/sound_input/replay_manager.h"

NewReplayManager* replayManager = nullptr;
