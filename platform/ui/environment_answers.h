#pragma once
// MAROVIN_ANSWERS (whole-program tests), read once, here only.
//
// MAROVIN_ANSWERS=ok,cancel,... : while set, no message box or progress
// dialog is shown. Each is written to standard output as one line,
// "[dialog] CAPTION | TEXT" (the text's line ends as " / "); a box with OK
// alone answers OK, each OK/Cancel question takes the next answer of the list
// (Cancel once the list is used up), and a progress dialog stays until its
// worker ends it or finishes, as if the player then closed it.
//
// Internal to platform/ui; main thread only.

#include <optional>
#include <string_view>

namespace platform::ui {

bool answersFromEnvironment();
// The next answer of the list: true for "ok"; false for anything else and
// once the list is used up.
bool nextEnvironmentAnswer();
void printShownDialog(std::string_view caption, std::string_view text);

}  // namespace platform::ui
