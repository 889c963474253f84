/*
 * Moves key assignments between members and the byte images of small files in UserData/data/. For
 * the controller assignment, load starts from the image serialize makes of the current members,
 * lays the file's bytes over it and takes the members back out, so both must agree on each offset.
 * The script key tables are copied byte for byte in one fixed order, and initNeeded_ drops to 0
 * once they have been read from or written to their file.
 */
#include "Src/sound_input/key_config.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "shared/system_info.h"
#include "shared/user_file.h"

KeyConfigManager* keyConfigManager = nullptr;

std::string keyConfigPath(const char* fileName) {
    const std::string base = systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
    return base + "UserData/data/" + fileName;
}

// ---- keyconfig.dat ----

int32_t KeyConfigData::load() {
    const auto bytes = readOptionalUserFile(keyConfigPath("keyconfig.dat"), kMaxKeyFileBytes);
    if (!bytes) {
        return 1;
    }
    // The file's leading bytes over the current ones: a short file changes
    // only the fields, or the part of a field, that it reaches.
    std::array<uint8_t, kFileBytes> image = serialize();
    // The cap keeps a longer file from being copied past the image's 280 bytes.
    const size_t n = std::min(bytes->size(), kFileBytes);
    std::copy_n(bytes->begin(), n, image.begin());

    const size_t nameBytes = std::min(n, kNameBytes);
    const auto* name = reinterpret_cast<const char*>(image.data());
    // The search stops at nameBytes, so a name without a zero byte cannot run on into the
    // controller codes.
    deviceName_.assign(name, std::find(name, name + nameBytes, '\0'));
    std::copy_n(image.begin() + kNameBytes, codes_.size(), codes_.begin());
    const uint8_t* v = image.data() + kNameBytes + codes_.size();
    value_ = static_cast<int32_t>(uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 |
                                  uint32_t{v[3]} << 24);
    return 0;
}

std::array<uint8_t, KeyConfigData::kFileBytes> KeyConfigData::serialize() const {
    std::array<uint8_t, kFileBytes> image{};
    // At most 259 characters are copied into the zeroed image, so the name field always ends in a
    // zero byte.
    std::memcpy(image.data(), deviceName_.data(), std::min(deviceName_.size(), kNameBytes - 1));
    std::copy(codes_.begin(), codes_.end(), image.begin() + kNameBytes);
    const auto value = static_cast<uint32_t>(value_);
    for (size_t i = 0; i < 4; ++i) {
        // Lowest byte first, as load puts it together again: 500 (0x1F4) becomes F4 01 00 00.
        image[kNameBytes + codes_.size() + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return image;
}

int32_t KeyConfigData::loadKeyboardConfig(std::array<uint8_t, 16>& buffer) const {
    const auto bytes = readOptionalUserFile(keyConfigPath("keyboardconfig.dat"), kMaxKeyFileBytes,
                                            buffer.size());
    if (!bytes) {
        return 1;
    }
    std::copy_n(bytes->begin(), std::min(bytes->size(), buffer.size()), buffer.begin());
    return 0;
}

// ---- keyboardcustom.dat ----

void KeyConfigManager::reset() {
    targetTable_ = {};
    actionTable_ = {};
    slotTable_ = {};
    keyTable_ = {};
    initNeeded_ = 1;
}

void KeyConfigManager::save() {
    std::array<uint8_t, kFileBytes> image{};
    auto out = image.begin();
    out = std::copy(targetTable_.begin(), targetTable_.end(), out);
    out = std::copy(actionTable_.begin(), actionTable_.end(), out);
    std::copy(slotTable_.begin(), slotTable_.end(), out);
    // The flag is cleared only after a successful write, so a failed save still counts as not
    // initialised.
    if (saveUserFile(keyConfigPath("keyboardcustom.dat"), image)) {
        initNeeded_ = 0;
    }
}

void KeyConfigManager::checkFile() {
    (void)readOptionalUserFile(keyConfigPath("keyboardcustom.dat"), kMaxKeyFileBytes);
}

void KeyConfigManager::load() {
    const auto bytes = readOptionalUserFile(keyConfigPath("keyboardcustom.dat"), kMaxKeyFileBytes);
    if (!bytes) {
        return;
    }
    initNeeded_ = 0;
    // A short file fills the tables' leading bytes.
    const size_t n = std::min(bytes->size(), kFileBytes);
    for (size_t i = 0; i < n; ++i) {
        // Each table is 300 bytes, so byte 605 gives table 2 and position 5, the third byte of
        // entry 1 in slotTable_. The cap at 900 keeps the table number at 2 or below.
        const size_t table = i / targetTable_.size();
        const size_t at = i % targetTable_.size();
        (table == 0 ? targetTable_ : table == 1 ? actionTable_ : slotTable_)[at] = (*bytes)[i];
    }
}
