#pragma once
// Save slots: 100 files "zadazeradir_NN.dat" in the user data's
// "UserData/savedata/" folder, each one save record (save_format.h).
//
// A save builds the record from the live state (progress, party, the
// characters of group 1 and the global variables "datecount" and
// "difficulty"), packs it and writes it through a temporary file and a
// rename, so a crash at any moment leaves the previous file whole. A load
// reads and checks the whole file before it changes anything. The scan (at
// construction and after every save) keeps a description per slot for the
// save and load menus and the numbers of the newest slots; it reads only the
// files whose stamp changed, never writes one, and logs a rejected file once
// (with its name and the reason) and leaves its slot disabled.
//
// Every public method binds to one script function or method (SaveData,
// LoadData, GetSaveDataInfo, GetLatestSaveDataNum,
// GetLatestManualSaveDataNum; class "RPGSaveDataInfo"). Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/progress/rpg_state.h"
#include "Src/progress/save_format.h"
#include "platform/os/file_system.h"

// The description of one slot, as the last scan read it.
class RPGSaveDataInfo {
public:
    RPGSaveDataInfo();
    virtual ~RPGSaveDataInfo() = default;

    // Decimal digit i (0 = units) of the derived values; positions outside
    // 0..9 read 0.
    int32_t getSaveDateYYYY(int32_t i) const { return digit(saveDate_ / 10000, i); }
    int32_t getSaveDateMM(int32_t i) const { return digit(saveDate_ / 100, i); }
    int32_t getSaveDateDD(int32_t i) const { return digit(saveDate_, i); }
    int32_t getSaveTimeHH(int32_t i) const { return digit(saveTime_ / 100, i); }
    int32_t getSaveTimeMM(int32_t i) const { return digit(saveTime_, i); }
    int32_t getPlaytimeHH(int32_t i) const { return digit(playHours_, i); }
    int32_t getPlaytimeMM(int32_t i) const { return digit(playMinutes_, i); }
    int32_t getPlaytimeSS(int32_t i) const { return digit(playSecondsPart_, i); }
    int32_t getLocation() const { return location_; }
    int32_t getLevel(int32_t i) const { return digit(level_, i); }
    int32_t getDifficulty() const { return difficulty_; }
    int32_t getExp(int32_t i) const { return digit(exp_, i); }
    int32_t getCrystal(int32_t i) const { return digit(crystal_, i); }
    // Position of the highest non-zero digit (0 below 10, also for 0 and
    // negative values).
    int32_t getLevelFig() const { return highestDigit(level_); }
    int32_t getExpFig() const { return highestDigit(exp_); }
    int32_t getCrystalFig() const { return highestDigit(crystal_); }
    int32_t getEnabled() const { return enabled_; }
    int32_t getChapter() const { return chapter_; }
    // Chapters 0..10; 0 otherwise. A missing flag is created with 0.
    int32_t getChapterFlag(int32_t chapter, int32_t no);

    // The party part of the slot's file; made by the first scan that reads one.
    std::unique_ptr<RPGPartyCommonInfo> party_;
    IntSharedMap<RPGChapterFlag> chapterFlags_;
    std::optional<platform::os::FileStamp> stamp_;  // of the file at the last scan
    int32_t saveDate_ = 20110601;
    int32_t saveTime_ = 0;
    int32_t playHours_ = 0;
    int32_t playMinutes_ = 0;
    int32_t playSecondsPart_ = 0;
    int32_t location_ = 0;
    int32_t level_ = 1;
    int32_t difficulty_ = 1;
    int32_t exp_ = 0;
    int32_t crystal_ = 0;
    int32_t enabled_ = 0;
    int32_t chapter_ = 1;
    // 10^0 .. 10^11 in 32-bit arithmetic (the last two wrapped).
    std::array<int32_t, 12> pow10_{};

private:
    int32_t digit(int32_t value, int32_t i) const;
    int32_t highestDigit(int32_t value) const;
};

// The state a save reads and a load restores besides the progress, the party
// and the characters: the global variables and the play clock.
class SaveEnvironment {
public:
    virtual ~SaveEnvironment() = default;
    virtual int32_t dateCount() const;
    virtual void setDateCount(int32_t value);
    virtual int32_t difficulty() const;
    virtual void setDifficulty(int32_t value);
    virtual int32_t playSeconds() const;
    // The play clock continues from `seconds`, starting now.
    virtual void restartPlayClock(int32_t seconds);
    // Local date (yyyymmdd) and time (hhmm).
    virtual int32_t date() const;
    virtual int32_t time() const;
};

class RPGSaveManager {
public:
    static constexpr int32_t kSlots = 100;

    // `folder` ends with '/'; the environment defaults to the game's
    // (GameInfo, FrameCounter, the local clock). Scans at once.
    RPGSaveManager(RPGCharacterInfoManager& characters, RPGGameInfo& progress, std::string folder,
                   std::unique_ptr<SaveEnvironment> environment = nullptr);
    virtual ~RPGSaveManager() = default;

    // "zadazeradir_" + the tens and the units of the slot as decimal texts + ".dat".
    static std::string slotFileName(int32_t slot);

    // 0 once the file is on disk, 1 when it could not be written (logged;
    // the previous file stays) or the name is not a plain file name.
    int32_t saveData(const std::string& name);
    // 0 after a load; 1 when the file cannot be read or fails a check
    // (logged), and then nothing changed.
    int32_t loadData(const std::string& name);
    void scanSlots();
    // The script functions SaveData (save, then scan) and LoadData.
    int32_t saveSlot(int32_t slot) {
        const int32_t result = saveData(slotFileName(slot));
        scanSlots();
        return result;
    }
    int32_t loadSlot(int32_t slot) { return loadData(slotFileName(slot)); }

    // Slot n's description; null outside 0..99.
    RPGSaveDataInfo* getSaveDataInfo(int32_t n);
    int32_t getLatestSaveDataNum() const { return latestSlot_; }
    int32_t getLatestManualSaveDataNum() const { return latestManualSlot_; }

    // The record of the live state; stores the header into the party's own
    // header fields and the party level, as a save does.
    SaveImage captureState();
    // Restores a checked record into the live state (load steps 4 to 10).
    void restoreState(const SaveImage& image);
    // Reads the party part of a record into a party state (load step 7).
    static void readPartyPart(const SaveImage& image, RPGPartyCommonInfo& party);

    // Files the scans have read (each read once per change of its stamp).
    int32_t filesRead() const { return filesRead_; }
    const std::string& folder() const { return folder_; }

private:
    // The checked record of a file; false (and `reason`) for an unreadable
    // or rejected one. `missing` tells a file that could not be opened.
    bool readRecord(const std::string& path, SaveImage& image, std::string& reason, bool& missing);
    void describe(RPGSaveDataInfo& slot, const SaveImage& image);

    RPGCharacterInfoManager& characters_;
    RPGGameInfo& progress_;
    std::string folder_;
    std::unique_ptr<SaveEnvironment> environment_;
    std::vector<std::unique_ptr<RPGSaveDataInfo>> slots_;
    int32_t latestSlot_ = 0;
    int32_t latestManualSlot_ = 0;
    int32_t filesRead_ = 0;
};

// The singleton; null before the game initialisation and after release.
extern RPGSaveManager* rpgSaveManager;

// The log line of a rejected save: path, then this, then the reason.
inline constexpr const char* kSaveRejected = ": save slot rejected: ";
inline constexpr const char* kSaveWriteFailed = ": save could not be written: ";
