/*
 * Groups sprites by texture and turns them into quads drawn layer by layer.
 * `SpriteManagerManager::update` has each batch compact its lists and refill its buckets;
 * `drawLayers` then asks the visible batches for one layer at a time, and their buckets come back
 * through `drawBatch` to the one shared quad stream. A batch keeps sprite pointers, rows and looks
 * in parallel lists, and its sprites are bound to their slots, so whatever moves a slot must bind
 * again. Buckets hold list places, which stay right only until the lists are next compacted.
 */
#include "Src/sprites/sprite_manager.h"

#include <cstddef>
#include <cstring>

#include "Src/core/frame_counter.h"
#include "Src/render/texture.h"
#include "Src/sprites/image_batches.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/text_texture.h"
#include "shared/debug_info.h"

SpriteManagerManager* spriteManagerManager = nullptr;

namespace {

// Draw order of the kinds within a layer.
constexpr int kDrawOrder[] = {7, 1, 2, 3, 4, 5, 6, SpriteManager::kSubtractive};
constexpr int kLowLayers = 50;
// How many sprites ahead the draw asks for a sprite's look.
constexpr std::ptrdiff_t kPrefetchAhead = 8;

// Kind 0 passes, so its sprites are bucketed without a log line, yet kDrawOrder has no 0 and they
// stay undrawn.
bool isBucketKind(int kind) {
    return kind <= 7 || kind == SpriteManager::kSubtractive;
}

}  // namespace

// ---- SpriteManager ----

SpriteManager::SpriteManager() {
    // With this room reserved, the first 256 adoptions leave the arrays in place and bind just the
    // new sprite.
    sprites_.reserve(kStartSprites);
    rows_.reserve(kStartSprites);
    looks_.reserve(kStartSprites);
    buckets_.setFirstCapacity(kStartSprites);
}

SpriteManager::~SpriteManager() {
    for (Sprite* sprite : sprites_) {
        delete sprite;
    }
    // A batch with an ordinary texture only gives up its share of the pointer.
    if (textImage_ != 0 && texture_ != nullptr) {
        texture_->setVanish(1);
    }
}

Sprite* SpriteManager::createSprite(float width, float height, float uLeft, float vTop,
                                    float uWidth, float vHeight) {
    Sprite* sprite =
        acquireSprite(width, height, uLeft, vTop, uWidth, vHeight, textureWidth_, textureHeight_);
    if (sprite == nullptr) {
        return nullptr;
    }
    adopt(sprite);
    sprite->setImgState(static_cast<uint8_t>(defaultImgState_));
    return sprite;
}

Sprite* SpriteManager::createSpriteDefault() {
    // Unlike createSprite, this leaves defaultImgState_ unapplied: the sprite keeps the kind its
    // constructor gave it.
    auto* sprite = new Sprite();
    adopt(sprite);
    sprite->setTextureSize(textureWidth_, textureHeight_);
    return sprite;
}

// Sprites are bound to slots inside rows_ and looks_, so a push that reallocates either array
// leaves the earlier bindings dangling. Comparing the data pointers before and after detects this.
// If the capacity is exactly 256, the 257th sprite moves the arrays and all 257 are bound again,
// while the 258th binds only itself.
void SpriteManager::adopt(Sprite* sprite) {
    const SpriteRow* rowsBefore = rows_.data();
    const SpriteLook* looksBefore = looks_.data();
    sprites_.push_back(sprite);
    rows_.push_back(sprite->row());
    looks_.push_back(sprite->look());
    const bool rowsMoved = rows_.data() != rowsBefore;
    const bool looksMoved = looks_.data() != looksBefore;
    const size_t first = rowsMoved || looksMoved ? 0 : sprites_.size() - 1;
    for (size_t i = first; i < sprites_.size(); ++i) {
        sprites_[i]->bindRow(&rows_[i]);
        sprites_[i]->bindLook(&looks_[i]);
    }
}

void SpriteManager::setTextTexture(const std::shared_ptr<TextTexture>& texture) {
    // This call must come first, because setTexture resets text_ to null.
    setTexture(texture);
    text_ = texture.get();
    textImage_ = 1;
}

void SpriteManager::advanceText(uint8_t mode) {
    // The raw pointer is valid because texture_ holds the same object; a batch with a plain
    // texture has null here and is skipped.
    if (text_ != nullptr && text_->textMode_ == mode) {
        text_->advanceText();
    }
}

void SpriteManager::refreshDuplicate(uint8_t mode) {
    if (text_ != nullptr && text_->textMode_ == mode) {
        text_->refreshDuplicate();
    }
}

void SpriteManager::setTexture(std::shared_ptr<Texture> texture) {
    // Dropped before texture_ changes, since that may free the object text_ points to.
    text_ = nullptr;
    texture_ = std::move(texture);
    // A null texture leaves the earlier cached size in place.
    if (texture_ != nullptr) {
        textureWidth_ = static_cast<float>(texture_->imageInfo().width);
        textureHeight_ = static_cast<float>(texture_->imageInfo().height);
    }
}

// One pass both compacts the lists and fills the buckets, keeping the sprites' order. With places
// 0 to 3 and sprite 1 vanished, sprites 2 and 3 move to places 1 and 2 and `kept` ends at 3.
void SpriteManager::buildBuckets() {
    buckets_.clear();
    bool outside = false;
    size_t kept = 0;
    const size_t count = sprites_.size();
    for (size_t i = 0; i < count; ++i) {
        const SpriteRow row = rows_[i];
        Sprite* sprite = sprites_[i];
        if ((row.hidden & SpriteRow::kVanished) != 0) {
            delete sprite;
            continue;
        }
        // A moved sprite must be bound to its new slot; its old one is reused by a later sprite or
        // cut off by the resize below.
        if (kept != i) {
            sprites_[kept] = sprite;
            rows_[kept] = row;
            looks_[kept] = looks_[i];
            sprite->bindRow(&rows_[kept]);
            sprite->bindLook(&looks_[kept]);
        }
        ++kept;
        // Sprites hidden for another reason than vanishing stay in the lists, so they can show
        // again later.
        if (row.hidden != 0) {
            continue;
        }
        if (row.layer < kLayers && isBucketKind(row.imgState)) {
            // `kept` has already been advanced, so the sprite's compacted place is `kept - 1`, not
            // `i`.
            buckets_.add(row.layer, row.imgState, {static_cast<uint32_t>(kept - 1), row.x, row.y});
        } else {
            outside = true;
        }
    }
    // Shrinking never reallocates, so the bindings made above stay valid.
    sprites_.resize(kept);
    rows_.resize(kept);
    looks_.resize(kept);
    if (outside && !outOfTableLogged_) {
        outOfTableLogged_ = true;
        writeDebugLine("SpriteManager " + std::to_string(getId()) +
                       ": sprites outside layers 0-99 or blend kinds 0-7, 9 are not drawn");
    }
}

HRESULT SpriteManager::drawLayerState(int layer, int imgState) {
    const std::vector<SpriteBucketEntry>& bucket = buckets_.at(layer, imgState);
    if (bucket.empty() || texture_ == nullptr || owner_ == nullptr) {
        return S_OK;
    }
    owner_->stream().setTextureAndState(*texture_, getId(), imgState);
    return owner_->drawBatch(static_cast<int>(bucket.size()), bucket.data(), looks_.data());
}

HRESULT SpriteManager::drawLayer(int layer) {
    // Skips eight bucket lookups when the layer holds nothing.
    if (sprites_.empty() || buckets_.layerCount(layer) == 0) {
        return S_OK;
    }
    for (const int kind : kDrawOrder) {
        const HRESULT hr = drawLayerState(layer, kind);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

void SpriteManager::hideAll() {
    // The buckets are not touched here; they keep their entries until the next buildBuckets.
    for (Sprite* sprite : sprites_) {
        sprite->setVisible(0);
    }
}

// ---- SpriteManagerManager ----

SpriteManagerManager::SpriteManagerManager(std::unique_ptr<QuadStream> stream)
    : imageMap_(11), stream_(stream != nullptr ? std::move(stream) : makeDeviceQuadStream()) {
    imageMap_.max_load_factor(1.0f);
    createBuffers();
}

SpriteManagerManager::~SpriteManagerManager() {
    writeDebugLine("SpriteManagers " + std::to_string(count()));
    releaseBuffers();
    imageMap_.clear();
}

SpriteManagerManager::Ptr SpriteManagerManager::create(NameId name) {
    Ptr batch = ResourceManager::create(name);
    // Without an owner, drawLayerState returns S_OK and draws nothing.
    batch->owner_ = this;
    return batch;
}

SpriteManagerManager::Ptr SpriteManagerManager::createUnnamed() {
    Ptr batch = ResourceManager::createUnnamed();
    batch->owner_ = this;
    return batch;
}

void SpriteManagerManager::vanishAll() {
    ResourceManager::vanishAll();
    // The map shares ownership of its batches, so it must be emptied too; otherwise it would keep
    // them alive and could hand a vanishing one to a later sprite.
    imageMap_.clear();
}

void SpriteManagerManager::clear() {
    // The lasers the cleared objects left go first: a laser deletes its
    // collision objects, which vanish their collision displays, and those
    // displays are sprites of the batches cleared below.
    if (lasers_ != nullptr) {
        lasers_->update();
    }
    ResourceManager::clear();
    imageMap_.clear();
}

Sprite* SpriteManagerManager::createSprite(float width, float height, float sx, float sy, float ex,
                                           float ey, NameId image) {
    const Ptr batch = imageBatch(*this, imageMap_, image);
    const float tw = batch->textureWidth_;
    const float th = batch->textureHeight_;
    // Turns the pixel rectangle into a texture origin and extent. On a texture 256 wide, sx 64 and
    // ex 128 give u 0.25 and width 0.25.
    return batch->createSprite(width, height, sx / tw, sy / th, (ex - sx) / tw, (ey - sy) / th);
}

Sprite* SpriteManagerManager::createCollisionDisplay(float width, float height, float sx, float sy,
                                                     float ex, float ey, NameId image) {
    Sprite* sprite = createSprite(width, height, sx, sy, ex, ey, image);
    if (sprite != nullptr) {
        sprite->setLayer(kCollisionDisplayLayer);
        sprite->setHalfRed();
    }
    return sprite;
}

SpriteManagerManager::Ptr SpriteManagerManager::getOrCreateManager(const std::string& image) {
    return getOrCreateImageBatch(*this, imageMap_, image);
}

void SpriteManagerManager::releaseBuffers() {
    stream_->release();
}

HRESULT SpriteManagerManager::createBuffers() {
    writeDebugLine("頂点バッファを使用します");
    return stream_->create();
}

void SpriteManagerManager::bindBuffers() {
    topUpSprites();
    stream_->bind();
}

void SpriteManagerManager::update() {
    // Erasing inside the loop would invalidate its iterator, so the id is kept and erased
    // afterwards. If batches 5 and 9 are both empty, 9 overwrites 5 and goes now; 5 goes on the
    // next update.
    int32_t emptiedText = 0;
    for (const auto& [id, batch] : byId_) {
        batch->buildBuckets();
        if (batch->textImage_ != 0 && batch->sprites().empty()) {
            emptiedText = id;
        }
    }
    if (emptiedText != 0) {
        byId_.erase(emptiedText);
    }
    if (lasers_ != nullptr) {
        // Runs after the bucket pass, so a collision display vanished here keeps its place until
        // the next buildBuckets deletes it.
        lasers_->update();
    }
    if (extras_ != nullptr) {
        extras_->update();
    }
}

void SpriteManagerManager::refreshTextImages(bool paused) {
    const uint8_t mode = paused ? 1 : 0;
    for (const auto& [id, batch] : byId_) {
        if (batch->isVisible() && batch->enabled_ != 0) {
            batch->advanceText(mode);
        }
    }
    // Needs its own loop: a duplicate may have a lower id than its source and would otherwise copy
    // the text from before this frame's step.
    for (const auto& [id, batch] : byId_) {
        if (batch->isVisible() && batch->enabled_ != 0) {
            batch->refreshDuplicate(mode);
        }
    }
}

HRESULT SpriteManagerManager::drawLayer(int layer) {
    bindBuffers();
    for (const auto& [id, batch] : byId_) {
        if (!batch->isVisible() || batch->enabled_ == 0) {
            continue;
        }
        const HRESULT hr = batch->drawLayer(layer);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

void SpriteManagerManager::drawLayers(int first, int last) {
    for (int layer = first; layer <= last; ++layer) {
        // The result is dropped: a failure skips the layer's remaining batches, but its lasers,
        // its extras and the later layers still draw.
        drawLayer(layer);
        bool rebind = false;
        if (lasers_ != nullptr && lasers_->hasEntriesAtLevel(layer)) {
            lasers_->render(layer);
            rebind = true;
        }
        if (extras_ != nullptr && extras_->drawBetween(layer)) {
            rebind = true;
        }
        // One bind serves both users above, and it comes before drawEffects so that the effects
        // start with the sprite buffers bound.
        if (rebind) {
            stream_->bind();
        }
        if (extras_ != nullptr && extras_->drawEffects(layer)) {
            stream_->bind();
        }
    }
}

void SpriteManagerManager::drawLayersLow() {
    drawLayers(0, kLowLayers - 1);
}
void SpriteManagerManager::drawLayersHigh() {
    drawLayers(kLowLayers, SpriteManager::kLayers - 1);
}

HRESULT SpriteManagerManager::drawBatch(int count, const SpriteBucketEntry* sprites,
                                        const SpriteLook* looks) {
    // Only the writing and drawing are skipped; the caller has already set the texture and state.
    if (frameCounter != nullptr && frameCounter->isReplaySkipFrame()) {
        return S_OK;
    }
    // Captured by reference, so if the stream asks for the quads in several portions, each call
    // goes on where the last one stopped.
    const SpriteBucketEntry* next = sprites;
    const SpriteBucketEntry* const end = sprites + count;
    return stream_->writeAndDraw(
        static_cast<uint32_t>(count), [&next, end, looks](SpriteVertex* out, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i, ++next) {
                // A bucket's looks lie apart in their batch: ask for a
                // later one while this one is written.
                if (end - next > kPrefetchAhead) {
                    // The test above keeps this index inside the bucket: with 10 sprites, only the
                    // first two ask ahead, for entries 8 and 9.
                    __builtin_prefetch(&looks[next[kPrefetchAhead].place]);
                }
                // Four vertices per quad; the position comes from the bucket entry, not from the
                // sprite's current row.
                looks[next->place].writeQuad(out + 4 * i, next->x, next->y);
            }
        });
}

// `corners` must point to four vertices. Unlike drawBatch, this also draws on replay-skip frames.
HRESULT SpriteManagerManager::drawQuad(const SpriteVertex* corners) {
    return stream_->writeAndDraw(1, [corners](SpriteVertex* out, uint32_t) {
        std::memcpy(out, corners, QuadStream::kQuadBytes);
    });
}

// Scans the batches and returns the first one carrying the name, recording it in byName_; null
// when none matches.
SpriteManagerManager::Ptr SpriteManagerManager::findManagerByName(NameId name) {
    for (const auto& [id, batch] : byId_) {
        if (batch->hasNameId(name)) {
            byName_.emplace(name, batch);
            return batch;
        }
    }
    return nullptr;
}

int SpriteManagerManager::totalSpriteCount() const {
    int total = 0;
    for (const auto& [id, batch] : byId_) {
        // Counts hidden sprites too, and vanished ones until the next bucket pass.
        total += static_cast<int>(batch->sprites().size());
    }
    return total;
}

void prepareSpriteBatch(const std::string& image) {
    if (spriteManagerManager != nullptr) {
        // If the image is already in use, its existing sprites are hidden as well.
        spriteManagerManager->getOrCreateManager(image)->hideAll();
    }
}
