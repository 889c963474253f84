#pragma once
// Bullet memory made when a document is activated, ahead of the frames
// that fire: the bullets its largest volley creates find their pool blocks
// and list room already there and already backed by the kernel, so the
// first volley of a process costs what later ones cost.
//
// Thread rule: main thread (the scene switch, or a tool acting as it).

#include <cstddef>

class BulletML_Node_Manager;

// The bullets the document's largest program fires in one frame when run
// through once: per `bullet`, `bulletref` and `fireref` one bullet, a
// `repeat` with a constant count that many times its body unless the body
// waits (then one pass: the passes fall in different frames), any other
// node the sum of its own children (references are not followed; a count
// that is not a constant counts one pass). The largest over the document's
// top-level and labelled nodes.
// `programs`: the bullets among them that get a program (a bullet with
// children, a reference to one, a fireref), each the largest of the
// document apart.
struct VolleySize {
    size_t bullets = 0;
    size_t programs = 0;
};
VolleySize largestVolleyOf(const BulletML_Node_Manager& document);

// Makes room in the bullet list for the document's largest volley, at most
// one step's creation budget (what one frame can fire) and the live-object
// cap (IntBulletObjectManager::prepareRoomFor), and pool blocks for the
// programs of its bullets, under the same bounds, touched as the objects'
// are; and room in every list's arrays for kListStartSlots objects, so that
// the lists of a scene's first waves and volleys do not grow in play.
// Nothing without the object manager.
inline constexpr size_t kListStartSlots = 256;
void prepareVolleyMemory(const BulletML_Node_Manager& document);
