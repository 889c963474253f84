#pragma once
// The Direct3D object of the renderer: the display modes, the window and
// full-screen switch, device reset, and the frame's drawing and presentation.
//
// This is the least implementation the application shell needs until the
// rendering subsystem is built: the "device" is the main window's GL context,
// drawing clears the frame to the background colour, and presentation keeps
// the frame clock's order (wait, present, tick). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/core/shell_services.h"
#include "shared/hresult.h"

class RenderManager {
public:
    virtual ~RenderManager() = default;

    // Draws one frame.
    void render();
    // In order: "Present" profiled; the frame wait unless "dontwaitframe";
    // a sleep of "waitframe" ms when above 0; the swap unless the replay skips
    // this frame; FrameCounter::tick.
    HRESULT present();
    // The part of a frame that keeps render state moving without drawing.
    void updateWithoutDraw();

    // Background clear colour (0..255 each).
    int32_t bgRed_ = 0;
    int32_t bgGreen_ = 0;
    int32_t bgBlue_ = 0;
};

class TransformManager {
public:
    virtual ~TransformManager() = default;
};

class D3DObject : public RenderManager, public TransformManager {
public:
    D3DObject();
    ~D3DObject() override;
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    HRESULT initDirect3D();
    HRESULT createDevice(int32_t colour16, int32_t verticalSync);
    bool hasDevice() const { return deviceCreated_; }
    void reset(int32_t flag);
    void toggleWindowed();

    // The full-screen display modes (windowed 0) or the window sizes (1), in
    // list order.
    const std::vector<DisplayModeEntry>& modeList(int32_t windowed) const;
    void getModeName(int32_t index, std::string& out, int32_t windowed) const;

    int32_t windowed_ = 1;
    float screenWidthF_ = 1024.0f;
    float screenHeightF_ = 576.0f;
    int32_t screenWidth_ = 1024;
    int32_t screenHeight_ = 576;

private:
    bool deviceCreated_ = false;
    std::vector<DisplayModeEntry> fullScreenModes_;
    std::vector<DisplayModeEntry> windowSizes_;
};

// The singleton; null before start-up creates it and after the release.
extern D3DObject* d3dObject;
