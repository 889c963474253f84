// The pack tool's command line: any arguments, run in a scratch folder that
// holds a small pack of each kind ("plain", "packed", "mixed", and "damaged"
// with a flipped byte in its compressed data) and a source folder "src".
// Only plain names are passed on, so the tool never touches anything outside
// the scratch folder; whatever the tool makes is removed after each input.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "Src/core/archive_packer.h"
#include "fuzz/tools/fuzz_tool_args.h"
#include "platform/os/file_system.h"
#include "tools/pack_tool.h"

namespace {

namespace fs = std::filesystem;

void write(const std::string& path, std::string_view text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!platform::os::writeFileAtomic(path, bytes)) {
        std::abort();
    }
}

// The scratch folder, made once; the working directory of the process.
const std::set<std::string>& prepare() {
    static const std::set<std::string> seeds = [] {
        const fs::path root = fs::temp_directory_path() / ("marovin-fuzz-pack-" + std::to_string(::getpid()));
        fs::create_directories(root / "src");
        fs::current_path(root);
        write("src/a.txt", "alpha");
        write("src/b.xml", "<exbulletml><action label=\"top\"/></exbulletml>");
        archive::packFolder("src", "plain", archive::PackMode::Plain, nullptr);
        archive::packFolder("src", "packed", archive::PackMode::Compressed, nullptr);
        archive::packFolder("src", "mixed", archive::PackMode::Scrambled, nullptr);
        // Damage the compressed pack's data a little, in a copy.
        fs::copy("packed", "damaged", fs::copy_options::recursive);
        auto bytes = platform::os::readFile("damaged/arc.dat").value();
        bytes[bytes.size() / 2] ^= 0x55;
        platform::os::writeFileAtomic("damaged/arc.dat", bytes);
        std::freopen("/dev/null", "w", stdout);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::current_path(), ignored);
        });
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }();
    return seeds;
}

// Plain names only: every path the tool touches lies directly in the
// scratch folder.
bool staysInside(const std::string& arg) {
    return !arg.empty() && arg.find('/') == std::string::npos && arg != ".." && arg.size() < 64;
}

// The tool's messages go nowhere while it runs; libFuzzer keeps its own.
int runQuietly(const std::vector<std::string>& args) {
    static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int saved = ::dup(2);
    ::dup2(devNull, 2);
    const int status = packToolMain(args);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::set<std::string>& seeds = prepare();
    std::vector<std::string> args = fuzz_support::splitArguments(data, size);
    for (const std::string& arg : args) {
        if (!staysInside(arg)) {
            return 0;
        }
    }
    // Packing the seeds themselves would rewrite them: packs go elsewhere.
    if (args.size() >= 3 && args[0] == "pack" && seeds.contains(args.back())) {
        return 0;
    }
    const int status = runQuietly(args);
    if (status < 0 || status > 2) {
        std::abort();
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(".")) {
        if (!seeds.contains(entry.path().filename().string())) {
            fs::remove_all(entry.path(), ignored);
        }
    }
    return 0;
}
