#pragma once
// LayeredBuckets: one frame's drawable items of a batch by layer and blend
// kind, rebuilt once per frame from the batch's list. The bucket vectors
// keep their capacity and only the buckets filled last frame are emptied,
// so a steady frame neither allocates nor walks the whole table.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What a batch says of one live item.
enum class Placement { Skip, Outside, Bucket };

template <class T, int Layers, int Kinds>
class LayeredBuckets {
public:
    // Deletes the vanished items of `items` (keeping the order of the rest)
    // and buckets the others as place(item, layer, kind) decides. True when
    // some item fell outside the table.
    template <class Place>
    bool rebuild(std::vector<T*>& items, Place place) {
        for (const uint16_t s : filled_) {
            buckets_[s].clear();
        }
        filled_.clear();
        layerCounts_.fill(0);
        size_t kept = 0;
        bool outside = false;
        const size_t count = items.size();
        for (size_t i = 0; i < count; ++i) {
            // The items lie apart in their pool: ask for a later one's first
            // two lines (flags, placement) while this one is sorted.
            if (i + kPrefetchAhead < count) {
                const auto* ahead = reinterpret_cast<const char*>(items[i + kPrefetchAhead]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            T* item = items[i];
            if (item->isVanished() != 0) {
                delete item;
                continue;
            }
            items[kept++] = item;
            int layer = 0;
            int kind = 0;
            switch (place(*item, layer, kind)) {
                case Placement::Skip:
                    break;
                case Placement::Outside:
                    outside = true;
                    break;
                case Placement::Bucket: {
                    std::vector<T*>& bucket = buckets_[slot(layer, kind)];
                    if (bucket.empty()) {
                        filled_.push_back(static_cast<uint16_t>(slot(layer, kind)));
                    }
                    bucket.push_back(item);
                    ++layerCounts_[static_cast<size_t>(layer)];
                    break;
                }
            }
        }
        items.resize(kept);
        return outside;
    }

    const std::vector<T*>& at(int layer, int kind) const { return buckets_[slot(layer, kind)]; }
    int32_t layerCount(int layer) const { return layerCounts_[static_cast<size_t>(layer)]; }

private:
    static constexpr size_t kPrefetchAhead = 8;

    static size_t slot(int layer, int kind) {
        return static_cast<size_t>(layer) * Kinds + static_cast<size_t>(kind);
    }

    std::array<std::vector<T*>, static_cast<size_t>(Layers) * Kinds> buckets_;
    std::array<int32_t, Layers> layerCounts_{};
    std::vector<uint16_t> filled_;  // slots that hold items this frame
};
