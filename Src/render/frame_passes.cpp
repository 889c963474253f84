/*
 * Gives the frame pipeline a usable view for each pass, whether or not a subsystem has installed
 * one.
 */
#include "Src/render/frame_passes.h"

FramePasses framePasses;

namespace {
template <class View>
View& installedOr(View* view) {
    // One shared do-nothing object per view type; being static, it outlives the returned
    // reference.
    static View nothing;
    return view != nullptr ? *view : nothing;
}
}  // namespace

SpritePassView& spritePass() { return installedOr(framePasses.sprites); }
MeshPassView& meshPass() { return installedOr(framePasses.meshes); }
WaterPassView& waterPass() { return installedOr(framePasses.water); }
ParticlePassView& particlePass() { return installedOr(framePasses.particles); }
EffectMiddlewarePassView& effectMiddlewarePass() { return installedOr(framePasses.effects); }
DebugOverlayView& debugOverlayPass() { return installedOr(framePasses.debugOverlay); }
