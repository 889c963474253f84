#include "Src/core/static_names.h"

#include "Src/core/object_pool.h"

// Order of construction within this file is the order below. The parameter
// pool is built here too, so that its 20000 blocks exist before main.
const NameId deathNoBulletFrameName = NameId::intern("deathnobulletframe");
const NameId ttcNoBulletFrameName = NameId::intern("ttcnobulletframe");
const std::string kEngineVersionText = "Engine_20110730";
const std::string kPlayerTypeVariable = "_player_type";

namespace {
[[maybe_unused]] const VecParamAllocator& vecParamAllocatorAtStart = VecParamAllocator::instance();
}  // namespace
