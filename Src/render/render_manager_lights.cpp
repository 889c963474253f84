// RenderManager: fog, the directional and point lights and the ambient
// colours, with their timed changes.

#include <bit>
#include <tuple>

#include "Src/objects/controlled_color.h"
#include "Src/objects/timed_change.h"
#include "Src/render/render_manager.h"
#include "Src/render/render_target.h"
#include "shared/debug_info.h"

using namespace platform::gfx;

namespace {

ColorValue white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

// Callers of setDirectionalLight replace the diffuse colour and the direction; the white specular,
// the range and the attenuation set here stay in the light that is sent.
Light directionalDefault() {
    Light l;
    l.type = LightType::Directional;
    l.diffuse = white();
    l.specular = white();
    l.range = 100.0f;
    l.attenuation1 = 1.0f;
    l.direction = {0.0f, 0.0f, 0.0f};
    return l;
}

// The falloff of 100 lasts until setPointLight or setPointLightPos, which both put 0 in its place.
Light pointDefault() {
    Light l;
    l.type = LightType::Point;
    l.diffuse = white();
    l.specular = white();
    l.range = 100.0f;
    l.falloff = 100.0f;
    l.attenuation1 = 1.0f;
    l.direction = {0.0f, 0.0f, 0.0f};
    return l;
}

// The array is in a, r, g, b order. The casts drop the fraction, so a channel that a timed change
// has brought to 127.9 is sent as 127.
uint32_t argbOf(const std::array<float, 4>& c) {
    return packArgb(static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]),
                    static_cast<int32_t>(c[2]), static_cast<int32_t>(c[3]));
}

// A failed device call is logged and then dropped: callers go on and keep their stored values and
// on flags as if it had worked.
void logIfFailed(HRESULT hr) {
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
}

// The timed changes of the lights and the fog: a negative count never lands.
// False while nothing is to be done; `landed` when the frames ran out.
bool advance(int32_t& changing, int32_t& frames, bool& landed) {
    // A landing also returns true, so callers have to test `landed` before they add a step.
    const TimedStep step = advanceTimedChange(changing, frames, false);
    landed = step == TimedStep::Land;
    return step != TimedStep::Rest;
}

}  // namespace

// ---- FogInfo ----

int32_t FogInfo::set(uint32_t colour, float start, float end) {
    colour_ = colour;
    start_ = start;
    end_ = end;
    // The channels are kept as floats beside the word so that a timed change can move them by
    // fractions: 0xFF804020 gives 255, 128, 64 and 32.
    alpha_ = static_cast<float>(colour >> 24);
    red_ = static_cast<float>((colour >> 16) & 0xFF);
    green_ = static_cast<float>((colour >> 8) & 0xFF);
    blue_ = static_cast<float>(colour & 0xFF);
    // Marked as set even without a device, so restore and setFogEnabled work on this fog once a
    // device is attached.
    set_ = 1;
    enabled_ = 1;
    if (device_ != nullptr) {
        Device& d = *device_;
        d.setRenderState(RS::FogEnable, 1);
        d.setRenderState(RS::FogColor, colour_);
        d.setRenderState(RS::FogVertexMode, value::kFogLinear);
        d.setRenderState(RS::FogTableMode, value::kFogLinear);
        // Render states are 32-bit words, so the float's bits are passed unchanged: 1.0f goes out
        // as 0x3F800000. A numeric cast would send the integer 1, which read as a float is almost
        // 0.
        d.setRenderState(RS::FogStart, std::bit_cast<uint32_t>(start_));
        d.setRenderState(RS::FogEnd, std::bit_cast<uint32_t>(end_));
        d.setRenderState(RS::RangeFogEnable, static_cast<uint32_t>(enabled_));
    }
    return 0;
}

void FogInfo::applyColor() {
    // The word is rebuilt from the channels with alpha fixed at 255, so alpha_ has no effect here.
    // Truncation touches the word alone; red_, green_ and blue_ keep their fractions, and slow
    // changes still add up over the frames.
    colour_ = packArgb(255, static_cast<int32_t>(red_), static_cast<int32_t>(green_),
                       static_cast<int32_t>(blue_));
    if (device_ != nullptr) {
        device_->setRenderState(RS::FogColor, colour_);
        device_->setRenderState(RS::FogStart, std::bit_cast<uint32_t>(start_));
        device_->setRenderState(RS::FogEnd, std::bit_cast<uint32_t>(end_));
    }
}

HRESULT FogInfo::restore() {
    // Without this check, a fog that was never set would send its default black colour and 0 to
    // 1000 range.
    if (set_ == 0) {
        return E_FAIL;
    }
    if (device_ != nullptr) {
        Device& d = *device_;
        d.setRenderState(RS::FogColor, colour_);
        d.setRenderState(RS::FogVertexMode, value::kFogLinear);
        d.setRenderState(RS::FogTableMode, value::kFogLinear);
        d.setRenderState(RS::FogStart, std::bit_cast<uint32_t>(start_));
        d.setRenderState(RS::FogEnd, std::bit_cast<uint32_t>(end_));
    }
    return S_OK;
}

// ---- RenderManager: construction and device ----

RenderManager::RenderManager() : pointLight_(pointDefault()), dirLight_(directionalDefault()) {}

// The fog holds its own copy of the pointer, so both must change together; passing null detaches
// both. Nothing is sent here: values stored earlier reach a new device through restoreLights and
// the fog's restore.
void RenderManager::attachRenderDevice(Device* device) {
    renderDevice_ = device;
    fog_.device_ = device;
}

void RenderManager::sendLight(uint32_t index, const Light& light) {
    if (renderDevice_ != nullptr) {
        logIfFailed(renderDevice_->setLight(index, light));
    }
}

void RenderManager::enableLight(uint32_t index, bool on) {
    if (renderDevice_ != nullptr) {
        logIfFailed(renderDevice_->lightEnable(index, on));
    }
}

// Takes ambient_ alone; ambient2_ is stored and stepped in this class but not sent by it.
void RenderManager::sendAmbient() {
    if (renderDevice_ != nullptr) {
        logIfFailed(renderDevice_->setRenderState(RS::Ambient, argbOf(ambient_)));
    }
}

// ---- Fog ----

int32_t RenderManager::changeFog(uint32_t colour, float start, float end, int32_t frames) {
    // A count of 0 would make the divisions below give infinite or NaN steps.
    if (frames == 0) {
        frames = 1;
    }
    fogTarget_.colour_ = colour;
    fogTarget_.start_ = start;
    fogTarget_.end_ = end;
    fogTarget_.alpha_ = static_cast<float>(colour >> 24);
    fogTarget_.red_ = static_cast<float>((colour >> 16) & 0xFF);
    fogTarget_.green_ = static_cast<float>((colour >> 8) & 0xFF);
    fogTarget_.blue_ = static_cast<float>(colour & 0xFF);
    const auto n = static_cast<float>(frames);
    // Steps start from the fog as it stands now, so a change begun during another takes over from
    // the point reached, without a jump. A start going from 100 to 40 over 30 frames moves by -2 a
    // frame.
    fogStep_.start_ = (fogTarget_.start_ - fog_.start_) / n;
    fogStep_.end_ = (fogTarget_.end_ - fog_.end_) / n;
    fogStep_.alpha_ = (fogTarget_.alpha_ - fog_.alpha_) / n;
    fogStep_.red_ = (fogTarget_.red_ - fog_.red_) / n;
    fogStep_.green_ = (fogTarget_.green_ - fog_.green_) / n;
    fogStep_.blue_ = (fogTarget_.blue_ - fog_.blue_) / n;
    framesLeft_[kFog] = frames;
    changing_[kFog] = 1;
    return 0;
}

void RenderManager::updateFog() {
    bool landed = false;
    if (!advance(changing_[kFog], framesLeft_[kFog], landed)) {
        return;
    }
    if (landed) {
        // Landing sets the exact target instead of adding a last step, which drops the rounding
        // error of the sums. It goes through set, so it also switches the fog on, marks it as set
        // and sends the target's own alpha, where the steps before it sent 255.
        fog_.set(fogTarget_.colour_, fogTarget_.start_, fogTarget_.end_);
        return;
    }
    // The steps leave the enable switch alone: a fog that is off stays off while its values move,
    // until the change lands.
    fog_.start_ += fogStep_.start_;
    fog_.end_ += fogStep_.end_;
    fog_.alpha_ += fogStep_.alpha_;
    fog_.red_ += fogStep_.red_;
    fog_.green_ += fogStep_.green_;
    fog_.blue_ += fogStep_.blue_;
    fog_.applyColor();
}

int32_t RenderManager::setFogEnabled(int32_t on) {
    // A return of 0 can thus mean either that no fog was set or that the fog was switched off.
    if (fog_.set_ == 0) {
        return 0;
    }
    fog_.enabled_ = on;
    if (renderDevice_ != nullptr) {
        renderDevice_->setRenderState(RS::FogEnable, static_cast<uint32_t>(on));
        renderDevice_->setRenderState(RS::RangeFogEnable, static_cast<uint32_t>(fog_.enabled_));
    }
    return on;
}

// ---- Lights ----

int32_t RenderManager::setDirectionalLight(float a, float r, float g, float b, float dx, float dy,
                                           float dz) {
    // The light is rebuilt from the defaults, so nothing from an earlier light remains. A running
    // colour change is not stopped: its next step is added to the colour given here, and it still
    // lands on its own target.
    dirLight_ = directionalDefault();
    dirLight_.diffuse = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    lightDirection_ = {dx, dy, dz};
    // The device gets the unit vector while lightDirection_ keeps the caller's length: (0, -2, 0)
    // is stored as given and sent as (0, -1, 0).
    const Vector3 n = normalize(lightDirection_);
    dirLight_.direction = {n.x, n.y, n.z};
    sendLight(0, dirLight_);
    enableLight(0, true);
    dirLightOn_ = 1;
    return 0;
}

int32_t RenderManager::setDirectionalLightDirection(float x, float y, float z) {
    // `c` refers into dirLight_, which the call overwrites. This works because the four products
    // are passed by value and computed before the callee runs. The factor 255 undoes the division
    // made there, so the colour is kept.
    const ColorValue& c = dirLight_.diffuse;
    return setDirectionalLight(c.a * 255.0f, c.r * 255.0f, c.g * 255.0f, c.b * 255.0f, x, y, z);
}

int32_t RenderManager::changeDirectionalLight(float a, float r, float g, float b, float dx,
                                              float dy, float dz, int32_t frames) {
    (void)dx;
    (void)dy;
    (void)dz;
    if (frames == 0) {
        frames = 1;
    }
    // The colour is what changes over the frames; the direction arguments are not used, and the
    // light keeps the direction it has. Steps are on the 0 to 1 scale: red from 255 to 0 over 10
    // frames gives -0.1 a frame.
    dirLightTarget_.diffuse = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    const auto n = static_cast<float>(frames);
    const ColorValue& from = dirLight_.diffuse;
    const ColorValue& to = dirLightTarget_.diffuse;
    dirLightStep_.diffuse = {(to.r - from.r) / n, (to.g - from.g) / n, (to.b - from.b) / n,
                             (to.a - from.a) / n};
    framesLeft_[kLightColor] = frames;
    changing_[kLightColor] = 1;
    return 0;
}

int32_t RenderManager::setPointLight(float a, float r, float g, float b, float x, float y,
                                     float z, float range) {
    // Starting from the defaults also discards attenuation factors given earlier through
    // setPointLightPos.
    pointLight_ = pointDefault();
    pointLight_.falloff = 0.0f;
    pointLight_.diffuse = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    pointLight_.position = {x, y, z};
    pointLight_.range = range;
    return switchPointLightOn();
}

int32_t RenderManager::setPointLightPos(float x, float y, float z, float att0, float att1,
                                        float att2, float range) {
    // This resets the colour to white. A caller that wants a coloured light has to call
    // setPointLightColor after this, not before.
    pointLight_ = pointDefault();
    pointLight_.falloff = 0.0f;
    pointLight_.position = {x, y, z};
    pointLight_.attenuation0 = att0;
    pointLight_.attenuation1 = att1;
    pointLight_.attenuation2 = att2;
    pointLight_.range = range;
    return switchPointLightOn();
}

int32_t RenderManager::setPointLightColor(float r, float g, float b) {
    // Changes the stored light in place, so position, range and attenuation stay. Alpha is fixed
    // at 1, and the light is switched on even if it was off.
    pointLight_.diffuse = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    return switchPointLightOn();
}

int32_t RenderManager::switchPointLightOn() {
    // The values go out before the light is enabled, so it does not come on with old ones. The on
    // flag is set without a device too, which lets restoreLights send the light later.
    sendLight(1, pointLight_);
    enableLight(1, true);
    pointLightOn_ = 1;
    return 0;
}

void RenderManager::applyPointLightShift(float dx) {
    if (pointLightOn_ == 0) {
        return;
    }
    // The shift is made on a copy, so repeated calls do not add up: with x at 10, a dx of 3 sends
    // 13 each time, and a dx of 0 sends the stored position again.
    Light shifted = pointLight_;
    shifted.position[0] += dx;
    sendLight(1, shifted);
    enableLight(1, true);
}

int32_t RenderManager::setAmbientLight(float a, float r, float g, float b, int32_t second) {
    // The second ambient colour is stored without touching the device, so the ambient state in use
    // stays as it was.
    if (second != 0) {
        ambient2_ = {a, r, g, b};
        return 0;
    }
    ambient_ = {a, r, g, b};
    sendAmbient();
    return 0;
}

int32_t RenderManager::changeAmbientLight(int32_t frames, float a, float r, float g, float b,
                                          int32_t second) {
    if (frames == 0) {
        frames = 1;
    }
    // Index 0 stands for ambient_ and 1 for ambient2_ in the target and step arrays; updateAmbient
    // and updateAmbient2 rely on the same order.
    const size_t which = second != 0 ? 1 : 0;
    const std::array<float, 4>& from = which == 0 ? ambient_ : ambient2_;
    ambientTarget_[which] = {a, r, g, b};
    const auto n = static_cast<float>(frames);
    for (size_t i = 0; i < 4; ++i) {
        // Going from 255 to 55 over 50 frames gives a step of -4.
        ambientStep_[which][i] = (ambientTarget_[which][i] - from[i]) / n;
    }
    // The two colours have separate counters, so both can change at the same time.
    const Change change = which == 0 ? kAmbient : kAmbient2;
    framesLeft_[change] = frames;
    changing_[change] = 1;
    return 0;
}

void RenderManager::updateLightColor() {
    bool landed = false;
    if (!advance(changing_[kLightColor], framesLeft_[kLightColor], landed)) {
        return;
    }
    ColorValue& c = dirLight_.diffuse;
    if (landed) {
        c = dirLightTarget_.diffuse;
    } else {
        const ColorValue& s = dirLightStep_.diffuse;
        c = {c.r + s.r, c.g + s.g, c.b + s.b, c.a + s.a};
    }
    // The light is sent but not enabled: a change that runs while light 0 is off updates its
    // colour and leaves it dark.
    sendLight(0, dirLight_);
}

void RenderManager::updateAmbient() {
    bool landed = false;
    if (!advance(changing_[kAmbient], framesLeft_[kAmbient], landed)) {
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        // On landing the target is copied exactly, so rounding from the added steps does not
        // remain.
        ambient_[i] = landed ? ambientTarget_[0][i] : ambient_[i] + ambientStep_[0][i];
    }
    sendAmbient();
}

void RenderManager::updateAmbient2() {
    bool landed = false;
    if (!advance(changing_[kAmbient2], framesLeft_[kAmbient2], landed)) {
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        ambient2_[i] = landed ? ambientTarget_[1][i] : ambient2_[i] + ambientStep_[1][i];
    }
}

void RenderManager::stopChanges() {
    // Colours and fog stay at the values their last step reached; they do not jump to their
    // targets. The fog and light steps can be left as they are, because the next change computes
    // them anew before its flag is set.
    changing_[kFog] = changing_[kLightColor] = changing_[kAmbient] = changing_[kAmbient2] = 0;
    ambientStep_ = {};
}

void RenderManager::resetLights() {
    dirLight_ = directionalDefault();
    if (dirLightOn_ != 0) {
        sendLight(0, dirLight_);
    }
    enableLight(0, false);
    pointLight_ = pointDefault();
    if (pointLightOn_ != 0) {
        sendLight(1, pointLight_);
    }
    enableLight(1, false);
    stopChanges();
    // The ambient colour is not put back to a default: its current value is sent again. The
    // changes are stopped first, so a half-finished one stays where it was.
    setAmbientLight(ambient_[0], ambient_[1], ambient_[2], ambient_[3], 0);
    if (renderDevice_ != nullptr) {
        renderDevice_->setRenderState(RS::Lighting, 1);
        renderDevice_->setRenderState(RS::DitherEnable, 1);
        renderDevice_->setRenderState(RS::SpecularEnable, 0);
    }
}

void RenderManager::restoreLights() {
    // The tuples hold pointers to the lights, so the stored values are sent without a copy in the
    // list. A light that is off is just disabled. Unlike resetLights, this keeps the stored lights
    // and lets timed changes run on.
    for (const auto& [index, light, on] :
         {std::tuple{0u, &dirLight_, dirLightOn_}, std::tuple{1u, &pointLight_, pointLightOn_}}) {
        if (on != 0) {
            sendLight(index, *light);
        }
        enableLight(index, on != 0);
    }
    setAmbientLight(ambient_[0], ambient_[1], ambient_[2], ambient_[3], 0);
    if (renderDevice_ != nullptr) {
        renderDevice_->setRenderState(RS::Lighting, 1);
        renderDevice_->setRenderState(RS::DitherEnable, 1);
    }
}
