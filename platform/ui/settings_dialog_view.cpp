#include "platform/ui/settings_dialog_view.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <mutex>
#include <optional>

#include "platform/os/file_system.h"
#include "platform/ui/driver_allocations.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

SettingsDialogScript script;

std::mutex statusMutex;
std::optional<std::string> pendingStatus;
bool dialogOpen = false;  // under statusMutex

// Japanese glyphs: the first font found of the free Japanese fonts the
// install step provides.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf",
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
};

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

bool combo(const char* id, int& selected, const std::vector<std::string>& items) {
    const char* preview = selected >= 0 && selected < static_cast<int>(items.size())
                              ? items[static_cast<size_t>(selected)].c_str()
                              : "";
    bool changed = false;
    if (ImGui::BeginCombo(id, preview)) {
        for (size_t i = 0; i < items.size(); ++i) {
            const bool isSelected = static_cast<int>(i) == selected;
            if (ImGui::Selectable(items[i].c_str(), isSelected)) {
                selected = static_cast<int>(i);
                changed = true;
            }
            if (isSelected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The caption of a group box.
void groupTitle(const char* text) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted(text);
}

// One frame of the dialog's controls; returns the answer once given.
std::optional<DialogAnswer> drawControls(SettingsDialogState& state) {
    std::optional<DialogAnswer> answer;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("マロヴィン", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);

    ImGui::Checkbox("フルスクリーンで起動する", &state.fullScreen);
    ImGui::Checkbox("フルスクリーン時黒枠無し", &state.wideScreen);

    groupTitle("画面解像度");
    ImGui::TextUnformatted("フルスクリーンモード");
    ImGui::SetNextItemWidth(-1.0f);
    combo("##fullscreenmode", state.fullScreenMode, state.fullScreenModes);
    ImGui::TextDisabled("ウィンドウモード");
    ImGui::SetNextItemWidth(-1.0f);
    combo("##windowsize", state.windowSize, state.windowSizes);

    groupTitle("3D背景描画品質");
    ImGui::RadioButton("綺麗（HDR/影/バンプ環境マッピング）", &state.quality, 3);
    ImGui::RadioButton("普通（影/バンプ環境マッピング）", &state.quality, 2);
    ImGui::RadioButton("簡易", &state.quality, 1);

    groupTitle("垂直同期");
    ImGui::RadioButton("垂直同期待ち(DirectX)", &state.sync, 0);
    ImGui::RadioButton("垂直同期待ち(V-Blank)", &state.sync, 1);
    ImGui::RadioButton("無し", &state.sync, 2);

    groupTitle("ネットワークの状態");
    ImGui::TextDisabled("%s", state.onlineStatus.c_str());
    ImGui::Checkbox("ネットワークに接続しない", &state.stayOffline);
    ImGui::Checkbox(
        "次回以降このダイアログを開かない（再表示するには UserData\\nodialog.txt を削除)",
        &state.dontShowAgain);

    ImGui::Separator();
    if (ImGui::Button("ゲーム開始", ImVec2(140, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) {
        answer = DialogAnswer::Ok;
    }
    ImGui::SameLine();
    if (ImGui::Button("キャンセル", ImVec2(140, 0)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        answer = DialogAnswer::Cancel;
    }
    ImGui::End();
    return answer;
}

// Marks the dialog open for its lifetime: status texts sent while no dialog
// is open are dropped, not shown by the next one.
class OpenScope {
public:
    OpenScope() { mark(true); }
    ~OpenScope() { mark(false); }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    static void mark(bool open) {
        std::lock_guard lock(statusMutex);
        dialogOpen = open;
        pendingStatus.reset();
    }
};

}  // namespace

DialogAnswer showSettingsDialog(SettingsDialogState& state) {
    const OpenScope open;
    if (script) {
        return script(state);
    }
    if (!initVideo()) {
        return DialogAnswer::Cancel;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const DriverAllocationScope driver;
    SDL_Window* window =
        SDL_CreateWindow("マロヴィン", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 620, 600,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_ALWAYS_ON_TOP);
    if (window == nullptr) {
        return DialogAnswer::Cancel;
    }
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_DestroyWindow(window);
        return DialogAnswer::Cancel;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsLight();
    loadJapaneseFont(io);
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    const Uint32 windowId = SDL_GetWindowID(window);
    std::optional<DialogAnswer> answer;
    while (!answer) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                 event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                answer = DialogAnswer::Cancel;
            }
        }
        {
            std::lock_guard lock(statusMutex);
            if (pendingStatus) {
                state.onlineStatus = *pendingStatus;
                pendingStatus.reset();
            }
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        if (const auto given = drawControls(state)) {
            answer = answer ? answer : given;
        }
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    if (previous != nullptr) {
        SDL_GL_MakeCurrent(previousWindow, previous);
    }
    return *answer;
}

void setSettingsDialogOnlineStatus(const std::string& text) {
    std::lock_guard lock(statusMutex);
    if (dialogOpen) {
        pendingStatus = text;
    }
}

void setSettingsDialogScript(SettingsDialogScript newScript) { script = std::move(newScript); }

}  // namespace platform::ui
