#include "Src/core/name_id.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace {

// A pool never erases, so the address of a pooled string never changes
// (unordered_set nodes do not move on rehash).
template <class String>
class NamePool {
public:
    using View = std::basic_string_view<typename String::value_type>;

    // Null when the text is new and the pool already holds `cap` texts.
    const String* intern(View text, size_t cap = SIZE_MAX) {
        std::lock_guard lock(mutex_);
        auto it = set_.find(text);
        if (it == set_.end()) {
            if (set_.size() >= cap) {
                return nullptr;
            }
            it = set_.emplace(text).first;
        }
        return &*it;
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return set_.size();
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(View text) const { return std::hash<View>{}(text); }
    };
    std::mutex mutex_;
    std::unordered_set<String, Hash, std::equal_to<>> set_{11};
};

// Built on first use: static initialisers intern names before main runs.
NamePool<std::string>& narrowPool() {
    static NamePool<std::string> pool;
    return pool;
}

NamePool<std::wstring>& widePool() {
    static NamePool<std::wstring> pool;
    return pool;
}

const std::wstring* emptyWide() {
    static const std::wstring* const empty = widePool().intern({});
    return empty;
}

}  // namespace

std::atomic<const std::string*> name_id_detail::emptyNarrow{nullptr};

// Interning is idempotent: threads racing here store the same pointer.
const std::string* name_id_detail::internEmptyNarrow() {
    const std::string* empty = narrowPool().intern({});
    emptyNarrow.store(empty, std::memory_order_release);
    return empty;
}

NameId NameId::intern(std::string_view text) { return NameId(narrowPool().intern(text)); }

std::optional<NameId> NameId::internWithin(std::string_view text, size_t cap) {
    const std::string* pooled = narrowPool().intern(text, cap);
    return pooled != nullptr ? std::optional(NameId(pooled)) : std::nullopt;
}

WNameId::WNameId() : text_(emptyWide()) {}

WNameId WNameId::intern(std::wstring_view text) { return WNameId(widePool().intern(text)); }

std::optional<WNameId> WNameId::internWithin(std::wstring_view text, size_t cap) {
    const std::wstring* pooled = widePool().intern(text, cap);
    return pooled != nullptr ? std::optional(WNameId(pooled)) : std::nullopt;
}

WNameId emptyWideNameId() { return WNameId(); }

size_t nameIdPoolSize() { return narrowPool().size(); }
size_t wideNameIdPoolSize() { return widePool().size(); }
