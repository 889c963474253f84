#pragma once
// ResourceManager<T>: the resources of one kind, by id and by name.
//
// Invariants:
//   - byId holds every resource of the manager; ids come from assignId, the
//     first id at or above nextId that byId does not hold. nextId only grows
//     between resetIdCounter calls, so a removed id is reused only after one.
//   - byName holds at most one resource per name: the first created with it,
//     or the first a findByName walk found. Removal by id does not touch
//     byName, so a removed resource stays reachable by name (and alive) until
//     vanishAll, clear or purgeUnused drops the name entry.
//   - A resource lives while any shared pointer to it exists.
// Main thread only.
//
// T needs a default constructor and getId, setId, hasNameId, setNameId,
// getNameId, isVanished, setVanish, getUseCount and setUseCount with the
// meaning ResourceObject gives them.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/core/resource_object.h"

template <class T>
class ResourceManager : public ResourceObject {
public:
    using Ptr = std::shared_ptr<T>;
    // Walked in id order wherever the manager's resources are visited, so
    // updates and draws are deterministic.
    using IdMap = std::map<int32_t, Ptr>;

    ResourceManager() = default;
    ~ResourceManager() override = default;

    // Inserts under the object's id; an id already present keeps its entry.
    virtual void add(const Ptr& object) { byId_.emplace(object->getId(), object); }
    virtual void remove(const Ptr& object) { byId_.erase(object->getId()); }
    virtual size_t removeById(int32_t id) { return byId_.erase(id); }
    virtual void removeLater(int32_t id) { pendingRemoval_.push_back(id); }

    // Removes every queued id, in the order queued.
    virtual void flushRemovals() {
        for (const int32_t id : pendingRemoval_) {
            removeById(id);
        }
        pendingRemoval_.clear();
    }
    virtual void commitRemovals() { flushRemovals(); }

    // The cached resource of the name, or the first in byId that carries the
    // name (which is then cached), or empty.
    virtual Ptr findByName(std::string_view text) {
        const NameId name = NameId::intern(text);
        if (const auto it = byName_.find(name); it != byName_.end()) {
            return it->second;
        }
        for (const auto& [id, object] : byId_) {
            if (object->hasNameId(name)) {
                byName_.emplace(name, object);
                return object;
            }
        }
        return nullptr;
    }

    virtual Ptr findById(int32_t id) const {
        const auto it = byId_.find(id);
        return it != byId_.end() ? it->second : nullptr;
    }

    virtual Ptr findCachedByName(std::string_view text) const {
        return findByNameId(NameId::intern(text));
    }

    virtual Ptr findByNameId(NameId name) const {
        const auto it = byName_.find(name);
        return it != byName_.end() ? it->second : nullptr;
    }

    virtual Ptr create(NameId name) {
        Ptr object = takeOrConstruct();
        assignId(object);
        add(object);
        object->setNameId(name);
        byName_.emplace(name, object);
        return object;
    }

    virtual Ptr createUnnamed() {
        Ptr object = takeOrConstruct();
        assignId(object);
        add(object);
        return object;
    }

    virtual int32_t assignId(const Ptr& object) {
        int32_t id = nextId_;
        while (byId_.count(id) != 0) {
            ++id;
        }
        object->setId(id);
        nextId_ = id + 1;
        return id;
    }

    virtual size_t count() const { return byId_.size(); }
    virtual size_t pooledCount() const { return pool_.size(); }

    virtual void removeVanished() {
        for (const auto& [id, object] : byId_) {
            if (object->isVanished() != 0) {
                removeLater(id);
            }
        }
    }

    // Builds n objects ahead; they are handed out in the order built.
    virtual void reserve(int32_t n) {
        reserved_ = n;
        for (int32_t i = 0; i < n; ++i) {
            pool_.push_front(std::make_shared<T>());
        }
    }

    virtual void vanishAll() {
        for (const auto& [id, object] : byId_) {
            object->setVanish(1);
        }
        byName_.clear();
    }

    virtual void clear() {
        byId_.clear();
        pool_.clear();
        byName_.clear();
        pendingRemoval_.clear();
    }

    virtual void resetIdCounter() { nextId_ = 1; }

    virtual void resetUseCounts() {
        for (const auto& [id, object] : byId_) {
            object->setUseCount(0);
        }
    }

    // Drops every resource whose use count is 0 from both maps.
    virtual void purgeUnused() {
        std::vector<std::pair<int32_t, NameId>> unused;
        for (const auto& [id, object] : byId_) {
            if (object->getUseCount() == 0) {
                unused.emplace_back(id, object->getNameId());
            }
        }
        for (const auto& [id, name] : unused) {
            byId_.erase(id);
            byName_.erase(name);
        }
    }

    const IdMap& resources() const { return byId_; }

protected:
    Ptr takeOrConstruct() {
        if (pool_.empty()) {
            return std::make_shared<T>();
        }
        Ptr object = std::move(pool_.back());
        pool_.pop_back();
        return object;
    }

    IdMap byId_;
    std::deque<Ptr> pool_;
    std::unordered_map<NameId, Ptr> byName_;
    std::deque<int32_t> pendingRemoval_;
    int32_t nextId_ = 1;
    int32_t reserved_ = 0;
};
