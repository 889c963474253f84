#pragma once
// RoundSprite: what circle and ring sprites share. Both are drawn about a
// centre as `segments` pieces between the directions of rim points i and
// i + 1 of n after the start angle, measured from straight up, clockwise
// (through the object model's sine table at tenths of a degree), and write
// four vertices per segment straight into the sprite pass's quad stream
// (`writeSegments` of each shape). The rim directions depend only on the
// segment count and the start angle: shapes at start angle 0 share one table
// per count (made at its first use, kept for the program's life), a turned
// shape keeps its own and makes it again only when the angle changed, so a
// drawn frame costs a multiply-add per corner. Both run a timed change of
// their radii that steps once per frame as a sprite steps its size.
//
// Positions and radii are back-buffer pixels. Main thread only.

#include <cstdint>
#include <vector>

#include "Src/core/resource_object.h"
#include "Src/objects/object_services.h"
#include "Src/objects/sprite_vertex.h"
#include "Src/sprites/quad_lanes.h"
#include "Src/sprites/quad_stream.h"

// Sine and cosine of rim point i of n after the start angle (degrees).
struct RimDirection {
    float s, c;
};
static_assert(sizeof(RimDirection) == 8, "a rim direction loads as one 8-byte lane pair");
RimDirection rimDirection(float startAngle, int32_t i, int32_t n);

namespace quad_lanes {
// A rim direction twice: (s, c, s, c).
inline __m128 direction(const RimDirection& d) {
    const __m128 sc = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&d)));
    return _mm_movelh_ps(sc, sc);
}
}  // namespace quad_lanes

class RoundSprite : public ResourceObject, public ObjectImage {
public:
    // One quad stream buffer of segments: a larger count (a script's or
    // document's typo) is cut to this instead of reserving gigabytes of
    // vertices.
    static constexpr auto kMaxSegments = static_cast<int32_t>(QuadStream::kCapacity);

    RoundSprite() = default;
    RoundSprite(const RoundSprite&) = delete;
    RoundSprite& operator=(const RoundSprite&) = delete;

    // ---- ObjectImage ----
    int setVisible(int visible) override { return ResourceObject::setVisible(visible); }
    uint8_t setVanish(uint8_t vanish) override { return ResourceObject::setVanish(vanish); }
    void setLayer(int level) override { layer_ = level < 0 ? 0 : level; }
    void setScreenX(float x) override { cx_ = x; }
    void setScreenY(float y) override { cy_ = y; }
    void setAngle(float degrees) override { startAngle_ = degrees; }
    float angle() const override { return startAngle_; }
    void setGeometry(int32_t /*mode*/) override {}
    void setImgState(uint8_t state) override { imgState_ = state; }
    uint8_t imgState() const override { return imgState_; }
    int layer() const override { return layer_; }
    void fadeOut(int32_t frames) override { changeAlpha(0, frames); }

    // The first line (behind the bases) holds what the bucket pass and the
    // every-frame steps read.
    int32_t segments_ = 0;
    int32_t layer_ = 0;
    uint8_t radiusChanging_ = 0;
    uint8_t imgState_ = 1;
    float cx_ = 0.0f, cy_ = 0.0f;
    int32_t radiusFramesLeft_ = -1;
    float uLeft_ = 0.0f, vTop_ = 0.0f, uWidth_ = 1.0f, vHeight_ = 1.0f;
    float textureWidth_ = 0.0f, textureHeight_ = 0.0f;
    float startAngle_ = 0.0f;

protected:
    ~RoundSprite() override = default;

    // A colour channel given as an integer, clamped to 0..255.
    static float channel(int32_t v);
    // The base reset, centre (0, 0), layer 0, the whole texture, ImgState 1,
    // start angle 0, no radius change.
    void resetShape();
    // resetShape, then the segments (below 0 count as 0, above
    // kMaxSegments as kMaxSegments), rectangle and texture size, and room
    // for the rim directions.
    void initShape(int32_t segments, float uLeft, float vTop, float uWidth, float vHeight,
                   float textureWidth, float textureHeight);
    // One frame of the radius change of `count` lengths: frames left − 1;
    // below 0 nothing; above 0 one step; at 0 the targets. True while it
    // ran.
    bool stepLengths(float* values, const float* targets, const float* steps, int count);
    // The directions of rim points 0..segments_ at the current start angle.
    const RimDirection* rim() {
        return rimTable_ != nullptr && rimAngle_ == startAngle_ ? rimTable_ : makeRim();
    }

private:
    const RimDirection* makeRim();

    std::vector<RimDirection> rim_;  // a turned shape's own directions
    const RimDirection* rimTable_ = nullptr;  // null: none made since init
    float rimAngle_ = 0.0f;  // the start angle rimTable_ was made for
};
