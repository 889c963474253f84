#pragma once
// The resources of Marovin_Updater_Bridge: strings, menu, accelerators and
// dialogs by their ids, and its icons (icon_107.png, 32 × 32, and
// icon_108.png, 16 × 16, beside this file; the build copies them next to the
// program). Sizes are in dialog units.

#include <array>
#include <cstdint>

namespace bridge_resources {

inline constexpr int kTitleString = 103;
inline constexpr int kClassNameString = 109;
inline constexpr const char* kTitle = "Marovin_Updater_Bridge";      // string 103
inline constexpr const char* kClassName = "MAROVIN_UPDATER_BRIDGE";  // string 109

inline constexpr int kMenu = 109;
inline constexpr int kAccelerators = 109;
inline constexpr int kCommandAbout = 104;
inline constexpr int kCommandExit = 105;

struct MenuItem {
    const char* popup;
    const char* item;
    int command;
};
inline constexpr std::array<MenuItem, 2> kMenuItems{{
    {"ファイル(&F)", "アプリケーションの終了(&X)", kCommandExit},
    {"ヘルプ(&H)", "バージョン情報(&A)...", kCommandAbout},
}};

struct Accelerator {
    char key;  // with Alt
    int command;
};
inline constexpr std::array<Accelerator, 2> kAcceleratorTable{
    {{'?', kCommandAbout}, {'/', kCommandAbout}}};

inline constexpr int kLargeIcon = 107;
inline constexpr int kSmallIcon = 108;
inline constexpr const char* kLargeIconFile = "icon_107.png";
inline constexpr const char* kSmallIconFile = "icon_108.png";

// Dialog 102: the download progress dialog.
inline constexpr int kProgressDialog = 102;
inline constexpr const char* kProgressTitle = "マロヴィン　パッチ本体ダウンロード";
inline constexpr int kProgressWidth = 316;
inline constexpr int kProgressHeight = 180;
inline constexpr int kProgressText = 1000;  // 7,7, 302 × 147, one space at first

// Dialog 103: the version box.
inline constexpr int kAboutDialog = 103;
inline constexpr const char* kAboutTitle = "バージョン情報 Marovin_Updater_Bridge";
inline constexpr const char* kAboutLine1 = "Marovin_Updater_Bridge, Version 1.0";
inline constexpr const char* kAboutLine2 = "マロヴィンのパッチ本体を取得します";

}  // namespace bridge_resources
