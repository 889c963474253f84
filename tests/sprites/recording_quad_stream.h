/*
 * Each noted device call becomes one Call appended to a vector the test owns, so order and
 * arguments can be compared after a pass has run. Locks point into one array of four vertices per
 * quad, which vertex() reads back. Unlocks leave no entry.
 */
#pragma once
// A quad stream that records what the sprite and laser passes ask of the
// device and keeps the written vertices in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/render/texture.h"
#include "Src/sprites/quad_stream.h"

namespace sprite_test {

struct Call {
    enum Kind { Create, Release, Bind, Lock, Draw, State, Cull } kind;
    uint32_t a = 0;  // lock/draw: first quad; state: texture id; cull: on
    uint32_t b = 0;  // lock/draw: quads; state: draw state
    uint32_t flags = 0;
    const Texture* texture = nullptr;
    // Compares every field, the texture pointer too, so an expected State call must name the same
    // Texture object.
    friend bool operator==(const Call&, const Call&) = default;
};

class RecordingQuadStream final : public QuadStream {
public:
    // The vector is borrowed and must outlive the stream. With record false it stays untouched,
    // but locks still hand out real memory.
    explicit RecordingQuadStream(std::vector<Call>* calls, bool record = true)
        : calls_(calls), record_(record), vertices_(static_cast<size_t>(kCapacity) * 4) {}

    HRESULT create() override { return note({Call::Create}), S_OK; }
    void release() override { note({Call::Release}); }
    void bind() override { note({Call::Bind}); }
    HRESULT lock(uint32_t firstQuad, uint32_t quads, uint32_t flags, SpriteVertex** out) override {
        // Noted before the failure check, so a refused lock still appears in the list; its out
        // pointer is left unset.
        note({Call::Lock, firstQuad, quads, flags});
        if (failLocks) {
            return E_FAIL;
        }
        *out = vertices_.data() + static_cast<size_t>(firstQuad) * 4;
        return S_OK;
    }
    HRESULT unlock() override { return S_OK; }
    HRESULT drawQuads(uint32_t firstQuad, uint32_t quads) override {
        note({Call::Draw, firstQuad, quads});
        return S_OK;
    }
    HRESULT setTextureAndState(const Texture& texture, int32_t textureId,
                               int32_t drawState) override {
        // The 0 fills the unused flags so that the texture's address lands in its own field.
        note({Call::State, static_cast<uint32_t>(textureId), static_cast<uint32_t>(drawState), 0,
              &texture});
        return S_OK;
    }
    void setCulling(bool on) override { note({Call::Cull, on ? 1u : 0u}); }

    const SpriteVertex& vertex(uint32_t quad, uint32_t corner) const {
        // Corner 1 of quad 2 is element 9, the same layout lock uses for its start.
        return vertices_[static_cast<size_t>(quad) * 4 + corner];
    }
    bool failLocks = false;

private:
    void note(const Call& call) {
        if (record_) {
            calls_->push_back(call);
        }
    }
    std::vector<Call>* calls_;
    bool record_;
    std::vector<SpriteVertex> vertices_;
};

// The calls of one kind, in order.
inline std::vector<Call> only(const std::vector<Call>& calls, Call::Kind kind) {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.kind == kind) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace sprite_test
