#include "Src/sound_input/sound_object_manager.h"

DSoundObjectManager* soundObjectManager = nullptr;
