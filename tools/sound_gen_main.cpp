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
#include "tools/sound_synth.h"

namespace fs = std::filesystem;
using namespace sound_synth;

namespace {

bool writeOgg(const fs::path& path, const Pcm& pcm) {
    const auto bytes = toOgg(pcm);
    return bytes.has_value() && writeFile(path.string(), *bytes);
}

int generate(const fs::path& folder) {
    for (const char* sub : {"sound", "wav", "loose"}) {
        fs::create_directories(folder / sub);
    }
    bool ok = writeOgg(folder / "sound" / "bgm_demo.ogg", musicLoop(12.0)) &&
              writeOgg(folder / "sound" / "v\\voice_start.ogg", voiceLine(180.0, 1.6)) &&
              writeOgg(folder / "sound" / "v\\voice_clear.ogg", voiceLine(240.0, 1.2));
    // The music also as a WAV source: `track` plays raw entries.
    ok = ok && writeFile((folder / "wav" / "bgm_demo.wav").string(), toWav(musicLoop(12.0))) &&
         writeFile((folder / "wav" / "bgm_sea.wav").string(), toWav(seaMusicLoop(9.6))) &&
         writeFile((folder / "wav" / "shot.wav").string(), toWav(shotEffect())) &&
         writeFile((folder / "wav" / "pshot.wav").string(), toWav(playerShotEffect())) &&
         writeFile((folder / "wav" / "defeat.wav").string(), toWav(defeatEffect())) &&
         writeFile((folder / "loose" / "demo_beep.wav").string(),
                   toWav(tone(880.0, 0.25, 44100, 1, 9000.0)));
    return ok ? 0 : 1;
}

int makeRaw(const fs::path& wavFolder, const fs::path& rawFolder) {
    fs::create_directories(rawFolder);
    for (const auto& entry : fs::directory_iterator(wavFolder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".wav") {
            continue;
        }
        platform::os::FileError fileError;
        const auto wav = platform::os::readFile(entry.path().string(), platform::os::kDefaultMaxFileBytes, &fileError);
        if (!wav) {
            std::fprintf(stderr, "vellis_soundgen: cannot read %s: %s\n", entry.path().string().c_str(),
                         fileError.reason.c_str());
            return 1;
        }
        const auto raw = wavToRaw(*wav);
        if (!raw.has_value()) {
            std::fprintf(stderr, "vellis_soundgen: %s is not a 16-bit PCM WAV\n",
                         entry.path().string().c_str());
            return 1;
        }
        const fs::path out = rawFolder / (entry.path().filename().string() + ".raw");
        if (!writeFile(out.string(), *raw)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate") {
        return generate(args[1]);
    }
    if (args.size() == 3 && args[0] == "raw") {
        return makeRaw(args[1], args[2]);
    }
    std::fprintf(stderr,
                 "usage: vellis_soundgen generate <folder>\n"
                 "       vellis_soundgen raw <wav folder> <raw folder>\n");
    return 2;
}
