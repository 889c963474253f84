// vellis_soundgen: makes the demo game's sounds at build time.
//
//   vellis_soundgen generate <folder>
//       <folder>/sound/  Ogg Vorbis entries of the pack "sound": the music
//                        loop "bgm_demo.ogg" and the voice lines "v\*.ogg"
//                        (the '\' is part of the entry name)
//       <folder>/wav/    the effects and the music as WAV sources
//       <folder>/loose/  "demo_beep.wav", a WAV read from Contents/sound/
//   vellis_soundgen raw <wav folder> <raw folder>
//       each "<name>.wav" becomes the raw entry "<name>.wav.raw"
//
// Exit status: 0 done, 1 failed, 2 wrong usage.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "tools/cli/command_line.h"
#include "tools/sound_synth.h"

namespace fs = std::filesystem;
using namespace sound_synth;

namespace {

constexpr const char* kProgram = "vellis_soundgen";

bool write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return cli::writeOutputFile(kProgram, path.string(), bytes);
}

// Encodes in memory first, so a sound the encoder refuses leaves no file at `path`.
bool writeOgg(const fs::path& path, const Pcm& pcm) {
    const auto bytes = toOgg(pcm);
    if (!bytes.has_value()) {
        std::fprintf(stderr, "%s: cannot encode %s\n", kProgram, path.string().c_str());
        return false;
    }
    return write(path, *bytes);
}

// Makes the folders before any sound, since the files go straight into them. The writes are
// chained with &&: the first failure skips all later ones, and the files already written stay.
int generate(const fs::path& folder) {
    for (const char* sub : {"sound", "wav", "loose"}) {
        if (!cli::makeOutputFolder(kProgram, (folder / sub).string())) {
            return cli::kExitFailure;
        }
    }
    // The lengths are whole rounds of the chords, so that the loop's end meets its first chord: 12
    // s is eight bars of 1.5 s, two rounds of four, and the sea music's 9.6 s is eight bars of 1.2
    // s.
    bool ok = writeOgg(folder / "sound" / "bgm_demo.ogg", musicLoop(12.0)) &&
              writeOgg(folder / "sound" / "v\\voice_start.ogg", voiceLine(180.0, 1.6)) &&
              writeOgg(folder / "sound" / "v\\voice_clear.ogg", voiceLine(240.0, 1.2));
    // The music also as a WAV source: `track` plays raw entries.
    ok = ok && write(folder / "wav" / "bgm_demo.wav", toWav(musicLoop(12.0))) &&
         write(folder / "wav" / "bgm_sea.wav", toWav(seaMusicLoop(9.6))) &&
         write(folder / "wav" / "shot.wav", toWav(shotEffect())) &&
         write(folder / "wav" / "pshot.wav", toWav(playerShotEffect())) &&
         write(folder / "wav" / "defeat.wav", toWav(defeatEffect())) &&
         write(folder / "loose" / "demo_beep.wav", toWav(tone(880.0, 0.25, 44100, 1, 9000.0)));
    return ok ? cli::kExitOk : cli::kExitFailure;
}

// Converts the files in the order the directory gives them, which is unspecified, and stops at the
// first that cannot be read or converted; the raw entries made before it remain.
int makeRaw(const fs::path& wavFolder, const fs::path& rawFolder) {
    std::error_code ec;
    fs::directory_iterator entries(wavFolder, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot read the folder %s: %s\n", kProgram, wavFolder.string().c_str(),
                     ec.message().c_str());
        return cli::kExitFailure;
    }
    // Reached only once the source folder could be opened, so a mistyped source does not leave an
    // empty output folder behind.
    if (!cli::makeOutputFolder(kProgram, rawFolder.string())) {
        return cli::kExitFailure;
    }
    for (const auto& entry : entries) {
        // Subfolders are not entered, and the extension is compared exactly: "shot.WAV" is passed
        // over without a message.
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".wav") {
            continue;
        }
        platform::os::FileError fileError;
        const auto wav = platform::os::readFile(entry.path().string(), platform::os::kDefaultMaxFileBytes, &fileError);
        if (!wav) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, entry.path().string().c_str(),
                         fileError.reason.c_str());
            return cli::kExitFailure;
        }
        const auto raw = wavToRaw(*wav);
        // The conversion also refuses more than two channels, so a 16-bit PCM WAV with six
        // channels ends here too.
        if (!raw.has_value()) {
            std::fprintf(stderr, "%s: %s is not a 16-bit PCM WAV\n", kProgram, entry.path().string().c_str());
            return cli::kExitFailure;
        }
        if (!write(rawFolder / (entry.path().filename().string() + ".raw"), *raw)) {
            return cli::kExitFailure;
        }
    }
    return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = std::string("usage: vellis_soundgen generate <folder>\n"
                                          "       vellis_soundgen raw <wav folder> <raw folder>\n") +
                              cli::kExitStatusText;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Reading args[0] below relies on this call having ended the program when no command was
    // given.
    if (const auto code = cli::readCommand(args, "vellis_soundgen", usage, {"generate", "raw"})) {
        return *code;
    }
    const bool generating = args[0] == "generate";
    std::vector<std::string> operands;
    cli::Reader reader("vellis_soundgen " + args[0], usage);
    // `generate` takes one operand and `raw` two. The indexing in the last line relies on read()
    // having returned a code for any other number.
    reader.operands(operands, generating ? 1 : 2, generating ? 1 : 2);
    if (const auto code = reader.read(std::vector<std::string>(args.begin() + 1, args.end()))) {
        return *code;
    }
    return generating ? generate(operands[0]) : makeRaw(operands[0], operands[1]);
}
