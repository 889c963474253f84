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
// stream read as one) is refused with the mode to try. Plain and scrambled
// packs have the same index; `list` and `extract` tell them apart by the
// entries' bytes (see judgedMode) and refuse the other mode, except where the
// entries show nothing (every entry short and binary, in a format the tool
// does not know). Exit status: 0 done, 1 failed, 2 wrong usage.

#include "tools/pack_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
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
                "or --scrambled (\"xtal\\<version>\").\n"
                "A pack does not record its mode. A compressed pack is always told apart; plain and\n"
                "scrambled packs are told apart by their entries (text of 128 bytes or more, or a known\n"
                "file type: Lua bytecode, RIFF, Ogg, FLAC, MP3, PNG, DDS, X mesh, ZIP). A pack whose\n"
                "entries are all shorter or binary of another kind cannot be told: it is read in the\n"
                "mode given.\n") +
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

// Whether an entry's bytes, read one way, are recognisably content: they
// begin with the signature of a file type packs hold, or they are text (at
// least kTextBytes long without a control byte other than tab and line ends,
// over the first kJudgedBytes; UTF-8 and Shift_JIS alike). Read the wrong way,
// each byte is XORed with a scramble mask that looks random, which leaves
// no signature and (about one byte in eight becoming a control byte) no
// text that long: the chance is below 1 in 10^7 for 128 bytes.
constexpr size_t kTextBytes = 128;
constexpr size_t kJudgedBytes = 4096;

bool recognisable(std::span<const uint8_t> bytes) {
    static constexpr std::string_view kSignatures[] = {
        "\x1bLua", "RIFF", "OggS", "fLaC", "ID3", "\x89PNG\r\n\x1a\n", "DDS ", "xof ", "PK\x03\x04",
    };
    for (const std::string_view signature : kSignatures) {
        if (bytes.size() >= signature.size() &&
            std::memcmp(bytes.data(), signature.data(), signature.size()) == 0) {
            return true;
        }
    }
    if (bytes.size() < kTextBytes) {
        return false;
    }
    for (const uint8_t b : bytes) {
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) {
            return false;
        }
    }
    return true;
}

// Plain or scrambled, as the entries show it: an entry recognisable as
// stored and not unscrambled speaks for plain, the reverse for scrambled.
// Nothing when no entry speaks, or entries speak for both (then the pack is
// read in the mode given).
std::optional<archive::PackMode> judgedMode(const Pack& pack) {
    bool plain = false;
    bool scrambled = false;
    for (const auto& record : pack.index.records) {
        if (static_cast<uint64_t>(record.offset) + record.size > pack.data.size()) {
            continue;  // reported when it is read
        }
        const auto first = pack.data.begin() + record.offset;
        const std::vector<uint8_t> stored(first, first + std::min<size_t>(record.size, kJudgedBytes));
        std::vector<uint8_t> unscrambled = stored;
        archive::scrambleBytes(unscrambled);
        const bool asStored = recognisable(stored);
        const bool asUnscrambled = recognisable(unscrambled);
        plain = plain || (asStored && !asUnscrambled);
        scrambled = scrambled || (asUnscrambled && !asStored);
    }
    if (plain != scrambled) {
        return plain ? archive::PackMode::Plain : archive::PackMode::Scrambled;
    }
    return std::nullopt;
}

// Refuses --plain on a scrambled pack and --scrambled on a plain one, with
// the mode to use; true when the mode may be read.
bool modeFits(const Pack& pack, const std::string& folder, archive::PackMode mode,
              std::string& error) {
    if (mode == archive::PackMode::Compressed) {
        return true;  // every entry is checked as a compressed stream
    }
    const std::optional<archive::PackMode> judged = judgedMode(pack);
    if (!judged || *judged == mode) {
        return true;
    }
    error = *judged == archive::PackMode::Plain
                ? folder + " is a plain pack: its entries are text or known files as stored and "
                           "not once unscrambled (use --plain)"
                : folder + " is a scrambled pack: its entries are text or known files only "
                           "once unscrambled (use --scrambled)";
    return false;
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
    // A pack holds the files directly in its folder only: say which
    // subfolders were left out, so that their files are not thought packed.
    for (const std::string& name : platform::os::listDirectory(source)) {
        if (platform::os::isDirectory(source + "/" + name)) {
            std::fprintf(stderr,
                         "vellis_pack: warning: the subfolder %s/%s is not packed (a pack holds the "
                         "files directly in its folder)\n",
                         source.c_str(), name.c_str());
        }
    }
    return 0;
}

int listCommand(archive::PackMode mode, const std::string& folder) {
    Pack pack;
    std::string error;
    if (!loadPack(folder, pack, error) || !modeFits(pack, folder, mode, error)) {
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
    if (!loadPack(folder, pack, error) || !modeFits(pack, folder, mode, error)) {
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
