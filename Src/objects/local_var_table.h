#pragma once
// LocalVarTable: an object's local variables, by interned name.
//
// Objects hold a handful of locals, so the first kInline live in the object
// itself (a pooled object then sets its locals without touching the heap);
// more go to an overflow vector. A reference returned by operator[] stays
// valid until the next entry is added (use it at once). Names are compared
// by handle; lookup is a linear scan in insertion order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Src/core/name_id.h"

class LocalVarTable {
public:
    using value_type = std::pair<NameId, double>;
    static constexpr size_t kInline = 8;

    // The entry of `name`, or null.
    value_type* findEntry(NameId name) {
        for (uint32_t i = 0; i < inlineCount_; ++i) {
            if (inline_[i].first == name) {
                return &inline_[i];
            }
        }
        for (value_type& entry : overflow_) {
            if (entry.first == name) {
                return &entry;
            }
        }
        return nullptr;
    }
    const value_type* findEntry(NameId name) const {
        return const_cast<LocalVarTable*>(this)->findEntry(name);
    }

    // The value of `name`, entered as 0 when missing.
    double& operator[](NameId name) {
        if (value_type* entry = findEntry(name)) {
            return entry->second;
        }
        if (inlineCount_ < kInline) {
            inline_[inlineCount_] = {name, 0.0};
            return inline_[inlineCount_++].second;
        }
        return overflow_.emplace_back(name, 0.0).second;
    }

    size_t count(NameId name) const { return findEntry(name) != nullptr ? 1 : 0; }
    size_t size() const { return inlineCount_ + overflow_.size(); }
    void clear() {
        inlineCount_ = 0;
        overflow_.clear();
    }

private:
    std::array<value_type, kInline> inline_{};
    uint32_t inlineCount_ = 0;
    std::vector<value_type> overflow_;
};
