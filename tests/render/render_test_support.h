#pragma once
// A D3DObject over a scripted adapter, the settings it reads and a captured
// main log, for the tests of the Direct3D object.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Src/render/d3d_object.h"
#include "platform/ui/window.h"
#include "shared/system_info.h"
#include "tests/bulletml/log_capture.h"

namespace render_test {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

// The lines of `text` from the first one equal to `from` up to, not
// including, the first one after it equal to `to`.
inline std::vector<std::string> section(const std::string& text, const std::string& from,
                                        const std::string& to) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : lines(text)) {
        if (!in && l == from) {
            in = true;
        } else if (in && l == to) {
            break;
        }
        if (in) {
            out.push_back(l);
        }
    }
    return out;
}

class D3DObjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousInfo_ = systemInfo;
        systemInfo = &info_;
    }
    void TearDown() override {
        object_.reset();
        systemInfo = previousInfo_;
    }
    D3DObject& make() {
        object_ = std::make_unique<D3DObject>(adapter_);
        return *object_;
    }

    platform::gfx::ScriptedAdapter adapter_;
    SystemInfo info_;
    LogCapture log_;
    std::unique_ptr<D3DObject> object_;

private:
    SystemInfo* previousInfo_ = nullptr;
};

inline bool ensureWindow() {
    static const bool made =
        platform::ui::createMainWindow("render test", {0, 0, 1024, 576}, false);
    return made;
}

inline std::vector<uint8_t> gameFontFace() {
    std::ifstream in(MAROVIN_TEST_FONT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A D3DObject with a real device on the hidden main window.
class DeviceFixture : public D3DObjectFixture {
protected:
    void SetUp() override {
        D3DObjectFixture::SetUp();
        ASSERT_TRUE(ensureWindow());
    }
    D3DObject& ready() {
        D3DObject& d3d = make();
        EXPECT_EQ(d3d.initDirect3D(), S_OK);
        EXPECT_EQ(d3d.createDevice(false, false), S_OK);
        if (backBufferWidth_ != 0 && d3d.device() != nullptr) {
            platform::gfx::PresentParameters params = d3d.device()->presentParameters();
            params.backBufferWidth = backBufferWidth_;
            params.backBufferHeight = backBufferHeight_;
            EXPECT_EQ(d3d.device()->reset(params), S_OK);
        }
        d3d.debugFontFace_ = [] {
            return std::make_shared<const std::vector<uint8_t>>(gameFontFace());
        };
        return d3d;
    }
    // The back buffer's size (still windowed) when not 0, set before
    // `ready`: frames composed at another size than the hidden window's.
    uint32_t backBufferWidth_ = 0;
    uint32_t backBufferHeight_ = 0;

    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> p;
        EXPECT_EQ(object_->device()->readBackBuffer(p), S_OK);
        return p;
    }
};

}  // namespace render_test
