// vellis_pack: the pack tool of content authors, built on the game's packers.
//
//   vellis_pack pack    [MODE] <source folder> <pack folder>
//   vellis_pack list    [MODE] <pack folder>
//   vellis_pack extract [MODE] <pack folder> <entry name> <output file>
//
// MODE is how the pack stores its entries and must match the reader the game
// uses for the pack: --plain (default; "mesh", "bm", "sound", "effect"),
// --compressed ("texture" and the "script\<version>" documents) or
// --scrambled (the "xtal\<version>" compiled scripts).
//
// `list` prints one line per record in index order: the stored size, the
// size of the entry's content (decoded length for compressed packs) and the
// name, separated by tabs. An entry that does not fit MODE (a compressed
// entry read plainly or unscrambled only, or an entry that is no compressed
// stream read as one) is refused with the mode to try. Exit status: 0 done,
// 1 failed, 2 wrong usage.

#include "tools/pack_tool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Src/core/archive_format.h"
#include "Src/core/archive_packer.h"
#include "Src/core/chc_codec.h"
#include "platform/os/file_system.h"
#include "tools/cli/command_line.h"

namespace {

constexpr int kFailed = 1;

const std::string kUsageText =
    std::string("usage: vellis_pack pack    [--plain|--compressed|--scrambled] <source folder> <pack folder>\n"
                "       vellis_pack list    [--plain|--compressed|--scrambled] <pack folder>\n"
                "       vellis_pack extract [--plain|--compressed|--scrambled] <pack folder> <entry> <output file>\n"
                "The mode must match the reader the game uses for the pack: --plain (default;\n"
                "\"mesh\", \"bm\", \"sound\", \"effect\"), --compressed (\"texture\", \"script\\<version>\")\n"
                "or --scrambled (\"xtal\\<version>\").\n") +
    cli::kExitStatusText;

int failed(const std::string& message) {
    std::fprintf(stderr, "vellis_pack: %s\n", message.c_str());
    return kFailed;
}

struct Pack {
    archive::IndexFile index;
    std::vector<uint8_t> data;
};

bool loadPack(const std::string& folder, Pack& pack, std::string& error) {
    const std::string indexPath = folder + "/" + archive::kIndexFileName;
    const std::string dataPath = folder + "/" + archive::kDataFileName;
    platform::os::FileError fileError;
    const auto index = platform::os::readFile(indexPath, kMaxPackIndexBytes, &fileError);
    if (!index) {
        error = "cannot read " + indexPath + ": " + fileError.reason;
        return false;
    }
    const auto data = platform::os::readFile(dataPath, kMaxPackDataBytes, &fileError);
    if (!data) {
        error = "cannot read " + dataPath + ": " + fileError.reason;
        return false;
    }
    pack.index = archive::parseIndex(*index);
    if (pack.index.tailBytes != 0) {
        error = indexPath + " ends inside a record";
        return false;
    }
    pack.data = *data;
    return true;
}

// The content of a record: unchanged, unscrambled or decoded by `mode`.
//
// The pack does not say how it stores its entries, so a wrong mode is found
// from the bytes: an entry that unscrambles into a whole compressed stream
// (whose checks leave no room for chance, see chc_codec.h) belongs to a
// compressed pack and is refused in the other modes rather than written out
// scrambled.
bool entryContent(const Pack& pack, const archive::IndexRecord& record, archive::PackMode mode,
                  std::vector<uint8_t>& out, std::string& error) {
    if (static_cast<uint64_t>(record.offset) + record.size > pack.data.size()) {
        error = "entry " + record.name + " lies outside arc.dat";
        return false;
    }
    const auto first = pack.data.begin() + record.offset;
    std::vector<uint8_t> stored(first, first + record.size);
    std::vector<uint8_t> unscrambled = stored;
    archive::scrambleBytes(unscrambled);
    if (mode != archive::PackMode::Compressed) {
        std::vector<uint8_t> decoded;
        if (CHC_Mem_ii::decodeInto(unscrambled, decoded)) {
            error = "entry " + record.name + " is stored compressed: this is a compressed pack (use --compressed)";
            return false;
        }
        out = mode == archive::PackMode::Plain ? std::move(stored) : std::move(unscrambled);
        return true;
    }
    if (!CHC_Mem_ii::decodeInto(unscrambled, out, &error)) {
        error = "entry " + record.name + " is not a whole compressed stream (" + error +
                "): the entry is damaged, or the pack is not compressed (try --plain or --scrambled)";
        return false;
    }
    return true;
}

int packCommand(archive::PackMode mode, const std::string& source, const std::string& target) {
    std::string error;
    if (archive::packFolder(source, target, mode, &error) != S_OK) {
        return failed(error);
    }
    return 0;
}

int listCommand(archive::PackMode mode, const std::string& folder) {
    Pack pack;
    std::string error;
    if (!loadPack(folder, pack, error)) {
        return failed(error);
    }
    int status = 0;
    for (const auto& record : pack.index.records) {
        std::vector<uint8_t> content;
        if (!entryContent(pack, record, mode, content, error)) {
            std::fprintf(stderr, "vellis_pack: %s\n", error.c_str());
            status = kFailed;
            continue;
        }
        std::printf("%u\t%zu\t%s\n", record.size, content.size(), record.name.c_str());
    }
    return status;
}

int extractCommand(archive::PackMode mode, const std::string& folder, const std::string& name,
                   const std::string& output) {
    Pack pack;
    std::string error;
    if (!loadPack(folder, pack, error)) {
        return failed(error);
    }
    // The game finds the first record of a name; so does the tool.
    for (const auto& record : pack.index.records) {
        if (record.name != name) {
            continue;
        }
        std::vector<uint8_t> content;
        if (!entryContent(pack, record, mode, content, error)) {
            return failed(error);
        }
        if (!platform::os::writeFileAtomic(output, content)) {
            return failed("cannot write " + output);
        }
        return 0;
    }
    return failed("no entry " + name + " in " + folder);
}

}  // namespace

int packToolMain(std::vector<std::string> args) {
    if (const auto code = cli::readCommand(args, "vellis_pack", kUsageText, {"pack", "list", "extract"})) {
        return *code;
    }
    const std::string command = args.front();
    const size_t operandCount = command == "pack" ? 2 : command == "list" ? 1 : 3;
    bool plain = false;
    bool compressed = false;
    bool scrambled = false;
    std::vector<std::string> operands;
    cli::Reader reader("vellis_pack " + command, kUsageText);
    reader.flag("--plain", plain)
        .flag("--compressed", compressed)
        .flag("--scrambled", scrambled)
        .operands(operands, operandCount, operandCount);
    if (const auto code = reader.read(std::vector<std::string>(args.begin() + 1, args.end()))) {
        return *code;
    }
    if (int{plain} + int{compressed} + int{scrambled} > 1) {
        return reader.refuse("give one mode of --plain, --compressed and --scrambled");
    }
    const archive::PackMode mode = compressed  ? archive::PackMode::Compressed
                                   : scrambled ? archive::PackMode::Scrambled
                                               : archive::PackMode::Plain;
    if (command == "pack") {
        return packCommand(mode, operands[0], operands[1]);
    }
    if (command == "list") {
        return listCommand(mode, operands[0]);
    }
    return extractCommand(mode, operands[0], operands[1], operands[2]);
}
