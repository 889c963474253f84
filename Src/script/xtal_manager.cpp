#include "Src/script/xtal_manager.h"

XtalManager* xtalManager = nullptr;
