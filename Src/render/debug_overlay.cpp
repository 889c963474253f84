// RenderManager::drawDebugInfo: the debug overlay over the composed frame.
//
// Numbers are written as boost::lexical_cast writes them (floats with 9 and
// doubles with 17 significant digits, integers in decimal); the labels keep
// their padding, which lines them up in the debug font. This path runs only
// with the debug-display setting on, so its text building stays out of the
// steady frame of a normal run.

#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <string>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/selectable_object.h"
#include "Src/render/d3d_object.h"
#include "Src/render/frame_passes.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_info.h"
#include "shared/system_info.h"

namespace {

// Both names are interned once, when the file's statics are initialised, so drawing a frame looks
// the variables up by id without interning strings.
const NameId tensionVar = NameId::intern("tension");
const NameId revengeFrameVar = NameId::intern("bulletrevengeframe");

// A line showing the truncated average of a profiler section.
struct SectionLine {
    int32_t x;
    int32_t y;
    const char* label;
    // The key handed to profileAverage. The label may differ from it: "calcMesh1" shows section
    // "calcMeshGroup1".
    const char* section;
};

// These rows fill y 140 to 300 in steps of 20, between the Sound line at 120 and the Frame line at
// 320, both placed by hand in drawDebugInfo. Another row here means moving the lines below it.
constexpr SectionLine kColumn1Sections[] = {
    {10, 140, "ExecBullet    ", "execBullet"},
    {10, 160, "Collision     ", "CollisionObject"},
    {10, 180, "SoundDecode   ", "SoundDecode"},
    {10, 200, "Render        ", "Render"},
    {10, 220, " RenderMesh1  ", "RenderMesh1"},
    {10, 240, " RenderMesh2  ", "RenderMesh2"},
    {10, 260, " RenderSprite1 ", "RenderSprite1"},
    {10, 280, " RenderSprite2 ", "RenderSprite2"},
    {10, 300, "Present       ", "Present"},
};

// RenderMesh1 and RenderMesh2 stand in both columns. The last row is at y 220, and the Laser line
// follows at 240.
constexpr SectionLine kColumn2Sections[] = {
    {240, 0, " RenderMesh1  ", "RenderMesh1"},
    {240, 20, " RenderMesh2  ", "RenderMesh2"},
    {240, 40, " RenderMesh3  ", "RenderMesh3"},
    {240, 60, " RenderMesh4  ", "RenderMesh4"},
    {240, 80, " RenderMesh5  ", "RenderMesh5"},
    {240, 100, "calcMesh1   ", "calcMeshGroup1"},
    {240, 120, "calcMesh2   ", "calcMeshGroup2"},
    {240, 140, "calcMesh3   ", "calcMeshGroup3"},
    {240, 160, "calcMesh4   ", "calcMeshGroup4"},
    {240, 200, "drawMesh1  ", "drawMeshGroup1"},
    {240, 220, "drawMesh2  ", "drawMeshGroup2"},
};

// lexical_cast writes a char-sized integer as a character, not as digits, so widen such a value
// before passing it.
template <class T>
std::string text(T value) {
    return boost::lexical_cast<std::string>(value);
}

}  // namespace

void RenderManager::drawDebugInfo() {
    // The tests short-circuit from left to right, so each pointer is checked before it is
    // followed. The code below dereferences the manager, the player, systemInfo and d3dObject
    // without testing them again.
    if (bulletObjectManager == nullptr || bulletObjectManager->player_ == nullptr ||
        systemInfo == nullptr || systemInfo->debugDisplay_ == 0 || d3dObject == nullptr) {
        return;
    }
    // This call draws as well as answers, so it must run once per frame and ahead of the other
    // lines. With no overlay view installed it returns false and the rest is drawn.
    if (debugOverlayPass().drawWatchList()) {
        return;
    }
    D3DObject& d3d = *d3dObject;
    const BulletObject& player = *bulletObjectManager->player_;
    const auto line = [&d3d](int32_t x, int32_t y, const char* label, const std::string& value) {
        d3d.drawDebugTextDefault(x, y, label + value);
    };
    const auto sections = [&line](const auto& table) {
        for (const SectionLine& s : table) {
            // A missing frame counter gives 0 for each section, so the rows keep their places on
            // screen.
            const float average = frameCounter != nullptr ? frameCounter->profileAverage(s.section) : 0.0f;
            // The cast drops the fraction: an average of 2.9 shows as 2, and 0.8 as 0.
            line(s.x, s.y, s.label, text(static_cast<int32_t>(average)));
        }
    };
    const DebugOverlayView& overlay = debugOverlayPass();
    const float fps = frameCounter != nullptr ? frameCounter->fps : 0.0f;
    line(10, 0, "x = ", text(player.x()));
    line(10, 20, "y = ", text(player.y()));
    line(10, 40, "fps = ", text(static_cast<int32_t>(fps)));
    line(10, 80, "Bullets = ", text(bulletObjectManager->numBullet()));
    line(10, 100, "Sprites = ", text(spritePass().totalSpriteCount()));
    line(10, 120, "Sound = ",
         text(overlay.soundObjectCount()) + " Track =" + text(overlay.soundTrackCount()));
    sections(kColumn1Sections);
    line(10, 320, "Frame         ", text(frameCounter != nullptr ? frameCounter->frameNumber : 0u));
    // Texture memory in MiB: what the device has given out since it was
    // made, and what it still offers.
    int64_t used = 0;
    int64_t available = 0;
    if (d3d.device() != nullptr) {
        // Widening to signed 64 bits before subtracting lets the difference go below zero instead
        // of wrapping, should the device report more than textureMemory_. With 4000 MiB at
        // creation and 3500 MiB now, used is 500 and available 3500.
        const auto now = static_cast<int64_t>(d3d.device()->availableTextureMem());
        used = (static_cast<int64_t>(d3d.textureMemory_) - now) / 1048576;
        available = now / 1048576;
    }
    line(10, 340, "UsedTexMem    ", text(used));
    line(10, 360, "AvailTexMem   ", text(available));
    line(10, 380, "Texture       ", text(textureManager != nullptr ? textureManager->count() : 0u));
    line(10, 400, "Mesh          ", text(meshPass().meshCount()));
    const SelectableObjectManager* selectable = bulletObjectManager->selectmgr_.get();
    line(10, 420, "Selectable    ", text(selectable != nullptr ? selectable->count() : 0));
    line(10, 440, "Particle    ", text(particlePass().particleCount()));
    line(10, 460, "Tension    ", text(gameInfo != nullptr ? gameInfo->getVarById(tensionVar) : 0.0));
    line(10, 480, "RevFrame    ",
         text(gameInfo != nullptr ? gameInfo->getVarById(revengeFrameVar) : 0.0));

    sections(kColumn2Sections);
    const LaserLists* lasers = bulletObjectManager->laserLists();
    // Only the Shot list is counted; lasers in another list do not show in this number.
    const size_t laserCount = lasers != nullptr ? lasers->objects(LaserListId::Shot).size() : 0u;
    line(240, 240, "Laser  ", text(static_cast<uint32_t>(laserCount)));
    line(240, 280, "Vertex  ", text(meshPass().vertexTotal()));
    line(240, 300, "Index   ", text(meshPass().indexTotal()));
    line(240, 320, "Version ", systemInfo->getVersionText());
}
