/*
 * Sorts the circles and rings of each image into buckets by layer and blend kind, then streams
 * those buckets out as quads. A frame calls update() first, which refills the buckets of each
 * batch, and then drawLayer() per layer, which reads them. A shape whose layer changes in between
 * stays in its old bucket until the next update(). Batches are reached by image name through a map
 * that shares ownership with the base manager's index, so the two must be emptied together.
 */
#include "Src/sprites/round_sprite_manager.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Src/core/frame_counter.h"
#include "Src/render/texture.h"
#include "Src/sprites/image_batches.h"
#include "Src/sprites/quad_stream.h"
#include "shared/debug_info.h"

SpriteCircleManagerManager* spriteCircleManagerManager = nullptr;
SpriteRingManagerManager* spriteRingManagerManager = nullptr;

namespace {

constexpr int kFirstDrawnKind = 1;
constexpr int kLastDrawnKind = 6;

// Picked at compile time; a Shape other than SpriteCircle gets the ring cap.
template <class Shape>
constexpr size_t readyCap() {
    return std::is_same_v<Shape, SpriteCircle> ? pool_sizes::kSpriteCircleCap
                                               : pool_sizes::kSpriteRingCap;
}

}  // namespace

// ---- RoundSpriteManager ----

template <class Shape>
RoundSpriteManager<Shape>::~RoundSpriteManager() {
    // The list holds raw pointers, so the batch has to free its shapes itself.
    for (Shape* shape : shapes_) {
        delete shape;
    }
}

template <class Shape>
void RoundSpriteManager<Shape>::setTexture(std::shared_ptr<Texture> texture) {
    texture_ = std::move(texture);
    // A null texture leaves the last width and height standing, and shapes created afterwards are
    // still initialised with them.
    if (texture_ != nullptr) {
        textureWidth_ = static_cast<float>(texture_->imageInfo().width);
        textureHeight_ = static_cast<float>(texture_->imageInfo().height);
    }
}

template <class Shape>
void RoundSpriteManager<Shape>::buildBuckets() {
    // An empty list needs no pass: shapes_ shrinks nowhere but inside rebuild(), which refills the
    // buckets at the same time.
    if (shapes_.empty()) {
        return;
    }
    const bool outside = buckets_.rebuild(shapes_, [](const Shape& s, int& layer, int& kind) {
        if (!s.isVisible()) {
            return Placement::Skip;
        }
        layer = s.layer_;
        kind = s.imgState_;
        // Layer 99 with kind 7 is the last bucket; layer 100 or kind 8 is reported as outside
        // instead of indexing past the table.
        return layer < kLayers && kind < kKinds ? Placement::Bucket : Placement::Outside;
    });
    if (outside && !outOfTableLogged_) {
        // The flag is never cleared, since a stray shape would otherwise write this line every
        // frame.
        outOfTableLogged_ = true;
        writeDebugLine("round sprite batch " + std::to_string(getId()) +
                       ": shapes outside layers 0-99 or blend kinds 0-7 are not drawn");
    }
}

// A bucket's segments run through the stream as one sequence of quads; a
// run the stream splits resumes inside the shape where it stopped.
template <class Shape>
HRESULT RoundSpriteManager<Shape>::drawLayerState(int layer, int imgState, QuadStream& stream) {
    const std::vector<Shape*>& bucket = buckets_.at(layer, imgState);
    if (bucket.empty() || texture_ == nullptr ||
        (frameCounter != nullptr && frameCounter->isReplaySkipFrame())) {
        return S_OK;
    }
    uint32_t total = 0;
    for (const Shape* shape : bucket) {
        total += static_cast<uint32_t>(shape->segments_);
    }
    // Shapes of 0 segments add no quads; a bucket holding nothing else leaves the stream's texture
    // and state untouched.
    if (total == 0) {
        return S_OK;
    }
    stream.setTextureAndState(*texture_, getId(), imgState);
    // The position lives outside the callback so that it survives from one call to the next. With
    // shapes of 8 and 16 segments (total 24) and a first call for 10 quads, the call writes 8 and
    // then 2, leaving shape 1 at segment 2; a second call for 14 finishes it.
    size_t shape = 0;
    uint32_t segment = 0;
    return stream.writeAndDraw(total, [&](SpriteVertex* out, uint32_t n) {
        while (n > 0) {
            Shape& s = *bucket[shape];
            const uint32_t take = std::min(n, static_cast<uint32_t>(s.segments_) - segment);
            s.writeSegments(out, segment, take);
            // Each segment is a quad of four vertices.
            out += static_cast<size_t>(take) * 4;
            n -= take;
            segment += take;
            // This also steps over a shape of 0 segments, for which take is 0; without it the loop
            // would never end.
            if (segment == static_cast<uint32_t>(s.segments_)) {
                ++shape;
                segment = 0;
            }
        }
    });
}

// ---- RoundSpriteManagerManager ----

template <class Shape>
RoundSpriteManagerManager<Shape>::RoundSpriteManagerManager(const char* kind)
    : kind_(kind), imageMap_(11) {
    imageMap_.max_load_factor(1.0f);
    defaultBatch_ = this->createUnnamed();
    defaultBatch_->setName("imgsprite_mgr_sptr");
}

template <class Shape>
RoundSpriteManagerManager<Shape>::~RoundSpriteManagerManager() {
    // Written before the base class is destroyed, while the batches can still be counted.
    writeDebugLine(std::string(kind_) + " " + std::to_string(this->count()));
    imageMap_.clear();
}

template <class Shape>
void RoundSpriteManagerManager<Shape>::vanishAll() {
    ResourceManager<Batch>::vanishAll();
    // The map holds shared pointers, so leaving it filled would keep the dropped batches alive and
    // let a lookup by image return them.
    imageMap_.clear();
}

template <class Shape>
void RoundSpriteManagerManager<Shape>::clear() {
    ResourceManager<Batch>::clear();
    imageMap_.clear();
}

template <class Shape>
typename RoundSpriteManagerManager<Shape>::Ptr RoundSpriteManagerManager<Shape>::getOrCreateManager(
    const std::string& image) {
    return getOrCreateImageBatch(*this, imageMap_, image);
}

template <class Shape>
typename RoundSpriteManagerManager<Shape>::Ptr RoundSpriteManagerManager<Shape>::batchOf(
    NameId image) {
    return imageBatch(*this, imageMap_, image);
}

template <class Shape>
void RoundSpriteManagerManager<Shape>::update() {
    for (const auto& [id, batch] : this->byId_) {
        batch->buildBuckets();
    }
}

// Answers from the buckets of the last update(). Disabled batches are bucketed too, so a layer can
// be reported although drawLayer() draws nothing in it.
template <class Shape>
bool RoundSpriteManagerManager<Shape>::hasLayer(int layer) const {
    return std::any_of(this->byId_.begin(), this->byId_.end(),
                       [layer](const auto& entry) { return entry.second->hasLayer(layer); });
}

template <class Shape>
void RoundSpriteManagerManager<Shape>::drawLayer(int layer, QuadStream& stream) {
    ObjectAllocator<Shape>::instance().topUp(readyCap<Shape>());
    for (const auto& [id, batch] : this->byId_) {
        if (!batch->isVisible() || batch->enabled_ == 0 || batch->shapes().empty()) {
            continue;
        }
        // Kinds 0 and 7 have buckets but are not drawn. Within a batch the kinds go out in rising
        // order, so kind 6 lands on top of kind 1.
        for (int kind = kFirstDrawnKind; kind <= kLastDrawnKind; ++kind) {
            batch->drawLayerState(layer, kind, stream);
        }
    }
}

template class RoundSpriteManager<SpriteCircle>;
template class RoundSpriteManager<SpriteRing>;
template class RoundSpriteManagerManager<SpriteCircle>;
template class RoundSpriteManagerManager<SpriteRing>;

// ---- The two collections ----

SpriteCircle* SpriteCircleManagerManager::createCircle(float w, float h, float sx, float sy,
                                                       float ex, float ey, NameId image,
                                                       int32_t segments) {
    // The radius is the whole diagonal, not half of it: w 30 and h 40 give 50.
    return createInBatch(image, sx, sy, ex, ey, segments, std::sqrt(w * w + h * h));
}

SpriteRing* SpriteRingManagerManager::createRing(float outer, float inner, float sx, float sy,
                                                 float ex, float ey, NameId image,
                                                 int32_t segments) {
    // The radii go ahead of the texture rectangle in the shape's init. createInBatch() turns
    // texels into fractions: sx 64 and ex 128 on a texture 256 wide give a left edge of 0.25 and a
    // width of 0.25.
    return createInBatch(image, sx, sy, ex, ey, segments, outer, inner);
}
