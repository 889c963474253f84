#pragma once
// The global script functions of text images, surfaces and the back log
// (script_text_images.cpp); script_functions.def names them.
//
// The image functions act on the current object's main image and its text
// (a text image made by CreateImgString, CreateDupImg or CreateSurface);
// without an object, an image or a text they do nothing and answer 0. The
// `_Parent` and `_Object` forms take a live parent or object. Sizes are
// pixels; text is UTF-8 and lengths count per character (1 or 2 units).
// Main thread only.

#include <cstdint>

#include "Src/script/script_binding.h"

namespace script::text {

void createImgString(int32_t width, int32_t height, int32_t size, int32_t style,
                     int32_t interval);
void createDupImg(int32_t width, int32_t height);
void createSurface(int32_t width, int32_t height);
void setFontColor(int32_t alpha, int32_t red, int32_t green, int32_t blue);
void setFontSize(int32_t size);
int32_t setDrawString(ScriptValue text);
int32_t addDrawString(ScriptValue text);
int32_t getImgStringLeftSize();
int32_t getImgStringLeftSizeParent();
int32_t getImgStringLeftSizeObject(ScriptValue object);
int32_t fullDrawImgStringObject(ScriptValue object);
void loadSurface(ScriptValue name);
void clearSurface();
void clearBackLog();
int32_t getBackLogLineNum();
ScriptResult getBackLogTextAt(int32_t index);
void addBackLogText(ScriptValue text);

}  // namespace script::text
