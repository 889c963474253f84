#pragma once
// The key timeline of whole-program test runs: MAROVIN_INPUT=<file> names a
// text file of lines
//
//   <frame> <key> down|up        a keyboard key by script key name
//                                ("KEY_UP", "KEY_Z", ...), a mouse button
//                                ("MOUSE_0" ... "MOUSE_7") or a button of
//                                the timeline's controller ("PAD_0" ...
//                                "PAD_31")
//   <frame> MOUSE_MOVE <x> <y>   the cursor moves to (x, y) in client
//                                coordinates (the difference counts as
//                                mouse movement)
//
// where <frame> is the frame clock's frame number at which the change is
// seen; '#' starts a comment, blank lines are skipped. Lines may come in any
// order; changes of the same frame apply in file order. A timeline with PAD
// lines attaches one virtual controller, "Marovin timeline pad", before the
// controllers are enumerated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::input {

struct TimelineEvent {
    enum class Kind { Key, MouseButton, MouseMove, PadButton };
    uint32_t frame = 0;
    Kind kind = Kind::Key;
    // Key: the DIK code; MouseButton, PadButton: the button; MouseMove: x.
    int32_t a = 0;
    // MouseMove: y.
    int32_t b = 0;
    bool down = false;
};

// The events sorted by frame (file order within a frame); nothing and a
// reason naming the line when a line cannot be read.
std::optional<std::vector<TimelineEvent>> parseKeyTimeline(std::string_view text,
                                                           std::string* error);

}  // namespace platform::input
