#include "Src/sound_input/input_manager.h"

DInputManager* inputManager = nullptr;
