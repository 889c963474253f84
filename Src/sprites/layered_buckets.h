#pragma once
// LayeredBuckets: one frame's drawable items of a batch by layer and blend
// kind, rebuilt once per frame from the batch's list. The bucket vectors
// keep their capacity and only the buckets filled last frame are emptied,
// so a steady frame neither allocates nor walks the whole table.
//
// A bucket holds the items' pointers, or entries of type Entry that a batch
// sorting its items itself adds (keeping there what its draw would
// otherwise fetch from the item again). Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// What a batch says of one live item.
enum class Placement { Skip, Outside, Bucket };

template <class T, int Layers, int Kinds, class Entry = T*>
class LayeredBuckets {
public:
    // Deletes the vanished items of `items` (keeping the order of the rest)
    // and buckets the others as place(item, layer, kind) decides. True when
    // some item fell outside the table.
    template <class Place>
    bool rebuild(std::vector<T*>& items, Place place) {
        static_assert(std::is_same_v<Entry, T*>, "buckets of other entries are filled by add");
        clear();
        size_t kept = 0;
        bool outside = false;
        const size_t count = items.size();
        for (size_t i = 0; i < count; ++i) {
            // The items lie apart in their pool: ask for a later one's first
            // line (flags and what places it) while this one is sorted.
            if (i + kPrefetchAhead < count) {
                __builtin_prefetch(items[i + kPrefetchAhead]);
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
                case Placement::Bucket:
                    add(layer, kind, item);
                    break;
            }
        }
        items.resize(kept);
        return outside;
    }

    // For a batch that sorts its items itself: empties last frame's
    // buckets, then takes this frame's entries one by one.
    void clear() {
        for (const uint16_t s : filled_) {
            buckets_[s].clear();
        }
        filled_.clear();
        layerCounts_.fill(0);
    }
    static constexpr size_t kFirstCapacity = 8;
    // The room a bucket takes at its first use (kFirstCapacity unless set).
    void setFirstCapacity(size_t capacity) { firstCapacity_ = capacity; }

    void add(int layer, int kind, const Entry& entry) {
        std::vector<Entry>& bucket = buckets_[slot(layer, kind)];
        if (bucket.empty()) {
            filled_.push_back(static_cast<uint16_t>(slot(layer, kind)));
            // Room for a few at the first use: a second or third item later
            // in play (two lasers at once) does not grow it in that frame.
            if (bucket.capacity() == 0) {
                bucket.reserve(firstCapacity_);
            }
        }
        bucket.push_back(entry);
        ++layerCounts_[static_cast<size_t>(layer)];
    }

    const std::vector<Entry>& at(int layer, int kind) const {
        return buckets_[slot(layer, kind)];
    }
    int32_t layerCount(int layer) const { return layerCounts_[static_cast<size_t>(layer)]; }

private:
    static constexpr size_t kPrefetchAhead = 8;

    static size_t slot(int layer, int kind) {
        return static_cast<size_t>(layer) * Kinds + static_cast<size_t>(kind);
    }

    std::array<std::vector<Entry>, static_cast<size_t>(Layers) * Kinds> buckets_;
    std::array<int32_t, Layers> layerCounts_{};
    std::vector<uint16_t> filled_;  // slots that hold items this frame
    size_t firstCapacity_ = kFirstCapacity;
};
