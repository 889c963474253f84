#pragma once
// The key configuration: the controller assignment of keyconfig.dat
// (KeyConfigData) and the table of script-defined key bindings of
// keyboardcustom.dat (KeyConfigManager). Both files live in UserData/data/
// below the user-data root, with fixed little-endian layouts:
//
//   keyconfig.dat, 280 bytes: the device name (260 bytes, zero-terminated,
//   the rest zero; "none" and "keyboard" name no particular controller), 16
//   controller codes (up, down, left, right, then logical keys 0 to 11), a
//   32-bit value.
//   keyboardconfig.dat, 16 bytes: DIK codes in the same layout (only read).
//   keyboardcustom.dat, 900 bytes: the target, action and slot tables, 100
//   entries of 3 bytes each, in this order.
//
// A short keyconfig.dat or keyboardcustom.dat replaces only the leading
// bytes it holds; the rest keep their values, and bytes past the layout are
// ignored. A keyboardconfig.dat of any other size than 16 bytes is not a key
// map. The files are optional user files (readOptionalUserFile,
// shared/user_file.h): one of more than kMaxKeyFileBytes, of the wrong size,
// or a folder or FIFO in its place, is logged once, not used (the defaults
// stay), and does not fail the run; a regular one is kept as "<file>.bad" at
// once, anything else before the next save replaces it. Writes go to a
// temporary name that is then renamed over the file, so a crash keeps the old
// file.
// Main thread only.

#include <array>
#include <cstdint>
#include <string>

// Far above every layout: a larger file is not a key configuration.
inline constexpr uint64_t kMaxKeyFileBytes = 64 * 1024;

class KeyConfigData {
public:
    static constexpr size_t kNameBytes = 260;
    static constexpr size_t kFileBytes = 280;

    KeyConfigData() = default;
    virtual ~KeyConfigData() = default;

    // 0 when keyconfig.dat was read, 1 when it is missing or unusable.
    int32_t load();
    std::string getDeviceName() const { return deviceName_; }
    // 0 when keyboardconfig.dat was read into the leading bytes of
    // `buffer`, 1 when it is missing or unusable.
    int32_t loadKeyboardConfig(std::array<uint8_t, 16>& buffer) const;
    // The 280 bytes of keyconfig.dat.
    std::array<uint8_t, kFileBytes> serialize() const;

    std::string deviceName_ = "none";
    // Controller codes in the input manager's map layout; without a file
    // logical keys 8 to 11 share button 0.
    std::array<uint8_t, 16> codes_{100, 101, 102, 103, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0};
    // Read and written with the file, otherwise unused.
    int32_t value_ = 500;
};

class KeyConfigManager {
public:
    static constexpr size_t kEntries = 100;
    static constexpr size_t kFileBytes = 900;

    KeyConfigManager() { reset(); }

    // Zeroes the tables and keyTable_; initNeeded_ = 1.
    void reset();
    // Writes keyboardcustom.dat; when that fails nothing changes, otherwise
    // initNeeded_ = 0.
    void save();
    // Reads keyboardcustom.dat when it exists (initNeeded_ = 0); otherwise
    // nothing changes.
    void load();
    // At start-up: an unusable keyboardcustom.dat is reported (and a regular
    // one set aside) even when no script ever loads it. The tables do not
    // change.
    void checkFile();

    // Entry i's three bytes are at 3i .. 3i + 2 of each table.
    std::array<uint8_t, kEntries * 3> targetTable_{};
    std::array<uint8_t, kEntries * 3> actionTable_{};
    std::array<uint8_t, kEntries * 3> slotTable_{};
    // A script key code per entry (not stored).
    std::array<uint8_t, kEntries> keyTable_{};
    int32_t initNeeded_ = 1;
};

// The path of a file in UserData/data/ below the user-data root.
std::string keyConfigPath(const char* fileName);

// Exists from the manager set-up to the release sequence.
extern KeyConfigManager* keyConfigManager;
