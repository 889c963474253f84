#pragma once
// Block push-back: objects with a block type (blockType_ 1 fixed, 2 and 3
// movable, 0 an ordinary object that every block pushes) are solid for each
// other. The last collision pass calls resolveBlock for every pair whose
// M-collision shapes overlap: the overlap is undone by searching back along
// the frame's relative motion, the pushed object moves through the edge
// rules, and a rebound starts that fades over "collisionterm" frames.

class BulletObject;

// By the two block types (a's, then b's), who is pushed and how.
void resolveBlock(BulletObject& a, BulletObject& b);
