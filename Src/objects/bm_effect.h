#pragma once
// BMEffect: a particle effect of the effect runtime attached to an object,
// with its own camera; BMManager: where effects come from.
//
// The effect module implements BMManager and installs it in `bmManager`;
// until it does, no effect is ever made and everything that would act on one
// does nothing. The manager owns every effect it makes (an object only points
// at its effect). Main thread only.

#include <string>

#include "Src/objects/object_services.h"

class BMEffect : public ObjectEffect {
public:
    struct Vector3 {
        float x, y, z;
    };

    void setFinished() override { finished_ = true; }
    bool isFinished() const override { return finished_; }
    void update() override {}
    void setLayer(int level) override { layer_ = level; }

    int layer_ = 0;
    int repeat_ = 0;
    int threeD_ = 0;
    bool finished_ = false;
    // The effect's camera: eye and look-at in the effect's units, the field
    // of view in degrees, the aspect as width / height.
    Vector3 eye_{0.0f, 0.0f, -20.0f};
    Vector3 lookAt_{0.0f, 0.0f, 0.0f};
    Vector3 up_{0.0f, 1.0f, 0.0f};
    float fieldOfView_ = 40.0f;
    float aspect_ = 1.7777778f;
    float nearZ_ = 0.1f;
    float farZ_ = 1000.0f;
};

class BMManager {
public:
    virtual ~BMManager() = default;
    // A new effect of that name in the manager's list; null when the name
    // cannot be loaded.
    virtual BMEffect* createEffect(const std::wstring& name) = 0;
};

// The installed manager; null while the effect runtime is not there.
inline BMManager* bmManager = nullptr;
