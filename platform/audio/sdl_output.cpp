// SDL audio output: the device opens in the primary format and SDL converts
// to whatever the driver grants. SDL's callback runs the mixer.

#include <SDL.h>

#include "platform/audio/mixer.h"

namespace platform::audio {

namespace {

void SDLCALL fillOutput(void* userdata, Uint8* stream, int len) {
    auto* state = static_cast<MixState*>(userdata);
    state->mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

}  // namespace

bool openSdlOutput(MixState& state) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kDeviceRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fillOutput;
    want.userdata = &state;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
        return false;
    }
    state.sdlDevice = id;
    const char* driver = SDL_GetCurrentAudioDriver();
    state.driver = driver != nullptr ? driver : "";
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void closeSdlOutput(MixState& state) {
    if (state.sdlDevice != 0) {
        SDL_CloseAudioDevice(state.sdlDevice);
        state.sdlDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // The last SDL user also lets go of SDL's own state.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }
}

}  // namespace platform::audio
