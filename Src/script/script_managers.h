#pragma once
// The script classes of the engine managers (GameInfo, SystemInfo,
// FrameCounter, ClickManager, BulletObjectManager and its base
// IntBulletObjectManager) and the class names and getters that scripts
// reach every manager class by.
//
// A getter answers the engine's singleton as a reference, nil while there is
// none (before the game initialisation and after the release). Calling a
// class object constructs an independent object that the engine never reads
// and that touches no file. Main thread only.

#include <span>

#include "Src/script/script_class_support.h"

namespace script {

// The pre-bind and bind callbacks of the manager classes above.
std::span<const ClassFiling> managerClassFilings();

// Defines the twelve class names and the nine getters in the library
// namespace of the live runtime, in their fixed order; once per runtime,
// after registerScriptFunctions.
void registerScriptClasses();

}  // namespace script
