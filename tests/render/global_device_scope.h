#pragma once
// For its lifetime: a device on the hidden window as the process-wide
// d3dDevice, for tests that need textures without a D3DObject.

#include <gtest/gtest.h>

#include <memory>

#include "Src/render/d3d_object.h"
#include "platform/gfx/device.h"
#include "tests/platform/gfx_test_support.h"

namespace render_test {

// The previous device comes back at the end; whatever holds device objects
// goes first.
class GlobalDeviceScope {
public:
    GlobalDeviceScope() {
        EXPECT_TRUE(gfx_test::ensureWindow());
        EXPECT_EQ(platform::gfx::Device::create(platform::gfx::systemAdapter(),
                                                gfx_test::windowParams(), 0x40, device_),
                  S_OK);
        previous_ = d3dDevice;
        d3dDevice = device_.get();
    }
    ~GlobalDeviceScope() { d3dDevice = previous_; }
    GlobalDeviceScope(const GlobalDeviceScope&) = delete;
    GlobalDeviceScope& operator=(const GlobalDeviceScope&) = delete;

private:
    std::unique_ptr<platform::gfx::Device> device_;
    platform::gfx::Device* previous_ = nullptr;
};

}  // namespace render_test
