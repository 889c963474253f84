#pragma once
// The colour value class scripts make with Xtal_ColorARGB() and fill with
// its set method; the circle-colour change reads the four channels in this
// order.

#include "Src/script/script_binding.h"

namespace script {

struct ColorArgb {
    double alpha = 255.0;
    double red = 255.0;
    double green = 255.0;
    double blue = 255.0;
};

template <>
ClassId classIdOf<ColorArgb>();

}  // namespace script
