#pragma once
// Shared helpers of the command handlers (cmd_*.cpp): the current object,
// attribute and keyword reads, integer conversion, the pre-interned variable
// handles the handlers read per frame.
//
// Field map. The object model keeps a few fields whose meaning only the
// pattern commands give; the handlers use them as follows:
//   objectFlags_         pattern flags byte (`flag`)
//   fireFlagB_           second flags byte (`flag2`)
//   fireFlagA_           no-fire-while-touching (ground enemies)
//   runMainInRevenge_    created by a pattern command
//   patternName_         pattern label
//   commandValues_.value0 prate; [2] item auto-collect time; [3] spirit;
//                        [4] buzz flag; [5] direction kind (1536 "none" on a
//                        new object); [6] buzz counted; [7] share vital with
//                        parent; [8] shared-vital key
//   commandTimer_        wait count (counted down by the object)
//   fireParam_           group quick value
//   blockType_           unmovable byte
//   breakable_           0 = indestructible
//   limitMode_           area mode; maxX_/maxY_/minX_/minY_ the edge box
//   fireState_           reflect mask of `setreflect`
//   click_, clickShapeId_, clickEnabled_  click area, its shape, area set
//
// Main thread only.

#include <cstdint>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/evaluation_context.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

class ExBulletML_Runtime;

namespace bml_commands {

using A = BulletMLAttribute;
using C = BulletMLCommand;
using K = BulletMLKeyword;

inline constexpr double kDegreesPerRadian = 57.29577791868205;
inline constexpr float kDegreesPerRadianF = 57.2957763671875f;
inline constexpr double kRadiansPerDegree = 0.017453293005625408;

// The first run of a creating command at its own node: the program starts
// over at the node (cursor 0) and the object created there shows itself.
// Returns 0.
int firstRun(ExBulletML_Runtime& runtime, BulletML_Node& node);

inline double attr(const BulletML_Node& node, A a) { return node.getParam(idOf(a)); }
inline bool hasAttr(const BulletML_Node& node, A a) { return node.hasParam(idOf(a)); }
inline int32_t attrInt(const BulletML_Node& node, A a) { return truncateToInt32(attr(node, a)); }

// The value keyword stored under an attribute or element id; 0 when none.
inline int32_t keywordOf(const BulletML_Node& node, int32_t id) {
    const int32_t* keyword = node.keywords_.find(id);
    return keyword != nullptr ? *keyword : 0;
}
inline int32_t keywordOf(const BulletML_Node& node, A a) { return keywordOf(node, idOf(a)); }
// The command's own `type` keyword.
inline int32_t typeKeyword(const BulletML_Node& node) { return keywordOf(node, node.type_); }

// The value stored under the command's own id (element text of `global`,
// `sysvar`, `evaladd`, `eval`, `dynamic`).
inline double textValue(const BulletML_Node& node) { return node.getParam(node.type_); }

inline bool isKeyword(int32_t keyword, K k) { return keyword == idOf(k); }

}  // namespace bml_commands
