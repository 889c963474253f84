#pragma once
// Sprite particles: screen-space quads that fly in a straight line and fade
// out over a fixed number of frames, in numbered groups.
//
// A SpriteParticleGroup holds exactly its capacity of particles (at most
// 16,384, the most a 16-bit index can reach as quads), sharing one texture,
// quad size, layer and reading of velocities. Set-up makes them all free;
// an emission takes the last free one (none free: nothing happens); every
// logic step moves and fades the active ones, retires those past their
// life and packs the survivors' corners, which the sprite pass draws in the
// group's layer through its quad stream (additive, ImgState 4). A particle
// emitted with life n is drawn on n updates, its alpha falling in equal
// steps to 0 on the last, and retired on update n + 1.
//
// SpriteParticleManager keeps the groups by number, visiting them in
// ascending order. Storage: a set-up makes the particles, index lists and
// packed corners at their final size, so steps and emissions allocate
// nothing. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Src/objects/sprite_vertex.h"
#include "base/hresult.h"

class QuadStream;
class Texture;

struct SpriteParticleQuad {
    SpriteVertex corners[4];
    int32_t framesLeft = 0;
    float alpha = 0.0f;
    float alphaStep = 0.0f;
    float vx = 0.0f, vy = 0.0f;
};

class SpriteParticleGroup {
public:
    static constexpr int32_t kMaxCapacity = 16384;

    virtual ~SpriteParticleGroup() = default;

    // Exactly `capacity` free particles (the earlier ones, alive or free, and
    // their arrays go); a capacity above 16,384 is clamped with one log line.
    // Velocity mode 0 reads an emission's two values as speed and direction
    // in degrees (0 up, 90 right), any other as x and y velocity.
    void setup(int32_t velocityMode, int32_t capacity);
    // Texture and the size in pixels of newly emitted quads.
    void setTexture(float width, float height, std::shared_ptr<Texture> texture);
    void emit(float x, float y, float a, float b, int32_t life);
    void update();
    // The packed particles through `stream`; nothing without a texture.
    HRESULT draw(QuadStream& stream);
    // Every active particle becomes free again.
    void clear();

    bool hasParticles() const { return !active_.empty(); }
    int32_t packedCount() const { return packedCount_; }
    const std::vector<SpriteVertex>& packed() const { return packed_; }
    int32_t capacity() const { return static_cast<int32_t>(particles_.size()); }

    int32_t layer_ = 24;
    int32_t velocityMode_ = 0;
    float quadWidth_ = 0.0f, quadHeight_ = 0.0f;

private:
    static void initQuad(SpriteParticleQuad& quad, int32_t life, float x, float y, float w,
                         float h);

    std::vector<SpriteParticleQuad> particles_;
    std::vector<uint32_t> active_;  // emission order
    std::vector<uint32_t> free_;    // the back is emitted next
    std::vector<SpriteVertex> packed_;
    int32_t packedCount_ = 0;
    std::shared_ptr<Texture> texture_;
};

class SpriteParticleManager {
public:
    virtual ~SpriteParticleManager() = default;

    // The group of that number, made (not set up) when absent.
    SpriteParticleGroup& getGroup(int32_t number);
    void update();
    void clear();
    bool hasLayer(int32_t layer) const;
    void drawLayer(int32_t layer, QuadStream& stream);

private:
    std::map<int32_t, std::unique_ptr<SpriteParticleGroup>> groups_;
};

// Made at its manager step, updated by the object update's hook, cleared by
// the scene switch.
extern SpriteParticleManager* spriteParticleManager;
