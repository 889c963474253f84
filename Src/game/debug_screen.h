#pragma once
// DebugScreen: the watch list that bullet-pattern documents put on screen
// with "debugscreenstr" (kind 1: the node's label) and "debugscreenval"
// (kind 0: the node's "num", read afresh at every drawing).
//
// Entries point to nodes of the current document and do not own them: the
// scene switch clears the list before the old document's nodes go. Created
// once by the game initialisation and kept to the end of the process. Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/render/frame_passes.h"
#include "base/hresult.h"

class BulletML_Node;

struct DebugScreenEntry {
    const BulletML_Node* node = nullptr;
    int32_t kind = 0;  // 1 label text, 0 number
};

// Draws one text at a virtual-screen position in a packed ARGB colour (the
// renderer's debug font).
using DebugTextDrawer =
    std::function<HRESULT(int32_t x, int32_t y, const std::string& text, uint32_t colour)>;

class DebugScreen {
public:
    DebugScreen() = default;
    virtual ~DebugScreen();
    DebugScreen(const DebugScreen&) = delete;
    DebugScreen& operator=(const DebugScreen&) = delete;

    void addEntry(const BulletML_Node* node, int32_t kind);
    // Draws every entry in list order; nothing without a drawer.
    void drawAll();
    void clear();
    size_t size() const { return entries_.size(); }

    void setDrawer(DebugTextDrawer drawer) { drawer_ = std::move(drawer); }

    // The text and colour of one entry (what drawAll hands the drawer).
    static std::string entryText(const DebugScreenEntry& entry);
    static uint32_t entryColour(const BulletML_Node& node);

    // Non-zero: the debug overlay shows the watch list only.
    int32_t hide_ = 0;

private:
    std::vector<std::shared_ptr<DebugScreenEntry>> entries_;
    DebugTextDrawer drawer_;
};

// The one instance; null before the game initialisation.
extern DebugScreen* debugScreen;

// A number as the debug screen writes it: general notation with 17
// significant digits and no trailing zeros (3 -> "3", 0.1 ->
// "0.10000000000000001").
std::string formatDebugNumber(double value);

// The frame's debug overlay: the debug screen's watch list (drawn through
// its drawer) and the sound manager's object and track counts; nothing and
// 0 while those do not exist.
class GameDebugOverlay final : public DebugOverlayView {
public:
    bool drawWatchList() override;
    uint32_t soundObjectCount() const override;
    uint32_t soundTrackCount() const override;
};
