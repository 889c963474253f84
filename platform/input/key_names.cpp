/*
 * Keeps the script key codes in one compile-time table and answers lookups by name with a linear
 * search over it. Callers get views and pointers into that table, so nothing is copied or
 * allocated.
 */
#include "platform/input/key_names.h"

#include <array>

namespace platform::input {
namespace {

// Each entry's position equals its code, so entry 10 is code 10, "KEY_A", DIK 30. Keep that order
// and the array size in step when adding a key.
constexpr std::array<ScriptKey, 58> kScriptKeys{{
    {0, "KEY_0", 11},      {1, "KEY_1", 2},       {2, "KEY_2", 3},       {3, "KEY_3", 4},
    {4, "KEY_4", 5},       {5, "KEY_5", 6},       {6, "KEY_6", 7},       {7, "KEY_7", 8},
    {8, "KEY_8", 9},       {9, "KEY_9", 10},      {10, "KEY_A", 30},     {11, "KEY_B", 48},
    {12, "KEY_C", 46},     {13, "KEY_D", 32},     {14, "KEY_E", 18},     {15, "KEY_F", 33},
    {16, "KEY_G", 34},     {17, "KEY_H", 35},     {18, "KEY_I", 23},     {19, "KEY_J", 36},
    {20, "KEY_K", 37},     {21, "KEY_L", 38},     {22, "KEY_M", 50},     {23, "KEY_N", 49},
    {24, "KEY_O", 24},     {25, "KEY_P", 25},     {26, "KEY_Q", 16},     {27, "KEY_R", 19},
    {28, "KEY_S", 31},     {29, "KEY_T", 20},     {30, "KEY_U", 22},     {31, "KEY_V", 47},
    {32, "KEY_W", 17},     {33, "KEY_X", 45},     {34, "KEY_Y", 21},     {35, "KEY_Z", 44},
    {36, "KEY_UP", 200},   {37, "KEY_DOWN", 208}, {38, "KEY_LEFT", 203}, {39, "KEY_RIGHT", 205},
    {40, "KEY_OK", 28},    {41, "KEY_ESC", 1},    {42, "KEY_SHIFT", 42}, {43, "KEY_CTRL", 29},
    {44, nullptr, 15},     {45, nullptr, 57},     {46, "KEY_F1", 59},    {47, "KEY_F2", 60},
    {48, "KEY_F3", 61},    {49, "KEY_F4", 62},    {50, "KEY_F5", 63},    {51, "KEY_F6", 64},
    {52, "KEY_F7", 65},    {53, "KEY_F8", 66},    {54, "KEY_F9", 67},    {55, "KEY_F10", 68},
    {56, "KEY_F11", 87},   {57, "KEY_F12", 88},
}};

}  // namespace

// The span refers to static storage and stays valid for the whole run.
std::span<const ScriptKey> scriptKeys() { return kScriptKeys; }

const ScriptKey* findScriptKey(std::string_view name) {
    for (const ScriptKey& key : kScriptKeys) {
        // Unnamed entries are skipped first, because comparing a string_view with a null pointer
        // is undefined.
        if (key.name != nullptr && name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace platform::input
