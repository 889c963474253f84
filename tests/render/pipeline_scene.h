#pragma once
// A frame pipeline as the game's start-up builds it at quality 3, for the
// steady-frame allocation test and the pipeline benchmark: targets 0, 2, 3,
// 6, 20, 21 and the bloom chain 4, 5, 8 to 13, render sprites 1 to 8, the
// shipped effects (packed from content/effect into a scratch game folder,
// which becomes the working directory), a game state with bloom, star and
// both blurs forced on and the 3-D layer redrawn every frame, and a mesh
// pass that asks for bloom but draws nothing (an empty scene).
//
// It installs d3dObject, gameInfo, frameCounter, effectManager, the archive
// manager and the mesh view for its lifetime and puts the previous ones
// back. Main thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/frame_counter.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/runtime/game_info.h"

namespace render_test {

class PipelineScene {
public:
    // `d3d` has its device; `effectSources` holds the shipped effect files;
    // `folder` is a scratch folder for the game copy.
    PipelineScene(D3DObject& d3d, const std::string& effectSources, const std::string& folder)
        : previousFolder_(std::filesystem::current_path()),
          previousObject_(d3dObject),
          previousGame_(gameInfo),
          previousClock_(frameCounter),
          previousEffects_(effectManager),
          previousMeshes_(framePasses.meshes) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::current_path(folder);
        archive::packFolder(effectSources, "Contents/effect", archive::PackMode::Plain);
        createArchiveManager();
        d3dObject = &d3d;
        gameInfo = &game_;
        frameCounter = &clock_;
        effectManager = &effects_;
        framePasses.meshes = &meshes_;
        d3d.setDefaultRenderState();
        d3d.createRenderTarget(0, 0, 0, kRenderTargetBackBuffer, platform::gfx::Format::A8R8G8B8,
                               platform::gfx::Format::D16, 1);
        for (const auto& [index, width, height] :
             {Target{2, 1024, 1024}, {3, 1024, 1024}, {6, 1024, 1024}, {20, 1024, 1024},
              {21, 1024, 512}, {4, 1024, 1024}, {5, 512, 512}, {8, 256, 256}, {9, 256, 256},
              {10, 128, 128}, {11, 128, 128}, {12, 64, 64}, {13, 64, 64}}) {
            d3d.createRenderTarget(index, width, height, kRenderTargetEffect,
                                   platform::gfx::Format::A8R8G8B8, platform::gfx::Format::D16, 1);
        }
        for (int32_t i = 1; i <= 8; ++i) {
            d3d.createRenderSprite(i, 1024, 1024);
        }
        for (const auto& [name, value] :
             {std::pair{"hdr_mode", 1.0}, {"hdr_bloom", 0.6}, {"hdr_bloom2", 0.4},
              {"hdr_alpha", 160.0}, {"hdr_red", 255.0}, {"hdr_green", 255.0}, {"hdr_blue", 255.0},
              {"hdr_star", 0.7}, {"hdr_star2", 0.5}, {"blurx", 512.0}, {"blury", 288.0},
              {"blurpower", 2.0}, {"pressureblurx", 300.0}, {"pressureblury", 200.0},
              {"pressureblurpower", 1.0}}) {
            game_.setGlobalVar(name, value);
        }
    }
    ~PipelineScene() {
        d3dObject->releaseRenderTargets();
        effects_.clear();
        destroyArchiveManager();
        framePasses.meshes = previousMeshes_;
        effectManager = previousEffects_;
        frameCounter = previousClock_;
        gameInfo = previousGame_;
        d3dObject = previousObject_;
        std::filesystem::current_path(previousFolder_);
    }
    PipelineScene(const PipelineScene&) = delete;
    PipelineScene& operator=(const PipelineScene&) = delete;

    // One drawn frame with the 3-D layer redrawn.
    void frame() {
        game_.setGlobalVar("resetredrawneeded", 1.0);
        d3dObject->render();
    }
    FrameCounter& clock() { return clock_; }

private:
    struct Target {
        int32_t index, width, height;
    };
    // Indices to draw, so bloom runs; nothing drawn.
    class EmptyScene final : public MeshPassView {
    public:
        uint32_t indexTotal() const override { return 1; }
    };

    std::filesystem::path previousFolder_;
    D3DObject* previousObject_;
    GameInfo* previousGame_;
    FrameCounter* previousClock_;
    EffectManager* previousEffects_;
    MeshPassView* previousMeshes_;
    GameInfo game_;
    FrameCounter clock_;
    EffectManager effects_;
    EmptyScene meshes_;
};

}  // namespace render_test
