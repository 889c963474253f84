#pragma once
// The command table of the bullet-pattern runtime.
//
// The command list of the vocabulary (Src/bulletml/vocabulary.def) generates
// one handler declaration per command id, `bml_commands::cmd_<name>`, and the
// table by id that the flattened programs take each node's handler from.
// Each handler is defined exactly once, in the file of its family (cmd_flow.cpp,
// cmd_fire.cpp, cmd_motion.cpp, cmd_target.cpp, cmd_system.cpp,
// cmd_network.cpp, cmd_score.cpp, cmd_selectable.cpp, cmd_sound.cpp,
// cmd_image.cpp, cmd_text.cpp, cmd_particle.cpp, cmd_scene.cpp,
// cmd_mesh.cpp), so a command without a handler, or with two, fails to link.
//
// A handler acts on the runtime's current node and on the bullet-object
// manager's current object and returns 0 (done, go on into the node's
// children), 1 (done, skip the children) or 2 (stop for this frame and run
// the node again next frame).

#include <array>
#include <cstdint>

#include "Src/bulletml/vocabulary.h"

class BulletML_Node;
class ExBulletML_Runtime;

using CommandHandler = int (*)(ExBulletML_Runtime& runtime, BulletML_Node& node);

namespace bml_commands {
#define VELLIS_COMMAND(id, name) int cmd_##name(ExBulletML_Runtime& runtime, BulletML_Node& node);
#include "Src/bulletml/vocabulary.def"
}  // namespace bml_commands

extern const std::array<CommandHandler, bulletml_ids::kCommandCount> kCommandHandlers;
