#pragma once
// Sound test fixtures: a game folder with the packs "sound" and "raw" and
// loose WAV files made from synthesised PCM, the archive manager over it, the
// main log captured and a hand-driven clock.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "platform/os/clock.h"
#include "tests/core/archive_test_support.h"
#include "tools/sound_synth.h"

namespace sound_test {

using archive_test::writeBytes;

class SoundFolder {
public:
    SoundFolder() : clock_(1000) {}
    ~SoundFolder() {
        if (archiveManager != nullptr) {
            destroyArchiveManager();
        }
    }
    SoundFolder(const SoundFolder&) = delete;
    SoundFolder& operator=(const SoundFolder&) = delete;

    // Files of the packs, added before pack().
    void addOgg(const std::string& entry, const sound_synth::Pcm& pcm) {
        addEntry("sound", entry, *sound_synth::toOgg(pcm, 0.1f));
    }
    void addRaw(const std::string& entry, const sound_synth::Pcm& pcm) {
        addEntry("raw", entry, sound_synth::toRaw(pcm));
    }
    void addEntry(const std::string& pack, const std::string& entry,
                  const std::vector<uint8_t>& bytes) {
        writeBytes(folder_.path() + "/src/" + pack + "/" + entry, bytes);
    }
    // A loose file below Contents/sound/.
    void addWav(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeBytes(folder_.path() + "/Contents/sound/" + name, bytes);
    }
    // Packs both packs (plainly) and starts the archive manager.
    void pack() {
        for (const char* p : {"sound", "raw"}) {
            std::filesystem::create_directories(folder_.path() + "/src/" + p);
            archive::packFolder(folder_.path() + "/src/" + p, folder_.path() + "/Contents/" + p,
                                archive::PackMode::Plain);
        }
        if (archiveManager == nullptr) {
            createArchiveManager();
        }
    }

    std::string log() const { return folder_.log(); }
    const std::string& path() const { return folder_.path(); }
    platform::os::ManualClock& clock() { return clock_; }

private:
    archive_test::ArchiveFolder folder_;
    platform::os::ManualClock clock_;
};

}  // namespace sound_test
