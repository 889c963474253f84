#pragma once
// ResourceObject: the common base of everything the engine creates, finds
// again by id or name, hides, removes at a safe moment or drops when no scene
// uses it. It holds an id (0 = none, assigned by a ResourceManager), a name,
// the vanish, named and visible flags and a use count.
//
// Removal is a request: setVanish(1) marks the object and its owner deletes
// it at its next safe point, so marking never invalidates a walk in progress.
// The use count is a per-scene tally of hand-outs of a cached resource.

#include <cstdint>
#include <string_view>

#include "Src/core/name_id.h"

class ResourceObject {
public:
    ResourceObject() = default;
    // Clears the object's script box, when scripts were given one.
    virtual ~ResourceObject();
    ResourceObject(const ResourceObject&) = default;
    ResourceObject& operator=(const ResourceObject&) = default;

    // Clears vanish, visible and the use count; returns 0. Id and name stay.
    virtual int init(int unused);
    // Empty name, vanish, visible and use count cleared; id and named stay.
    virtual void reset();

    virtual void setId(int32_t id) { id_ = id; }
    virtual int32_t getId() const { return id_; }

    virtual bool hasName(std::string_view text) const { return name_ == NameId::intern(text); }
    virtual bool hasNameId(NameId name) const { return name_ == name; }
    virtual void setName(std::string_view text);
    virtual void setNameId(NameId name);
    // The name when one was set, otherwise the empty name.
    virtual NameId getNameId() const { return named_ != 0 ? name_ : NameId(); }

    // Stores 1 for any non-zero argument; returns the argument.
    virtual int setVisible(int visible);
    virtual bool isVisible() const { return visible_ != 0; }

    // Stores the value unchanged (callers pass 0 or 1) and returns it.
    virtual uint8_t setVanish(uint8_t vanish);
    virtual uint8_t isVanished() const { return vanish_; }

    virtual void setUseCount(int32_t count) { useCount_ = count; }
    virtual int32_t getUseCount() const { return useCount_; }
    virtual void addUseCount() { ++useCount_; }

    // Set once scripts hold a reference to the object; its destruction then
    // tells the script binding (scriptObjectGone), so that no script acts on
    // a reused block.
    void markScriptBoxed() { scriptBoxed_ = 1; }
    bool isScriptBoxed() const { return scriptBoxed_ != 0; }

protected:
    int32_t id_ = 0;
    NameId name_;
    uint8_t vanish_ = 0;
    uint8_t named_ = 0;
    uint8_t visible_ = 1;
    uint8_t scriptBoxed_ = 0;
    int32_t useCount_ = 0;
};

// Installed by the script binding while a script runtime lives; called from
// the destructor of every object marked script-boxed. Main thread only.
extern void (*scriptObjectGone)(const ResourceObject* object);
