#pragma once
// StageRunner: plays a bullet-pattern document without drawing.
//
// It builds what a stage needs of the engine (the game state, the object
// manager with its lists, the pools), reads one pattern document, starts an
// action of it on a top object exactly as the scene set-up does, and runs
// logic steps: the object update of the normal game state (runStageLogicStep).
// The system variables read the engine as the game does; the game's generator
// is seeded with 0 at the start, as the scene switch seeds it.
//
// The state hash of a frame is FNV-1a (64 bit) over every list in the fixed
// list order: the list's object count, then per object its id, kind, and the
// bit patterns of x, y, speed and direction (floats as stored). Equal hashes
// mean equal positions and motion on every build.
//
// With `collisions` set a step is the game's whole object logic: the click
// table rebuild of the mouse step (no pointer input), the update pass, then
// the collision passes (execCollision). The runner's host counts
// what the passes hand to the game state: items the player collected (every
// item of kinds 10 to 12 that the player touches) and defeats (enemies put
// down by shots or bombs; each such defeat grants experience exactly once).
//
// One runner at a time per process (it installs process-wide state: the
// object manager, the current document, the game state when none exists);
// main thread only.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

class BulletML_Node_Manager;
class BulletObject;
class BulletObjectManager;
class IntBulletObjectManager;
class BoostXMLManager;
class LaserObjectLists;
class StageObjectHost;
class TallyingHost;
class XtalManager;

// Scripts as (name, UTF-8 Lua text), in the order the game-configuration
// document names them.
using ScriptSources = std::vector<std::pair<std::string, std::string>>;

enum class TraceFormat { Text, Csv, Json };

// The lists in their fixed order, with the names the trace uses.
inline constexpr size_t kStageListCount = 19;
extern const std::array<const char*, kStageListCount> kStageListNames;
// What the trace can show: the lists, then "player", the player object
// (wherever it is listed; not part of the state hash).
inline constexpr size_t kPlayerTrace = kStageListCount;
inline constexpr size_t kStageTraceCount = kStageListCount + 1;
const char* stageTraceName(size_t index);

class StageRunner {
public:
    struct Options {
        float topX = 320.0f;  // centre of the top object
        float topY = 100.0f;
        std::optional<std::pair<float, float>> player;  // a fixed player centre
        int32_t rank = 0;
        bool collisions = false;  // run the collision passes after the update
    };

    // What the collision passes gave the game so far.
    struct Tally {
        int64_t itemsCollected = 0;
        int64_t defeats = 0;
    };

    explicit StageRunner(const Options& options);
    ~StageRunner();
    StageRunner(const StageRunner&) = delete;
    StageRunner& operator=(const StageRunner&) = delete;

    // Reads a document (UTF-8 XML; wrapped in <exbulletml> like every
    // pattern document). False, with a reason, when it gives no pattern
    // document. `name` names the document in log lines.
    bool loadDocument(std::string_view text, std::string* error,
                      std::string_view name = "stage");
    // Starts the action of that label on a new top object. False, with a
    // reason, when the document has no such action.
    bool start(const std::string& label, std::string* error);
    // Starts a script runtime with the engine's functions and runs the
    // scripts' top levels, so that hooks and damage formulas are the game's.
    // Without it the damage rules use their stand-in formulas.
    void loadScripts(const ScriptSources& scripts);
    // Reads the archives of a game folder (which holds Contents/) for the
    // rest of the run, as the game reads its own: the scripts a document
    // loads (<loadxtal>) and the documents it names. Works in that folder
    // and starts the archive manager when none runs; the destructor undoes
    // both. False, with a reason, when the folder cannot be entered.
    bool useGameFolder(const std::string& gameDir, std::string* error);
    // One logic step.
    void step();

    int32_t frame() const { return frame_; }
    uint64_t stateHash() const;
    const Tally& tally() const;
    // The game's score (the 128-bit score's low 64 bits): defeats add the
    // enemy's score, collected items the item's score.
    uint64_t score() const;
    BulletObjectManager& objects() { return *manager_; }
    IntBulletObjectManager& list(size_t index) const;
    BulletObject* topObject() const { return top_; }
    BulletML_Node_Manager* document() const;

    // One frame of the trace; `lists` selects what is traced (bit i = list i,
    // bit kPlayerTrace = the player); the header (CSV) is written once by
    // writeHeader.
    static void writeHeader(std::ostream& out, TraceFormat format);
    void writeFrame(std::ostream& out, TraceFormat format, uint32_t lists) const;

private:
    // The objects of a trace entry (a list, or the player), in list order.
    std::vector<const BulletObject*> traced(size_t index) const;

    Options options_;
    std::unique_ptr<TallyingHost> host_;
    std::unique_ptr<LaserObjectLists> lasers_;
    std::unique_ptr<BulletObjectManager> manager_;
    std::unique_ptr<BoostXMLManager> reader_;
    BulletObject* top_ = nullptr;
    BulletObject* player_ = nullptr;
    int32_t frame_ = 0;
    bool ownsGameState_ = false;
    std::unique_ptr<XtalManager> scripts_;
    std::string previousFolder_;  // the working folder before useGameFolder
    bool ownsArchives_ = false;
};

// Packs a content folder the way the build does into a new temporary game
// folder: `folder` (the documents, compressed) as "script\ver1.00" and the
// sibling ../../xtal/ver1.00 (each script under its name followed by "o",
// scrambled) as "xtal\ver1.00". The folder's path, or nullopt with a
// reason; the caller removes it.
std::optional<std::string> packFolderAsGame(const std::string& folder, std::string* error);

// Reads a document entry of the pack "script\ver1.00" under `gameDir`
// (which holds Contents/); nullopt with a reason when it cannot.
std::optional<std::string> readPackedDocument(const std::string& gameDir,
                                              const std::string& name, std::string* error);
// Packs `folder` the way the build packs content/script/ver1.00 (compressed)
// into a temporary game folder and reads the entry from there.
std::optional<std::string> readFolderDocument(const std::string& folder, const std::string& name,
                                              std::string* error);

// The names of the "xtalfile" elements of a game-configuration document.
std::vector<std::string> scriptNamesOf(std::string_view configuration);
// The scripts that "init.xml" of the game folder names, read from the pack
// "xtal\ver1.00" (entry: the name followed by "o"); an empty list when the
// game has no configuration; nullopt with a reason when a script is missing.
std::optional<ScriptSources> readPackedScripts(const std::string& gameDir, std::string* error);
// The same for a content folder (`folder` holds "init.xml"; the scripts are
// read from the sibling content folder ../../xtal/ver1.00).
std::optional<ScriptSources> readFolderScripts(const std::string& folder, std::string* error);
