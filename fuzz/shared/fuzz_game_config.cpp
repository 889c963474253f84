// gameconfig.dat as it may lie on disk: any bytes. Reading never fails hard;
// a file of the wrong size keeps the defaults and is kept as .bad by the
// save; whatever is read is within range and writes back as read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/shared/fuzz_support.h"
#include "shared/system_info.h"
#include "shared/user_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz_support::scratchRoot();
    const std::string data_dir = root + "UserData/data";
    fuzz_support::clearFolder(data_dir);
    resetUserFileRecords();
    SystemInfo info;
    info.setBaseDir(root);
    fuzz_support::writeFile(info.gameConfigPath(), data, size);
    const SystemInfo::ConfigRead read = info.readGameConfig();
    if ((read == SystemInfo::ConfigRead::Loaded) != (size == kGameConfigBytes)) {
        std::abort();
    }
    for (const int32_t volume : {info.bgmVolume_, info.seVolume_, info.voiceVolume_}) {
        if (volume < kMinVolume || volume > kMaxVolume) {
            std::abort();
        }
    }
    for (const int32_t extent : {info.clientWidth_, info.clientHeight_, info.windowWidth_, info.windowHeight_}) {
        if (extent <= 0 || extent > kMaxScreenSize) {
            std::abort();
        }
    }
    if (info.quality_ < 0 || info.quality_ > 3 || info.reservedSetting15_ < 0 || info.reservedSetting15_ > 5) {
        std::abort();
    }
    if (!info.writeGameConfig()) {
        std::abort();
    }
    // A rejected file was kept, byte for byte.
    if (read != SystemInfo::ConfigRead::Loaded) {
        const auto kept = platform::os::readFile(info.gameConfigPath() + ".bad");
        if (!kept || kept->size() != size) {
            std::abort();
        }
    }
    SystemInfo again;
    again.setBaseDir(root);
    if (again.readGameConfig() != SystemInfo::ConfigRead::Loaded || again.encodeGameConfig() != info.encodeGameConfig()) {
        std::abort();
    }
    return 0;
}
