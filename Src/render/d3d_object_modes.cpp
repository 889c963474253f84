// The adapter survey per presentation mode and the two mode lists.

#include <algorithm>

#include "Src/render/d3d_object.h"
#include "shared/debug_info.h"

using namespace platform::gfx;

// Finds which formats and screen sizes the adapter can show and turns them into the window and
// full-screen mode lists. enumerateFormats needs direct3DCreated_ and works in passes over one
// table: it marks the formats, depth formats and sizes it finds, then appends a record for each
// combination that passed and is enabled. It ends in sortDisplayModes, which orders both lists.
// getModeName takes a position in a sorted list and modeEntries returns its entries in that same
// order, so an index holds until the next survey or sort.
HRESULT D3DObject::enumerateFormats(bool windowMode) {
    if (!direct3DCreated_) {
        return E_FAIL;
    }
    FormatD3D& t = windowMode ? windowTable_ : fullScreenTable_;
    std::vector<DisplayModeInfo>& list = windowMode ? windowModes_ : fullScreenModes_;
    // Zero stands for any rate. A full-screen size must be offered at refreshRate_ to be marked as
    // found, so with 60 a size that the adapter lists at 75 Hz alone is not marked by this survey.
    const uint32_t wantedRate = windowMode ? 0u : static_cast<uint32_t>(refreshRate_);
    writeDebugLine("");
    writeDebugLine(kBanner79);
    writeDebugLine(windowMode ? "ウィンドウモードのフォーマットを調査中"
                              : "フルスクリーンモードのフォーマットを調査中");
    writeDebugLine("");
    writeDebugLine("利用可能なディスプレイフォーマット、バックバッファフォーマットを調査中");
    const size_t rows = t.backBufferFormats_.size();
    for (size_t i = 0; i < rows; ++i) {
        if (SUCCEEDED(adapter_.checkDeviceType(t.displayFormat(i), t.backBufferFormat(i),
                                               windowMode))) {
            writeDebugLine(t.formatCaptions_[i]);
            t.formatFound_[i] = 1;
        } else {
            // Written on failure too, so a repeated survey forgets a format that passed before.
            t.formatFound_[i] = 0;
        }
    }

    writeDebugLine("");
    writeDebugLine("利用可能な深度バッファフォーマットを調査中");
    // A depth format counts as found as soon as one row's display format accepts it. Whether it
    // goes with a particular back buffer is settled in the last pass by checkDepthStencilMatch.
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < t.depthFormats_.size(); ++j) {
            if (SUCCEEDED(adapter_.checkDeviceFormat(t.displayFormat(i), usage::kDepthStencil,
                                                     ResourceType::Surface, t.depthFormat(j)))) {
                writeDebugLine(t.depthCaptions_[j]);
                t.depthFound_[j] = 1;
            }
        }
    }

    writeDebugLine("");
    writeDebugLine("利用可能なディスプレイモードを調査中");
    for (size_t i = 0; i < rows; ++i) {
        if (t.formatFound_[i] != 1) {
            continue;
        }
        // The flag is taken back here and has to be earned again by a mode. In full screen, a row
        // whose modes all miss the table's sizes or the wanted rate therefore drops out of the
        // last pass.
        t.formatFound_[i] = 0;
        const uint32_t count = adapter_.modeCount(t.displayFormat(i));
        for (uint32_t k = 0; k < count; ++k) {
            DisplayMode mode;
            const HRESULT hr = adapter_.enumMode(t.displayFormat(i), k, mode);
            if (FAILED(hr)) {
                writeDebugLine("Direct3D アダプタの列挙失敗");
                writeDebugHResult(hr);
                writeDebugLine("");
                // The mode's values are undefined: it matches nothing here,
                // as it makes no record later.
                continue;
            }
            size_t s = 0;
            // A window needs no particular display mode, so a single readable mode is enough to
            // keep the row.
            bool matched = windowMode;
            if (!windowMode) {
                for (s = 0; s < t.fullScreenWidths_.size(); ++s) {
                    if (static_cast<uint32_t>(t.fullScreenWidths_[s]) == mode.width &&
                        static_cast<uint32_t>(t.fullScreenHeights_[s]) == mode.height &&
                        (wantedRate == 0 || mode.refreshRate == wantedRate)) {
                        matched = true;
                        break;
                    }
                }
            }
            if (!matched) {
                continue;
            }
            t.formatFound_[i] = 1;
            t.fullScreenFound_[s] = 1;
            // A size listed twice (1280 x 720) is found under both rows, so
            // that each gives its record; the line names the first.
            for (size_t again = s + 1; !windowMode && again < t.fullScreenWidths_.size();
                 ++again) {
                if (t.fullScreenWidths_[again] == t.fullScreenWidths_[s] &&
                    t.fullScreenHeights_[again] == t.fullScreenHeights_[s]) {
                    t.fullScreenFound_[again] = 1;
                }
            }
            writeDebugLine(t.formatCaptions_[i] + (windowMode ? "" : t.fullScreenCaptions_[s]) +
                           " RefreshRate = " + std::to_string(mode.refreshRate));
        }
    }

    writeDebugLine("");
    writeDebugLine("利用可能なバッファフォーマットの組み合わせは以下の通り");
    bool appended = false;
    for (size_t i = 0; i < rows; ++i) {
        // Found is the adapter's answer and enabled is the table's own switch; a row needs both to
        // give records.
        if (t.formatFound_[i] == 0 || t.formatEnabled_[i] == 0) {
            continue;
        }
        for (size_t j = 0; j < t.depthFormats_.size(); ++j) {
            if (t.depthFound_[j] == 0 || t.depthEnabled_[j] == 0) {
                continue;
            }
            if (FAILED(adapter_.checkDepthStencilMatch(t.displayFormat(i), t.backBufferFormat(i),
                                                       t.depthFormat(j)))) {
                continue;
            }
            const uint32_t count = adapter_.modeCount(t.displayFormat(i));
            for (uint32_t k = 0; k < count; ++k) {
                DisplayMode mode;
                if (FAILED(adapter_.enumMode(t.displayFormat(i), k, mode))) {
                    continue;
                }
                const auto fi = static_cast<int32_t>(i);
                const auto dj = static_cast<int32_t>(j);
                if (windowMode) {
                    // The mode's own size and rate are not used for windows, so every adapter mode
                    // adds the whole set of window sizes again. With 20 modes and 3 window sizes,
                    // one format and depth pair gives 60 records, which sortDisplayModes cuts back
                    // to 3.
                    for (size_t w = 0; w < t.windowWidths_.size(); ++w) {
                        list.push_back({fi, fi, dj, static_cast<int32_t>(w), 60, t.windowKeys_[w],
                                        t.windowCaptions_[w]});
                        appended = true;
                    }
                    continue;
                }
                // There is no break after a match, so a size listed in two rows gives a record for
                // each. The wanted rate is not tested again: a size found at 60 Hz that the
                // adapter also lists at 144 Hz gives two records, unless only60Hz_ is set.
                for (size_t s = 0; s < t.fullScreenWidths_.size(); ++s) {
                    if (static_cast<uint32_t>(t.fullScreenWidths_[s]) != mode.width ||
                        static_cast<uint32_t>(t.fullScreenHeights_[s]) != mode.height ||
                        t.fullScreenFound_[s] == 0 || t.fullScreenEnabled_[s] == 0 ||
                        (t.only60Hz_ != 0 && mode.refreshRate != 60)) {
                        continue;
                    }
                    const auto rate = static_cast<int32_t>(mode.refreshRate);
                    list.push_back({fi, fi, dj, static_cast<int32_t>(s), rate, t.fullScreenKeys_[s],
                                    t.fullScreenCaptions_[s] + " " + std::to_string(rate) + "Hz"});
                    appended = true;
                }
            }
        }
    }

    // Must come after the last append, since it removes the repeated window records and fixes the
    // positions that callers use as indices.
    sortDisplayModes();

    if (appended) {
        // The lines written are those of the presentation mode now in use, which need not be the
        // list this call has just filled.
        const bool currentWindow = windowed_ != 0;
        const FormatD3D& ct = currentWindow ? windowTable_ : fullScreenTable_;
        for (const DisplayModeInfo& r : currentWindow ? windowModes_ : fullScreenModes_) {
            const auto fi = static_cast<size_t>(r.formatIndex);
            const auto dj = static_cast<size_t>(r.depthIndex);
            const auto si = static_cast<size_t>(r.sizeIndex);
            if (currentWindow) {
                writeDebugLine(ct.windowCaptions_[si] + ct.formatCaptions_[fi] +
                               ct.formatBitCaptions_[fi] + ct.depthCaptions_[dj] + " " +
                               std::to_string(r.refreshRate) + "Hz");
            } else {
                writeDebugLine(ct.fullScreenCaptions_[si] + std::to_string(r.orderKey) +
                               ct.formatCaptions_[fi] + ct.formatBitCaptions_[fi] +
                               ct.depthCaptions_[dj] + "  " + std::to_string(r.refreshRate) +
                               "Hz");
            }
        }
    }
    // Success means that the survey ran. The list may still be empty when no combination passed.
    return S_OK;
}

void D3DObject::sortDisplayModes() {
    std::vector<DisplayModeInfo> kept;
    kept.reserve(windowModes_.size());
    // Keeps the first of each group of window records with the same numbers, in survey order. The
    // full-screen list is not thinned, so sizes listed twice keep both records.
    for (const DisplayModeInfo& r : windowModes_) {
        const bool seen = std::any_of(kept.begin(), kept.end(),
                                      [&r](const DisplayModeInfo& k) { return k.sameNumbers(r); });
        if (!seen) {
            kept.push_back(r);
        }
    }
    windowModes_ = std::move(kept);
    // A stable sort leaves records that compare equal in survey order, so the same survey gives
    // the same indices.
    std::stable_sort(windowModes_.begin(), windowModes_.end(), displayModeLess);
    std::stable_sort(fullScreenModes_.begin(), fullScreenModes_.end(), displayModeLess);
}

void D3DObject::getModeName(int32_t index, std::string& out, bool windowMode) const {
    const auto& list = windowMode ? windowModes_ : fullScreenModes_;
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // An index outside the list gives an empty string and never leaves the old text in out.
    out = index >= 0 && static_cast<size_t>(index) < list.size()
              ? list[static_cast<size_t>(index)].caption
              : std::string();
}

std::vector<DisplayModeEntry> D3DObject::modeEntries(bool windowMode) const {
    std::vector<DisplayModeEntry> entries;
    const auto& list = windowMode ? windowModes_ : fullScreenModes_;
    const FormatD3D& t = windowMode ? windowTable_ : fullScreenTable_;
    for (const DisplayModeInfo& r : list) {
        // sizeIndex counts rows of the table's size arrays, not positions in the list, so it must
        // be used with the table of the same presentation mode.
        const auto s = static_cast<size_t>(r.sizeIndex);
        entries.push_back({r.caption,
                           windowMode ? t.windowWidths_[s] : t.fullScreenWidths_[s],
                           windowMode ? t.windowHeights_[s] : t.fullScreenHeights_[s]});
    }
    return entries;
}
