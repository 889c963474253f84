#pragma once
// Short names for the attribute ids the node and reader tests read back.

#include <cstdint>

#include "Src/bulletml/vocabulary.h"

inline constexpr int32_t kDirection = idOf(BulletMLAttribute::direction);
inline constexpr int32_t kSpeed = idOf(BulletMLAttribute::speed);
inline constexpr int32_t kTerm = idOf(BulletMLAttribute::term);
inline constexpr int32_t kRepeatCount = idOf(BulletMLAttribute::repeatcount);
