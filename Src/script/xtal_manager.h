#pragma once
// The script manager: the script runtime, script loading and collections.
//
// Least implementation for the application shell until the script binding
// is built: no runtime is started; the collections do nothing.

class XtalManager {
public:
    XtalManager() = default;
    virtual ~XtalManager() = default;

    void initialize() { initialized_ = true; }
    // Once per logic step.
    void collectLight() {}
    // At every scene switch.
    void collectFull() {}

    bool initialized_ = false;
};

extern XtalManager* xtalManager;
