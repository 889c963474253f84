#pragma once
// The state hash of one logic step, as the per-step trace of replays and
// determinism tests records it: the object lists' hash
// (BulletObjectManager::stateHash) combined with the game score and the
// game and global variables.
//
// Variables enter by name and value bits, every non-zero one once and in no
// particular order (the per-entry hashes are summed), so the hash neither
// depends on the tables' iteration order nor on a variable that was only
// read (reading inserts 0). Like the object hash it is FNV-1a over fixed
// byte layouts and so the same in every build. Main thread only.

#include <cstdint>

class GameInfo;
class GameInfo2;

// Null game objects contribute nothing.
uint64_t stepStateHash(uint64_t objectHash, const GameInfo* game, const GameInfo2* counters);
