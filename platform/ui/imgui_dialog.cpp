/*
 * Runs a modal loop that owns a temporary SDL window, an OpenGL 3.3 core context and an ImGui
 * context. Each pass gathers close requests, drains SDL's events, lets the caller's function fill
 * one window-sized ImGui window, then renders and swaps. The caller's function alone decides when
 * the loop ends. An optional probe receives the pixels of each drawn frame and can ask for
 * closing. The GL context that was current before is made current again at the end.
 */
#include "platform/os/stop_signals.h"
#include "platform/ui/imgui_dialog.h"

#include <SDL.h>
#include <cstdint>
#include <vector>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "platform/os/file_system.h"
#include "platform/ui/driver_allocations.h"
#include "platform/ui/settings_dialog_view.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Japanese glyphs: the first font found of the free Japanese fonts the
// install step provides.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf",
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
};

// Tries the candidates in order and stops at the first that loads. A file that exists but fails to
// load does not end the search, and ImGui's built-in font is the last resort, so there is a font
// in any case.
void loadJapaneseFont(ImGuiIO& io) {
    for (const char* path : kFontCandidates) {
        if (platform::os::fileExists(path)) {
            if (io.Fonts->AddFontFromFileTTF(path, 16.0f, nullptr,
                                             io.Fonts->GetGlyphRangesJapanese()) != nullptr) {
                return;
            }
        }
    }
    io.Fonts->AddFontDefault();
}

DialogFrameProbe frameProbe;

// The drawn frame's back buffer for the probe, as ARGB rows from the top;
// glReadPixels is looked up through SDL, so this module links no GL library.
std::vector<uint32_t> readFrame(SDL_Window* window, int& width, int& height) {
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    constexpr unsigned kRgba = 0x1908;         // GL_RGBA
    constexpr unsigned kUnsignedByte = 0x1401;  // GL_UNSIGNED_BYTE
    SDL_GL_GetDrawableSize(window, &width, &height);
    const auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    if (readPixels == nullptr || width <= 0 || height <= 0) {
        // A zero size together with the empty vector tells the probe that no pixels could be read.
        width = height = 0;
        return {};
    }
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    // Four bytes per pixel keep every row a multiple of 4, so GL's default pack alignment adds no
    // padding between rows.
    std::vector<uint8_t> rgba(w * h * 4);
    readPixels(0, 0, width, height, kRgba, kUnsignedByte, rgba.data());
    std::vector<uint32_t> argb(w * h);
    for (size_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 is taken from GL row 2.
        const uint8_t* row = rgba.data() + (h - 1 - y) * w * 4;  // GL rows go up
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            // Bytes 11 22 33 FF (R, G, B, A) become 0xFF112233.
            argb[y * w + x] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) |
                              (uint32_t{p[1]} << 8) | uint32_t{p[2]};
        }
    }
    return argb;
}

}  // namespace

// An empty function switches the probe off, and with it the pixel read-back in each frame.
void setDialogFrameProbe(DialogFrameProbe probe) { frameProbe = std::move(probe); }

bool runImGuiDialog(const char* title, int width, int height,
                    const std::function<bool(bool closeRequested)>& frame) {
    if (!initVideo()) {
        return false;
    }
    // The attributes must be set before the window and context are created, and they must match
    // the "#version 330 core" given to the ImGui renderer below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // Lives until the function returns, so it covers window and context creation as well as the
    // loop.
    const DriverAllocationScope driver;
    SDL_Window* window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr) {
        return false;
    }
    // Saved before the new context is created, because creation makes the new one current.
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_DestroyWindow(window);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    // The loop has no sleep of its own; waiting for vertical sync in the swap is what paces it.
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its layout file to the working directory.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsLight();
    loadJapaneseFont(io);
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    const Uint32 windowId = SDL_GetWindowID(window);
    bool finished = false;
    bool probeClosed = false;
    while (!finished) {
        // A stop request (SIGTERM, SIGINT) closes the dialog as its window's
        // close button does.
        bool closeRequested =
            probeClosed || platform::os::stopRequested().load(std::memory_order_relaxed);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                 event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closeRequested = true;
            }
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->Pos);
        ImGui::SetNextWindowSize(viewport->Size);
        ImGui::Begin(title, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        finished = frame(closeRequested);
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The probe reads before the swap, since the back buffer's content is undefined
        // afterwards.
        if (frameProbe) {
            int frameWidth = 0;
            int frameHeight = 0;
            const std::vector<uint32_t> pixels = readFrame(window, frameWidth, frameHeight);
            // The probe stands on the left of the || so that it still runs for each frame after it
            // has asked to close.
            probeClosed = frameProbe(frameWidth, frameHeight, pixels) || probeClosed;
        }
        SDL_GL_SwapWindow(window);
    }

    // Teardown runs backwards: the renderer needs the GL context to free its objects, and both
    // backends need the ImGui context.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    if (previous != nullptr) {
        SDL_GL_MakeCurrent(previousWindow, previous);
    }
    return true;
}

}  // namespace platform::ui
