// GameInfo: the read-text file, the machine id and its bytes in score.dat.

#include "Src/runtime/game_info.h"

#include "Src/runtime/read_text_set.h"
#include "Src/runtime/score_file.h"
#include "platform/os/file_system.h"
#include "platform/os/system_report.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "shared/user_file.h"

namespace {

std::string baseDir() {
    return systemInfo != nullptr ? systemInfo->getBaseDir() : std::string();
}

// The hardware address is asked of the system once per process: it does not
// change while the game runs, and the query walks every interface.
const std::optional<std::array<uint8_t, 6>>& firstAdapterAddress() {
    static const std::optional<std::array<uint8_t, 6>> address =
        platform::os::firstHardwareAddress();
    return address;
}

}  // namespace

std::string GameInfo::readTextPath() const {
    return baseDir() + "UserData/data/textread.dat";
}

std::string GameInfo::scoreFilePath() const {
    return baseDir() + "UserData/data/score.dat";
}

void GameInfo::readReadText() {
    const std::string path = readTextPath();
    const auto bytes = readUserFile(path, kMaxReadTextBytes);
    if (!bytes) {
        return;  // missing, or logged and kept aside at the next save
    }
    auto ids = decodeReadText(*bytes);
    if (!ids) {
        writeDebugLine("既読データのチェックサムが一致しません");
        markUserFileDamaged(path);
        return;
    }
    readText_ = std::move(*ids);
}

bool GameInfo::writeReadText() const {
    return saveUserFile(readTextPath(), encodeReadText(readText_));
}

void GameInfo::readMachineId() {
    readMachineId(firstAdapterAddress());
}

void GameInfo::readMachineId(const std::optional<std::array<uint8_t, 6>>& address) {
    if (!address) {
        return;
    }
    for (size_t i = 0; i < address->size(); ++i) {
        const uint32_t byte = (*address)[i];
        if (i < 4) {
            machineId_[0] |= byte << (8 * i);
        } else {
            machineId_[1] |= byte << (8 * (i - 4));
        }
    }
}

int32_t GameInfo::writeMachineIdFile() const {
    return writeMachineIdToScoreFile(scoreFilePath(), machineId_) ? 0 : 1;
}
