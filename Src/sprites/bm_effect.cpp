/*
 * Loads effect files with the textures, models and child effects they name, and steps and draws
 * the effects made from them. createEffect takes a reference on the file's binary through
 * loadBinary and binds an instance to it; removal gives that reference back, and the last one
 * unloads the file and its dependencies. Unloaded names stay in the caches as null entries, and
 * the bytes of files and models are kept for a later load. For drawing, each effect copies its
 * camera into the shared bmManager, beginDraw copies that into drawInfo_, and the effect then
 * draws from it.
 */
#include "Src/sprites/bm_effect.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "Src/core/archive_manager.h"
#include "Src/render/frame_passes.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gfx_math.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace fx = platform::effects;
namespace gfx = platform::gfx;

namespace {

constexpr int32_t kUnitTime = 65536;  // one frame, 16.16

// The seed of an instance: its file's name and how many effects of that
// file live, so replays see the same particles.
uint32_t instanceSeed(const std::wstring& name, int32_t users) {
    uint32_t hash = 2166136261u;
    for (const wchar_t c : name) {
        hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    }
    // Unsigned arithmetic wraps, so long names are no problem. Effects of one file that differ by
    // one in their count get neighbouring seeds.
    return hash * 31u + static_cast<uint32_t>(users);
}

gfx::Vector3 vector(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

}  // namespace

// ---- BMEffect ----

BMEffect::~BMEffect() {
    // Destroying needs the effect runtime's allocator, which is why the manager removes its
    // effects before shutting the runtime down.
    if (instance_ != nullptr && fx::allocator() != nullptr) {
        fx::EffectInstance::destroy(instance_, *fx::allocator());
    }
}

bool BMEffect::bind(BMBinary* binary, const std::wstring& name) {
    const uint8_t* bytes = binary != nullptr ? binary->handle() : nullptr;
    // The body starts right behind the header, so a shorter file must be refused before that
    // address is formed.
    if (bytes == nullptr || binary->handleSize() < fx::kHeaderSize) {
        return false;
    }
    // loadBinary has already counted this effect's reference, so for a file no other effect uses
    // the first instance is seeded with 1 and the second with 2.
    instance_ = fx::EffectInstance::create(bytes + fx::kHeaderSize, bytes, binary->handleSize(),
                                           instanceSeed(name, binary->refCount()));
    name_ = WNameId::intern(name);
    return instance_ != nullptr;
}

void BMEffect::update() {
    if (instance_ == nullptr) {
        return;
    }
    // A negative speed is held at 0, so time stands still and never runs backwards.
    instance_->update({std::max(speed_, 0.0f), 1.0f, kUnitTime});
    // Whole frames become 16.16 to match currentTime: 90 frames are 5898240. The 64-bit type
    // matters, as 32768 frames would already overflow 32 bits.
    const int64_t end = int64_t{instance_->endFrame()} << 16;
    // An end of 0 means there is no end by time, and only isFinished restarts the effect. Time
    // exactly at the end does not restart it yet.
    if (repeat_ != 0 && ((end != 0 && instance_->currentTime() > end) || instance_->isFinished())) {
        instance_->restart();
    }
}

// Overwrites the manager's one shared camera, so it must run before beginDraw for this effect, and
// the values last until the next effect's call.
void BMEffect::applyCamera() {
    if (bmManager == nullptr) {
        return;
    }
    BMManager& m = *bmManager;
    m.eye_ = {eye_.x, eye_.y, eye_.z, 0.0f};
    m.lookAt_ = {lookAt_.x, lookAt_.y, lookAt_.z, 0.0f};
    m.up_ = {up_.x, up_.y, up_.z, 0.0f};
    m.view_ = gfx::lookAtLH(vector(m.eye_), vector(m.lookAt_), vector(m.up_));
    m.projection_ = gfx::perspectiveFovLH(fieldOfView_, aspect_, nearZ_, farZ_);
}

void BMEffect::draw(fx::DrawInfo& info) {
    if (instance_ == nullptr || bmManager == nullptr) {
        return;
    }
    fx::VertexManager& vertices = bmManager->vertices();
    if (!vertices.lock()) {
        return;
    }
    // Asked once and remembered, so begin and end stay paired whatever draw does to the instance.
    const bool bracket = instance_->wantsBeginEnd();
    if (bracket) {
        instance_->beginRenderer(info);
    }
    instance_->draw(info, vertices);
    if (bracket) {
        instance_->endRenderer(info);
    }
    vertices.unlock();
    // Comes after unlock on purpose: draw runs with the vertices locked, finishDraw with them
    // released.
    instance_->finishDraw(info, vertices);
}

// ---- BMManager ----

BMManager::BMManager(gfx::Device* device) : device_(device) { setup(); }

// Effects go first, while the allocator and the name tables still exist. The runtime is shut down
// only if it still uses this manager's allocator, so one set up by someone else is left running.
BMManager::~BMManager() {
    destroyAllEffects();
    vertices_.release();
    if (fx::allocator() == &allocator_) {
        fx::shutdown();
    }
}

void BMManager::setup() {
    fx::initialize(allocator_, device_);
    for (size_t kind = 0; kind < tables_.size(); ++kind) {
        // The runtime is given the tables' addresses, so tables_ must stay in place as long as it
        // is in use.
        fx::setNameTable(static_cast<fx::TableKind>(kind), &tables_[kind]);
    }
    if (device_ != nullptr) {
        vertices_.create(*device_);
    }
    eye_ = {0.0f, 0.0f, -20.0f, 0.0f};
    lookAt_ = {0.0f, 0.0f, 0.0f, 0.0f};
    up_ = {0.0f, 1.0f, 0.0f, 0.0f};
    view_ = gfx::lookAtLH(vector(eye_), vector(lookAt_), vector(up_));
    gfx::inverse(view_, inverseView_);
    projection_ = gfx::perspectiveFovLH(40.0f, 1.7777778f, 0.1f, 1000.0f);
}

// The manager owns the effect. The returned pointer is good until the effect is marked finished
// and removed, or all effects are destroyed.
BMEffect* BMManager::createEffect(const std::wstring& name) {
    BMBinary* binary = loadBinary(name);
    if (binary == nullptr) {
        return nullptr;
    }
    auto* effect = new BMEffect();
    if (!effect->bind(binary, name)) {
        effect->release();
        // The reference taken for this effect goes with it.
        releaseBinary(name);
        return nullptr;
    }
    effects_.push_back(effect);
    return effect;
}

namespace {

// The handle of a cache entry, or null: an unloaded name keeps its entry.
template <class Handle>
Handle* cachedHandle(const std::unordered_map<WNameId, Handle*>& cache, WNameId name) {
    const auto found = cache.find(name);
    return found != cache.end() ? found->second : nullptr;
}

// The kept bytes of `name`, handed over (empty when none are kept).
std::vector<uint8_t> takeKept(std::unordered_map<WNameId, std::vector<uint8_t>>& kept,
                              WNameId name) {
    const auto found = kept.find(name);
    // The map entry stays with an empty vector in it, ready to take the bytes back at the next
    // unload.
    return found != kept.end() ? std::exchange(found->second, {}) : std::vector<uint8_t>{};
}

}  // namespace

// Returns the binary with one reference for the caller, or null. A cached file only gains a
// reference; its dependencies are not counted again, because they are held once by the binary and
// not by each user.
BMBinary* BMManager::loadBinary(const std::wstring& name) {
    const WNameId id = WNameId::intern(name);
    if (BMBinary* cached = cachedHandle(binaries_, id)) {
        cached->addRef();
        return cached;
    }
    // If A names B and B names A, the inner request for A finds it here and gets null. B then
    // loads without that child and holds no reference to it.
    if (std::find(loading_.begin(), loading_.end(), id) != loading_.end()) {
        writeDebugLine("BMManager: " + toNarrowString(name) +
                       " は読み込み中です (子エフェクトの循環を打ち切りました)");
        return nullptr;
    }
    std::vector<uint8_t> bytes = takeKept(keptFiles_, id);
    if (bytes.empty()) {
        const std::string entry = toNarrowString(name);
        if (!archiveEntryExists("bm", entry)) {
            return nullptr;
        }
        bytes = loadArchiveEntry("bm", entry);
        keptFiles_.try_emplace(id);  // the room its bytes are kept in once unloaded
    }
    auto* binary = new BMBinary();
    std::string error;
    // takeKept has emptied the kept entry, so after a failure the next attempt reads the archive
    // again.
    if (!binary->load(std::move(bytes), error)) {
        writeDebugLine("BMManager: " + toNarrowString(name) + " を読み込めません: " + error);
        binary->release();
        return nullptr;
    }
    // Works as a stack: a child's load pushes and pops its own name before the parent goes on.
    loading_.push_back(id);
    const fx::HeaderView& header = binary->header();
    for (const fx::NameList list : {fx::NameList::Textures, fx::NameList::Textures2}) {
        for (uint32_t i = 0; i < header.count(list); ++i) {
            const WNameId texture = listedName(header, list, i);
            // Non-null only for a handle created by this call. One that was already cached has
            // gained a reference and is in the table from its first load.
            if (BMTexture* handle = getTexture(texture.text())) {
                if (!handle->hasTexture()) {
                    // The author sees it: the effect draws, but untextured.
                    writeDebugProblem("effect " + toNarrowString(name) + ": its texture " +
                                      toNarrowString(texture.text()) +
                                      ".dds cannot be had; its particles draw untextured");
                }
                table(fx::TableKind::Textures)
                    .insert(texture.text(), static_cast<fx::TextureHandle*>(handle));
            }
        }
    }
    for (uint32_t i = 0; i < header.count(fx::NameList::Models); ++i) {
        const WNameId model = listedName(header, fx::NameList::Models, i);
        if (BMModel* handle = getModel(model.text())) {
            table(fx::TableKind::Models).insert(model.text(), static_cast<fx::BytesHandle*>(handle));
        }
    }
    for (uint32_t i = 0; i < header.count(fx::NameList::Children); ++i) {
        // Held as an interned id, because the nested load below overwrites nameBuffer_.
        const WNameId child = listedName(header, fx::NameList::Children, i);
        if (BMBinary* handle = loadBinary(child.text())) {
            // Bit i records that child i holds a reference, so child 3 sets the value 8;
            // releaseBinary gives back only the children marked here.
            binary->childrenHeld_ |= uint64_t{1} << i;
            table(fx::TableKind::EffectFiles)
                .insert(child.text(), static_cast<fx::BytesHandle*>(handle));
        }
    }
    loading_.pop_back();
    // Entered only once the dependencies are loaded; until then the name is known through loading_
    // alone, which is what makes the cycle test work.
    binaries_[id] = binary;
    return binary;
}

// The buffer is shared by all calls, so the name is interned before it is returned and stays valid
// after the next call.
WNameId BMManager::listedName(const fx::HeaderView& header, fx::NameList list, uint32_t i) {
    header.nameInto(list, i, nameBuffer_);
    return WNameId::intern(nameBuffer_);
}

template <class Handle>
Handle* BMManager::getHandle(Cache<Handle>& cache, const std::wstring& name,
                             const wchar_t* extension) {
    const WNameId id = WNameId::intern(name);
    if (Handle* cached = cachedHandle(cache, id)) {
        // The caller's reference is taken although null is returned: null means "already
        // registered" here, not a failure.
        cached->addRef();
        return nullptr;
    }
    auto* handle = new Handle();
    // Cached whether or not the load below succeeds, so a missing file is not tried again for
    // every effect that names it.
    cache[id] = handle;
    fileName_.assign(name).append(extension);
    if constexpr (std::is_same_v<Handle, BMModel>) {
        std::vector<uint8_t> kept = takeKept(keptModels_, id);
        if (kept.empty()) {
            // Makes the slot that releaseDependency later looks for; without it the model's bytes
            // would not be kept.
            keptModels_.try_emplace(id);
        }
        handle->load(fileName_, std::move(kept));
    } else {
        handle->load(fileName_);
    }
    return handle;
}

BMTexture* BMManager::getTexture(const std::wstring& name) {
    return getHandle(textures_, name, L".dds");
}

BMModel* BMManager::getModel(const std::wstring& name) { return getHandle(models_, name, L".m3r"); }

template <class Handle>
void BMManager::releaseDependency(Cache<Handle>& cache, fx::TableKind kind,
                                  const std::wstring& name) {
    const auto found = cache.find(WNameId::intern(name));
    if (found == cache.end() || found->second == nullptr) {
        return;
    }
    Handle* handle = found->second;
    if (handle->refCount() == 1) {
        // The name leaves the runtime's table and the cache before the handle is released, so
        // neither can hand out a freed one.
        table(kind).remove(name);
        found->second = nullptr;
        if constexpr (std::is_same_v<Handle, BMModel>) {
            if (const auto kept = keptModels_.find(found->first); kept != keptModels_.end()) {
                // The bytes must be taken out before the release below, which drops the last
                // reference.
                kept->second = handle->takeBytes();
            }
        }
    }
    handle->release();
}

// With other users left, only the count drops. The last release undoes loadBinary: dependencies
// are given back, the file's bytes are kept, and then the binary goes.
void BMManager::releaseBinary(const std::wstring& name) {
    const WNameId id = WNameId::intern(name);
    BMBinary* binary = cachedHandle(binaries_, id);
    if (binary == nullptr) {
        return;
    }
    if (binary->refCount() >= 2) {
        binary->release();
        return;
    }
    // Cleared before the children are walked, so a nested release that comes back to this name
    // finds nothing and returns.
    binaries_[id] = nullptr;
    const fx::HeaderView& header = binary->header();
    for (const fx::NameList list : {fx::NameList::Textures, fx::NameList::Textures2}) {
        for (uint32_t i = 0; i < header.count(list); ++i) {
            // One release per listing matches one reference per listing: a texture named twice was
            // counted to 2 while loading and goes to 1, then away.
            releaseDependency(textures_, fx::TableKind::Textures, listedName(header, list, i).text());
        }
    }
    for (uint32_t i = 0; i < header.count(fx::NameList::Models); ++i) {
        releaseDependency(models_, fx::TableKind::Models,
                          listedName(header, fx::NameList::Models, i).text());
    }
    for (uint32_t i = 0; i < header.count(fx::NameList::Children); ++i) {
        if ((binary->childrenHeld_ & (uint64_t{1} << i)) == 0) {
            continue;  // refused while loading (a cycle): no reference held
        }
        const WNameId child = listedName(header, fx::NameList::Children, i);
        const BMBinary* held = cachedBinary(child.text());
        // A count of 1 means the call below unloads the child, so its table entry has to go first.
        if (held != nullptr && held->refCount() == 1) {
            table(fx::TableKind::EffectFiles).remove(child.text());
        }
        releaseBinary(child.text());
    }
    if (const auto kept = keptFiles_.find(id); kept != keptFiles_.end()) {
        // Done after the lists are read, since header is a view of this binary and its names may
        // no longer be readable once the bytes are moved out.
        kept->second = binary->takeBytes();
    }
    binary->release();
}

BMBinary* BMManager::cachedBinary(const std::wstring& name) const {
    return cachedHandle(binaries_, WNameId::intern(name));
}

BMTexture* BMManager::cachedTexture(const std::wstring& name) const {
    return cachedHandle(textures_, WNameId::intern(name));
}

BMModel* BMManager::cachedModel(const std::wstring& name) const {
    return cachedHandle(models_, WNameId::intern(name));
}

void BMManager::removeEffect(BMEffect* effect) {
    const WNameId name = effect->nameId();  // interned: outlives the effect
    // The effect goes before the binary, as its instance was created over the binary's bytes.
    effect->release();
    releaseBinary(name.text());
}

void BMManager::removeFinishedEffects() {
    // Stable: the survivors keep their order.
    size_t kept = 0;
    for (BMEffect* effect : effects_) {
        if (effect->finished_ != 0) {
            removeEffect(effect);
        } else {
            // Writing never overtakes reading, so the list can be packed in place: of A, B and C
            // with B finished, A and C move to the front and kept is 2.
            effects_[kept++] = effect;
        }
    }
    // Cuts off the leftover tail, which may still hold pointers to released effects.
    effects_.resize(kept);
}

void BMManager::destroyAllEffects() {
    for (BMEffect* effect : effects_) {
        removeEffect(effect);
    }
    effects_.clear();
    // Cleared after the effects, because removing them puts bytes back into both stores.
    keptFiles_.clear();
    keptModels_.clear();
}

void BMManager::beginDraw() {
    drawInfo_.inverseView = inverseView_;
    drawInfo_.view = view_;
    drawInfo_.projection = projection_;
    drawInfo_.device = device_;
    drawInfo_.colours = {fx::Colour{1, 1, 1, 1}, fx::Colour{1, 1, 1, 1},
                         fx::Colour{0.2f, 0.2f, 0.2f, 1.0f}};
    // Added to the flags and not assigned, so bits set elsewhere stay.
    drawInfo_.flags |= fx::draw_flag::kGlobalColour0 | fx::draw_flag::kGlobalColour1 |
                       fx::draw_flag::kAmbient;
    if (device_ != nullptr) {
        const gfx::Viewport viewport = device_->viewport();
        drawInfo_.viewportWidth = static_cast<float>(viewport.width);
        drawInfo_.viewportHeight = static_cast<float>(viewport.height);
    }
}

void BMManager::endDraw() {
    if (device_ != nullptr) {
        device_->setTexture(0, nullptr);
        device_->setPassProgram(nullptr);  // no vertex or pixel shader
    }
}

// Draws the flat effects of one layer in list order; those with threeD_ set are left to
// draw3DEffects. The result says whether such an effect was asked to draw, even if its draw
// returned early.
bool BMManager::drawLayer(int layer) {
    bool drew = false;
    for (BMEffect* effect : effects_) {
        if (effect->layer_ != layer) {
            continue;
        }
        effect->applyCamera();
        beginDraw();
        if (effect->threeD_ == 0) {
            effect->draw(drawInfo_);
            drew = true;
        }
        endDraw();
    }
    return drew;
}

// Takes no account of layer_: the effects with threeD_ set are drawn together in list order.
void BMManager::draw3DEffects() {
    for (BMEffect* effect : effects_) {
        effect->applyCamera();
        beginDraw();
        if (effect->threeD_ != 0) {
            effect->draw(drawInfo_);
        }
        endDraw();
    }
}

// Effects give up their device objects before the shared vertices go; onDeviceRestored works the
// other way round, so the vertices are there again first.
void BMManager::onDeviceLost() {
    for (BMEffect* effect : effects_) {
        if (effect->instance_ != nullptr) {
            effect->instance_->releaseDeviceObjects();
        }
    }
    vertices_.release();
}

void BMManager::onDeviceRestored() {
    if (device_ != nullptr) {
        vertices_.create(*device_);
    }
    for (BMEffect* effect : effects_) {
        if (effect->instance_ != nullptr) {
            effect->instance_->restoreDeviceObjects();
        }
    }
}

// ---- The frame pipeline's view ----

namespace {

// Looks up bmManager at each call, so the view stays usable while no manager exists and simply
// does nothing then.
class BMPassView final : public EffectMiddlewarePassView {
public:
    void removeFinishedEffects() override {
        if (bmManager != nullptr) {
            bmManager->removeFinishedEffects();
        }
    }
    void resetWriteOffset() override {
        if (bmManager != nullptr) {
            bmManager->resetWriteOffset();
        }
    }
    void draw3DEffects() override {
        if (bmManager != nullptr) {
            bmManager->draw3DEffects();
        }
    }
};

}  // namespace

EffectMiddlewarePassView& bmPassView() {
    // Built on the first call and kept until the program ends, so the returned reference may be
    // stored.
    static BMPassView view;
    return view;
}
