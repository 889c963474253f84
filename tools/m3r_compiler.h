#pragma once
// The authoring side of the ".m3r" files (platform/effects/m3r_format.md):
// readable text sources compiled into effect files, models and the effect
// textures, and a printout of a compiled file's header and tables.
//
// Sources are lines of words; '#' starts a comment. An effect (".fx"):
//
//     end 90                 # frames the effect lasts (0 or absent: until empty)
//     texture2 glow          # an entry of the second texture list (before
//                            # the emitters; in one: the emitter's texture)
//     emitter                # starts an emitter; its settings follow
//       texture spark        # the first texture list (entered on first use)
//       model shard          # the model list
//       child ring_wave      # the child list
//       blend add            # add or alpha
//       billboard            # faces the camera (3-D); else lies in the XY plane
//       stretch              # long along its velocity
//       capacity 64  burst 40 0  rate 2  start 0  duration 30
//       life 20 30  speed 1 2  direction 0 1 0  spread 180
//       position 0 0 0  radius 0  acceleration 0 -0.05 0  drag 0.02
//       size 4 1  colour FFFFFFFF 00FF8000  rotation 0 360  spin -5 5
//       orbit 10 6           # the emitter circles (radius, degrees per frame)
//
// A model (".mdl"): `tri` lines of three vertices, each `x y z u v`.
// A texture (".tex"): `size N`, `shape disc|ring|streak|star`, `colour ARGB`,
// `softness S`; written as a 32-bit DDS.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace m3r_tool {

using Bytes = std::vector<uint8_t>;

// False with `error` (line number first) when the source does not compile.
bool compileEffect(const std::string& source, Bytes& out, std::string& error);
bool compileModel(const std::string& source, Bytes& out, std::string& error);
bool compileTexture(const std::string& source, Bytes& out, std::string& error);

// The header fields and the name lists of a compiled file, one per line;
// nothing (and `error`) when the bytes are neither an effect nor a model.
std::optional<std::string> describe(const Bytes& file, std::string& error);

// Compiles every ".fx" of `sourceDir` into `outDir` under its stem (the
// entry names of the "bm" pack), or every ".mdl" and ".tex" into `outDir` as
// "<stem>.m3r" and "<stem>.dds" (the "texture" pack).
bool compileEffects(const std::string& sourceDir, const std::string& outDir, std::string& error);
bool compileAssets(const std::string& sourceDir, const std::string& outDir, std::string& error);

}  // namespace m3r_tool
