#pragma once
// How the sprite, circle and ring collections find the batch of an image: by
// their image map, then by their name index, else a new batch of that name
// that loads the image (filter 2, one level) and enters the image map.
// Main thread only.

#include <string>
#include <unordered_map>

#include "Src/core/name_id.h"
#include "Src/render/texture.h"

template <class Manager>
typename Manager::Ptr getOrCreateImageBatch(
    Manager& manager, std::unordered_map<NameId, typename Manager::Ptr>& imageMap,
    const std::string& image) {
    if (typename Manager::Ptr hit = manager.findCachedByName(image)) {
        return hit;
    }
    const NameId name = NameId::intern(image);
    typename Manager::Ptr batch = manager.create(name);
    if (textureManager != nullptr) {
        batch->setTexture(textureManager->getTexture(image, 2, 1));
    }
    imageMap[name] = batch;
    return batch;
}

template <class Manager>
typename Manager::Ptr imageBatch(Manager& manager,
                                 std::unordered_map<NameId, typename Manager::Ptr>& imageMap,
                                 NameId image) {
    if (const auto it = imageMap.find(image); it != imageMap.end()) {
        return it->second;
    }
    if (typename Manager::Ptr named = manager.findByNameId(image)) {
        return named;
    }
    return getOrCreateImageBatch(manager, imageMap, std::string(image.c_str()));
}
