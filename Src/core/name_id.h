#pragma once
// Interned names.
//
// A name is interned once into a process-wide pool and carried from then on
// as a handle that is the address of the one pooled copy of its text:
//   - two handles of one kind are equal exactly when their texts are equal
//     (case-sensitive, no folding of any kind);
//   - a handle stays valid, with the same value, until the process exits;
//   - the narrow and the wide pool are unrelated.
// Comparing and hashing a handle costs one machine word; interning hashes the
// text and takes the pool's lock, so hot paths intern once and keep handles.
//
// Thread rule: interning is safe from any thread (the document loaders intern
// while the main thread runs); handles need no protection once returned.

#include <atomic>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace name_id_detail {
// The pooled empty text, once something interned it; null before. Default
// handles are made by the thousand (every object's local-variable slots),
// so they read it inline.
extern std::atomic<const std::string*> emptyNarrow;
const std::string* internEmptyNarrow();
}  // namespace name_id_detail

class NameId {
public:
    // The handle of the empty text.
    NameId() {
        const std::string* empty = name_id_detail::emptyNarrow.load(std::memory_order_acquire);
        text_ = empty != nullptr ? empty : name_id_detail::internEmptyNarrow();
    }

    static NameId intern(std::string_view text);
    // As intern, but a text not yet pooled is added only while the pool
    // holds fewer than `cap` texts (nullopt otherwise). One lookup, one lock.
    static std::optional<NameId> internWithin(std::string_view text, size_t cap);

    const std::string& text() const { return *text_; }
    const char* c_str() const { return text_->c_str(); }
    bool empty() const { return text_->empty(); }

    friend bool operator==(NameId a, NameId b) { return a.text_ == b.text_; }
    // Order of the pooled copies' addresses, not alphabetical: stable within
    // one run only.
    friend std::strong_ordering operator<=>(NameId a, NameId b) {
        return std::compare_three_way{}(a.text_, b.text_);
    }
    size_t hash() const { return std::hash<const void*>{}(text_); }

private:
    explicit NameId(const std::string* text) : text_(text) {}
    const std::string* text_;
};

class WNameId {
public:
    // The handle of the empty wide text.
    WNameId();

    static WNameId intern(std::wstring_view text);
    // See NameId::internWithin.
    static std::optional<WNameId> internWithin(std::wstring_view text, size_t cap);

    const std::wstring& text() const { return *text_; }
    bool empty() const { return text_->empty(); }

    friend bool operator==(WNameId a, WNameId b) { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(WNameId a, WNameId b) {
        return std::compare_three_way{}(a.text_, b.text_);
    }
    size_t hash() const { return std::hash<const void*>{}(text_); }

private:
    explicit WNameId(const std::wstring* text) : text_(text) {}
    const std::wstring* text_;
};

// The handle of the empty wide text (the default WNameId).
WNameId emptyWideNameId();

// Number of texts in each pool (diagnostics and tests).
size_t nameIdPoolSize();
size_t wideNameIdPoolSize();

template <>
struct std::hash<NameId> {
    size_t operator()(NameId id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<WNameId> {
    size_t operator()(WNameId id) const noexcept { return id.hash(); }
};
