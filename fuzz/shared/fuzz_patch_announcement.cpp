// The update announcement as the client decodes it and the game judges it,
// from any bytes (short inputs are padded with zeros to the record's size):
// an announcement the game accepts names the update host, a path of
// printable ASCII from "/" without ".." segments, a plain file name and a
// newer version than its own, so a download can only land in its patch
// folder under the name it expects.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "shared/online/patch_download.h"
#include "shared/online/score_protocol.h"

namespace sp = score_protocol;

namespace {

constexpr uint32_t kOwnVersion = 100;

bool hasDotDotSegment(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> record(data, data + size);
    if (record.size() < sp::kUpdateInfoBytes) {
        record.resize(sp::kUpdateInfoBytes, 0);
    }
    const auto info = sp::decodeUpdateInfo(record);
    if (!info) {
        std::abort();
    }
    const ServerAddress updateHost{"patches.example.org", kUpdatePort};
    const std::string refusal = refusalOfGameUpdate(*info, updateHost, kOwnVersion);
    const bool hostAccepted = refusalOfHost(info->host, updateHost).empty();
    if (!refusal.empty()) {
        return 0;
    }
    const std::string& path = info->path;
    const std::string& name = info->fileName;
    const bool printable = std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c <= '~'; });
    const bool plainName =
        !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
        name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
    if (!hostAccepted || path.empty() || path.front() != '/' || !printable || hasDotDotSegment(path) ||
        !plainName || info->fromVersion != kOwnVersion || info->toVersion <= kOwnVersion) {
        std::abort();
    }
    return 0;
}
