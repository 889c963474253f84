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

    int32_t inputEnabled_ = 1;
};

extern DInputManager* inputManager;
