#pragma once
// BMEffect: one running particle effect, attached to an object, with its own
// camera; BMManager: the one manager that sets the effect runtime up, loads
// and shares effect files, textures and models by reference count, and
// draws effects in the sprite layers (2-D) and the mesh pass (3-D).
//
// Lifetime: an effect lives from `BMManager::createEffect` to the first
// `removeFinishedEffects` after its owner set its finished flag (or to
// `destroyAllEffects`); the manager owns it, the object only points at it.
// An effect file, with its textures, models and child files, stays loaded
// while one effect made from it lives, and is unloaded with the last. What
// loading it again needs from the packs, the bytes of the file and of its
// models, is kept until the scene ends (destroyAllEffects), so an effect made
// again in play reads no pack and takes nothing from the heap. Main thread
// only.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"
#include "Src/objects/object_services.h"
#include "Src/sprites/bm_objects.h"
#include "platform/effects/effect_runtime.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {
class Device;
}

class BMManager;

class BMEffect : public BMObject, public ObjectEffect {
    // Effects come and go in play (a hit's burst): their blocks come from
    // and go back to the BMEffect pool, so a burst allocates nothing once
    // as many have lived at once.
    VELLIS_POOLED_CLASS(BMEffect)

public:
    struct Vector3 {
        float x, y, z;
    };

    BMEffect() = default;
    // Destroys the runtime instance (with the manager's allocator).
    ~BMEffect() override;

    // An instance of the effect file's effect data; the name kept. False
    // when the runtime makes none.
    bool bind(BMBinary* binary, const std::wstring& name);
    // One logic step: the runtime advances the instance by max(speed, 0),
    // and a repeating effect that ran out starts again.
    void update() override;
    // The effect's eye, look-at, up and projection into the manager's view
    // and projection (the inverse view stays the manager's own).
    void applyCamera();
    // Locks the vertex manager's buffer, has the runtime write and draw the
    // instance, unlocks.
    void draw(platform::effects::DrawInfo& info);
    const std::wstring& getName() const { return name_.text(); }
    WNameId nameId() const { return name_; }

    void setFinished() override { finished_ = 1; }
    bool isFinished() const override { return finished_ != 0; }
    void setLayer(int level) override { layer_ = level; }
    platform::effects::EffectInstance* instance() const { return instance_; }

    platform::effects::EffectInstance* instance_ = nullptr;
    float speed_ = 1.0f;  // time scale; below 0 counts as 0
    WNameId name_;
    int32_t layer_ = 1;
    int32_t finished_ = 0;
    int32_t repeat_ = 0;
    int32_t threeD_ = 0;
    // The camera: eye and look-at in the effect's units; the field of view
    // goes to the perspective as radians (40 means 40 radians).
    Vector3 eye_{0.0f, 0.0f, -20.0f};
    Vector3 lookAt_{0.0f, 0.0f, 0.0f};
    Vector3 up_{0.0f, 1.0f, 0.0f};
    float fieldOfView_ = 40.0f;
    float aspect_ = 1.7777778f;
    float nearZ_ = 0.1f;
    float farZ_ = 1000.0f;
};

VELLIS_POOL_TRAITS(BMEffect, "BMEffectAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)

class BMManager : public BMObject {
public:
    // Null device: effects load and play but draw nothing.
    explicit BMManager(platform::gfx::Device* device);
    ~BMManager() override;

    // Resets the runtime and gives it the allocator, the device and the
    // name tables; makes the vertex buffers; the default camera.
    void setup();

    // A new effect in the list; null when the file cannot be had or the
    // runtime makes no instance. Virtual so that tests of the script
    // functions stand in for the manager.
    virtual BMEffect* createEffect(const std::wstring& name);
    // The effect file of that name with one more reference, loading it with
    // its textures, models and children when missing; null when the "bm"
    // pack has no such entry, the file is refused, or it is being loaded
    // already (a file that lists itself); nothing cached then.
    BMBinary* loadBinary(const std::wstring& name);
    // A new texture or model handle entered in the cache, or null when the
    // cache held one (one more reference taken: the runtime's table has it).
    BMTexture* getTexture(const std::wstring& name);
    BMModel* getModel(const std::wstring& name);
    // One user of the effect file less; the last one unloads it with the
    // textures, models and children only it held.
    void releaseBinary(const std::wstring& name);

    // The effect goes, and with it one user of its file.
    void removeEffect(BMEffect* effect);
    // Once per frame before drawing, drawn or not.
    void removeFinishedEffects();
    // Every effect goes, and the bytes kept of unloaded files with them (the
    // scene switch, the release).
    void destroyAllEffects();

    // The effects of a sprite layer, after everything else of the layer;
    // true when one was drawn (the sprite buffers are to be bound again).
    bool drawLayer(int layer);
    // The 3-D effects, in the mesh pass.
    void draw3DEffects();
    void beginDraw();
    void endDraw();
    // Once per frame after BeginScene.
    void resetWriteOffset() { vertices_.resetWritePosition(); }

    // Around a device reset: the instances' device objects and the vertex
    // buffers go before, and come back after.
    void onDeviceLost();
    void onDeviceRestored();

    const std::vector<BMEffect*>& effects() const { return effects_; }
    platform::effects::NameTable& table(platform::effects::TableKind kind) {
        return tables_[static_cast<size_t>(kind)];
    }
    BMBinary* cachedBinary(const std::wstring& name) const;
    BMTexture* cachedTexture(const std::wstring& name) const;
    BMModel* cachedModel(const std::wstring& name) const;
    const platform::effects::VertexManager& vertices() const { return vertices_; }
    platform::effects::VertexManager& vertices() { return vertices_; }
    BMAllocator& allocator() { return allocator_; }

    // The camera BMEffect::applyCamera writes.
    platform::gfx::Matrix view_;
    platform::gfx::Matrix inverseView_;
    platform::gfx::Matrix projection_;
    std::array<float, 4> eye_{};
    std::array<float, 4> lookAt_{};
    std::array<float, 4> up_{};

private:
    // An unloaded name keeps its entry, with no handle: loading it again
    // takes no heap memory.
    template <class Handle>
    using Cache = std::unordered_map<WNameId, Handle*>;
    template <class Handle>
    static Cache<Handle> makeCache();
    // Releases a texture or model the file lists, dropping it from its cache
    // and table when this was its last user.
    template <class Handle>
    void releaseDependency(Cache<Handle>& cache, platform::effects::TableKind kind,
                           const std::wstring& name);
    template <class Handle>
    Handle* getHandle(Cache<Handle>& cache, const std::wstring& name, const wchar_t* extension);
    // Entry i of a list of the file, interned (its text outlives the next
    // lookup and the loading of children).
    WNameId listedName(const platform::effects::HeaderView& header,
                       platform::effects::NameList list, uint32_t i);

    platform::effects::VertexManager vertices_;
    std::array<platform::effects::NameTable, 3> tables_;
    platform::effects::DrawInfo drawInfo_;
    BMAllocator allocator_;
    std::vector<BMEffect*> effects_;
    Cache<BMBinary> binaries_;
    Cache<BMTexture> textures_;
    Cache<BMModel> models_;
    platform::gfx::Device* device_;
    // Files whose loading has started and not ended: a child among them is
    // a cycle.
    std::vector<WNameId> loading_;
    // The bytes of files and models read from the packs in this scene, by
    // name: empty while loaded (the file or model holds them), filled when
    // unloaded, so that loading them again reads no pack. Until
    // destroyAllEffects.
    std::unordered_map<WNameId, std::vector<uint8_t>> keptFiles_;
    std::unordered_map<WNameId, std::vector<uint8_t>> keptModels_;
    // Reused buffers: a listed name as read, a name with its extension.
    std::wstring nameBuffer_;
    std::wstring fileName_;
};

// The frame pipeline's view of `bmManager` (frame_passes.h): finished
// effects removed, the write position reset, the 3-D effects drawn; nothing
// while there is no manager.
class EffectMiddlewarePassView;
EffectMiddlewarePassView& bmPassView();

// The manager, made at start-up with the device after the other managers;
// null before and after, and then no effect is ever made.
inline BMManager* bmManager = nullptr;
