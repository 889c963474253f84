#pragma once
// The input manager: the devices and the key configuration.
//
// Least implementation for the application shell until the input subsystem
// is built: it exists, so the logic steps run, and polls nothing.

#include <cstdint>

#include "shared/hresult.h"

class DInputManager {
public:
    DInputManager() = default;
    virtual ~DInputManager() = default;

    HRESULT init() { return S_OK; }
    // One logic step of input.
    void update() {}
    // The mouse: 100 cursor x, 101 cursor y, 102 wheel notches this frame,
    // 0 to 7 the history word of that button; 0 without a mouse (always
    // here: no devices are opened).
    int32_t getMouseBits(int32_t /*code*/) const { return 0; }

    int32_t inputEnabled_ = 1;
};

extern DInputManager* inputManager;
