#pragma once
// Shared helpers of the command handlers (cmd_*.cpp): the current object,
// attribute and keyword reads, integer conversion, the pre-interned variable
// handles the handlers read per frame.
//
// The object fields that only the pattern commands give a meaning (the fire
// fields, the command values, the block and limit bytes) say at their
// declarations what they hold.
//
// Main thread only.

#include <cstdint>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/evaluation_context.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

class ExBulletML_Runtime;
class TextImage;
enum class BlankImage : uint8_t;

namespace bml_commands {

using A = BulletMLAttribute;
using C = BulletMLCommand;
using K = BulletMLKeyword;

inline constexpr double kDegreesPerRadian = 57.29577791868205;
inline constexpr float kDegreesPerRadianF = 57.2957763671875f;
inline constexpr double kRadiansPerDegree = 0.017453293005625408;

// The first run of a creating command at its own node: the program goes on
// into the node's children and the object created there shows itself.
// Returns 0.
int firstRun(ExBulletML_Runtime& runtime, BulletML_Node& node);

// An attribute's value, its expression evaluated now. A command evaluates its
// attributes one statement at a time, in the order the element lists them:
// an expression can draw a random number ($_rand), and the arguments of one
// call (or the operands of one operator) have no set order in C++, so two
// evaluations in one call would draw in whatever order the compiler chose.
inline double attr(const BulletML_Node& node, A a) { return node.getParam(idOf(a)); }
// The number of an attribute, null when the node has none (which reads 0).
inline const BulletML_Node_Number* attrNumber(const BulletML_Node& node, A a) {
    const BulletML_Node_Number* const* number = node.params_.find(idOf(a));
    return number != nullptr ? *number : nullptr;
}
// A number's value, else `fallback` (0 as an absent attribute reads). A
// constant, the common case of a fired bullet's values, is read in place.
inline double valueOf(const BulletML_Node_Number* number, double fallback = 0.0) {
    if (number == nullptr) {
        return fallback;
    }
    return number->kind_ == BulletML_Node_Number::kConstant ? number->constant_
                                                            : number->evaluate();
}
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

// ---- image commands (cmd_image.cpp) ----
// The blend kind (ImgState) of a `type` keyword; without `withAdd23` the
// keywords add2 and add3 give 1 (the render-target table).
uint8_t blendKindOf(int32_t keyword, bool withAdd23);
// The power-of-two texture side for a size in pixels: the smallest of
// first, 2 × first, ... 1024 not below it, else 2048.
int32_t textureSide(float size, int32_t first);
// Which command recomputes the limits: `img` itself, a blank image or
// `setimgsize` (rule 3 reads as rule 2), or any other image command.
enum class LimitSource : uint8_t { Img, Blank, Other };
// The object's position limits after an image change, w × h being the
// image's size, by the object's limit rule (limitMode_ 0 to 4).
void applyImageLimits(BulletObject& object, float w, float h, LimitSource source);
// The same with the larger side on both axes for an image that turns with
// the object (image direction or collision shape sync or syncedge).
void applyTurningImageLimits(BulletObject& object, float w, float h, LimitSource source);
// A blank image (text, copy of the parent's main image, surface) as the
// object's main image; 0.
int blankImage(BulletML_Node& node, BlankImage kind);
// The text of the current object's main image; null without one.
TextImage* mainText();

}  // namespace bml_commands
