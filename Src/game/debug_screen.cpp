/*
 * Turns bullet-document nodes into debug text, screen position and colour, and passes each to a
 * drawer callback. drawAll() walks the list and reads node parameters at that moment, with two
 * converters that keep out-of-range doubles from reaching an undefined cast. The overlay class
 * reaches the list and the sound manager through global pointers and tests them on each call.
 */
#include "Src/game/debug_screen.h"

#include <cstdio>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/string_conv.h"

DebugScreen* debugScreen = nullptr;

namespace {

double param(const BulletML_Node& node, BulletMLAttribute id) {
    return node.getParam(idOf(id));
}

// Truncation toward zero, low eight bits; values beyond the int range wrap
// through a 64-bit integer instead of being undefined.
uint32_t colourByte(double value) {
    if (!(value == value)) {
        return 0;  // NaN
    }
    // The limit sits just below 2^63 (about 9.22e18), so the cast below is defined for what
    // remains, infinities excluded.
    if (value >= 9.2e18 || value <= -9.2e18) {
        return 0;
    }
    // 300 gives 44, 255.9 gives 255 and -1 gives 255.
    return static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFFu;
}

int32_t screenCoordinate(double value) {
    // The range test is negated so that NaN, which fails both comparisons, also ends at 0.
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::string formatDebugNumber(double value) {
    // The longest result has 24 characters (sign, 17 digits, point, "e-308"), so the buffer cannot
    // truncate.
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

DebugScreen::~DebugScreen() {
    clear();
}

void DebugScreen::addEntry(const BulletML_Node* node, int32_t kind) {
    // Duplicates are kept: a node added twice is drawn twice.
    entries_.push_back(std::make_shared<DebugScreenEntry>(DebugScreenEntry{node, kind}));
}

void DebugScreen::clear() {
    entries_.clear();
}

std::string DebugScreen::entryText(const DebugScreenEntry& entry) {
    if (entry.kind == 1) {
        return toNarrowString(entry.node->label_.text());
    }
    return formatDebugNumber(param(*entry.node, BulletMLAttribute::num));
}

uint32_t DebugScreen::entryColour(const BulletML_Node& node) {
    // Alpha is fixed at opaque; red 255, green 128, blue 0 pack to 0xFFFF8000.
    return 0xFF000000u | colourByte(param(node, BulletMLAttribute::red)) << 16 |
           colourByte(param(node, BulletMLAttribute::green)) << 8 |
           colourByte(param(node, BulletMLAttribute::blue));
}

void DebugScreen::drawAll() {
    if (!drawer_) {
        return;
    }
    for (const auto& entry : entries_) {
        // entryText() and entryColour() dereference the node, so an empty entry must be skipped
        // here.
        if (entry->node == nullptr) {
            continue;
        }
        const BulletML_Node& node = *entry->node;
        drawer_(screenCoordinate(param(node, BulletMLAttribute::x)),
                screenCoordinate(param(node, BulletMLAttribute::y)), entryText(*entry),
                entryColour(node));
    }
}

// ---- Debug overlay ----

bool GameDebugOverlay::drawWatchList() {
    if (debugScreen == nullptr) {
        return false;
    }
    debugScreen->drawAll();
    // The list is drawn whatever hide_ holds; the flag only decides the answer.
    return debugScreen->hide_ != 0;
}
uint32_t GameDebugOverlay::soundObjectCount() const {
    return soundObjectManager != nullptr ? static_cast<uint32_t>(soundObjectManager->objectCount())
                                         : 0;
}
uint32_t GameDebugOverlay::soundTrackCount() const {
    return soundObjectManager != nullptr ? static_cast<uint32_t>(soundObjectManager->trackCount())
                                         : 0;
}
