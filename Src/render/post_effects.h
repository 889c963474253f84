#pragma once
// The post effects over the 3-D layer (bloom and star, drawn back onto
// target 6) and the two screen blurs (one 1024 × 1024 target into
// another). Each is a fixed sequence of render-sprite quads through shader
// effects into fixed targets. A pass whose effect, target, source texture
// or render sprite is missing draws nothing (its skip is traced); the
// effect cache logs an unusable effect once.
//
// Main thread only, inside the frame's scene, with d3dObject and its device.

#include <cstdint>
#include <initializer_list>

#include "Src/core/name_id.h"

class RenderTarget;

// A global game variable the passes read; 0 without a game state.
double renderGlobal(NameId name);
// The same truncated toward zero to an int as game variables are
// (truncToInt32): a script's NaN or a value beyond the int range gives
// INT32_MIN.
int32_t renderGlobalInt(NameId name);

// Bloom drivers: "hdr_mode" non-zero picks renderBloom, 0 renderBloomHalf.
// `pictureRows`: the rows of target 6 from the top that may hold anything
// but black; the half bloom is added over them and as far below as it can
// reach (nothing is added to black beyond it). Without it, every row.
int32_t renderBloom();
int32_t renderBloomHalf();
int32_t renderBloomHalf(int32_t pictureRows);
int32_t renderStar();

int32_t extractBrightness(float bright, float bright2);
int32_t extractBrightnessHalf(float bright, float bright2);
int32_t gaussFilter(int32_t firstTarget, int32_t renderSprite, int32_t sourceTarget,
                    float divisor, int32_t secondTarget);
int32_t gaussFilterHalf();
int32_t noFilterCopy();
int32_t multipleTexturesStep(float x, float y);
int32_t addTextures(std::initializer_list<int32_t> targets);
// The sum onto target 6 over its rows 0 to `rows` alone.
int32_t addTextures2(std::initializer_list<int32_t> targets, int32_t rows = 1024);

// Copies rows `top` to `bottom` of `source`'s colour, 1024 x 1024 like
// `dest`'s, onto the same rows of `dest` as they are; false where that
// cannot be done.
bool copyTargetRows(const RenderTarget& source, const RenderTarget* dest, int32_t top,
                    int32_t bottom);

// (source, destination, centre in virtual-screen pixels, power). The
// destination's picture rows are cleared to the background, then the blur
// is drawn over its rows 0 to `rows` alone. `depthClearedAfter`: the caller
// clears the destination's whole depth before anything reads it, so the
// blur may leave its depth as it was (then the clear is left out where the
// blur draws every pixel it would clear, and where its effect declares its
// reach the rows are copied and only the square around the centre drawn).
int32_t explodeBlur(int32_t source, int32_t destination, float x, float y, float power,
                    int32_t rows = 1024, bool depthClearedAfter = false);
int32_t pressureBlur(int32_t source, int32_t destination, float x, float y, float power,
                     int32_t rows = 1024, bool depthClearedAfter = false);
// Each of the two blurs whose effect file the archive holds, drawn once
// from 2 into 3 at no strength over its rows (`explodeRows`, `pressureRows`)
// as a frame draws it before layers 50 to 99: its effect is loaded and the
// driver builds its shader now, not in the first frame of play that blurs.
// Target 3 is left current; a frame writes it before anything reads it.
void warmBlurs(int32_t explodeRows, int32_t pressureRows);
// The rows from the top of the source (at least `rows`, at most 1024) that
// the blur of centre row `y` and `power` reads to draw rows 0 to `rows`.
int32_t explodeBlurReach(float y, float power, int32_t rows);
int32_t pressureBlurReach(float y, float power, int32_t rows);
