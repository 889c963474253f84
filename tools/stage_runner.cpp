/*
 * Runs a stage document headless: reads and compiles it, makes its top object, advances the logic
 * step by step and writes each frame's objects and state hash as text, CSV or JSON. The
 * constructor installs the runner's host, laser lists and object manager in globals that the
 * engine code works on, so two runners alive together would displace each other. loadDocument()
 * comes before start(), and step() and writeFrame() follow in turn. The free functions at the end
 * fetch documents and scripts from a game's packs or from a plain folder, which can be packed into
 * a temporary game first.
 */
#include "tools/stage_runner.h"

#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/bulletml/xml_handler_bulletml.h"
#include "Src/bulletml/xml_handler_gml.h"
#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/game_random.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/flat_program.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_state_lifecycle.h"
#include "Src/runtime/stage_step.h"
#include "Src/runtime/system_variable_readers.h"
#include "Src/runtime/volley_memory.h"
#include "Src/script/script_functions.h"
#include "Src/script/xtal_manager.h"
#include "platform/os/file_system.h"
#include "shared/string_conv.h"

// The position is the list's number everywhere: name i, kLists[i] and bit i of the trace mask mean
// the same list. An entry added or moved here must be added or moved in kLists too, or traces
// carry the wrong names.
const std::array<const char*, kStageListCount> kStageListNames = {
    "delayobject", "plainobject", "block",  "option",       "bullet", "party",
    "enemy",       "shot",        "group",  "pause",        "item",   "bomb",
    "shield",      "enemybarrier", "cutin", "anytime",      "ignorecutin",
    "ignorecutindobject", "interrupticon"};

// The player has no list of its own, so every index past the lists gives its name. The command
// line matches names through this function too, which is how "player" can be asked for.
const char* stageTraceName(size_t index) {
    return index < kStageListCount ? kStageListNames[index] : "player";
}

namespace {

// Makes the game folder the working directory, where the archives find
// their packs; the folder it was before, or none (with the reason) when the
// game folder cannot be entered.
std::optional<std::filesystem::path> enterGameFolder(const std::string& gameDir, std::string* error) {
    // The working directory belongs to the whole process: from here on every relative path
    // resolves inside the game folder, until the caller goes back to the folder returned.
    std::error_code ec;
    std::filesystem::path previous = std::filesystem::current_path(ec);
    std::filesystem::current_path(gameDir, ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot enter the game folder " + gameDir;
        }
        return std::nullopt;
    }
    return previous;
}

void installSystemVariables() {
    registerSystemVariables();
    installSystemVariableReaders();
}

// Pointers to members, not to lists: the table exists before any manager does, and list() applies
// an entry to the runner's own manager.
std::unique_ptr<IntBulletObjectManager> BulletObjectManager::*const kLists[kStageListCount] = {
    &BulletObjectManager::delayobjectmgr_, &BulletObjectManager::plainobjectmgr_,
    &BulletObjectManager::blockmgr_,       &BulletObjectManager::optionmgr_,
    &BulletObjectManager::bulletmgr_,      &BulletObjectManager::partymgr_,
    &BulletObjectManager::enemymgr_,       &BulletObjectManager::shotmgr_,
    &BulletObjectManager::groupmgr_,       &BulletObjectManager::pausemgr_,
    &BulletObjectManager::itemmgr_,        &BulletObjectManager::bombmgr_,
    &BulletObjectManager::shieldmgr_,      &BulletObjectManager::enemybarriermgr_,
    &BulletObjectManager::cutinmgr_,       &BulletObjectManager::anytimemgr_,
    &BulletObjectManager::ignorecutinmgr_, &BulletObjectManager::ignorecutindobjectmgr_,
    &BulletObjectManager::interrupticonmgr_};


}  // namespace

// The stage host that also counts collections and defeats for the runner.
class TallyingHost : public StageObjectHost {
public:
    // One call counts as one item whatever its amount: addECrystal(50) adds 1 to the tally and
    // passes 50 on to the stage host.
    void addECrystal(int32_t amount) override {
        ++tally.itemsCollected;
        StageObjectHost::addECrystal(amount);
    }
    void addRateItems(int32_t amount) override {
        ++tally.itemsCollected;
        StageObjectHost::addRateItems(amount);
    }
    void addTensionItem() override {
        ++tally.itemsCollected;
        StageObjectHost::addTensionItem();
    }
    // Each award of experience counts as one defeat, whatever its size.
    void addExp(int32_t exp) override {
        ++tally.defeats;
        StageObjectHost::addExp(exp);
    }

    StageRunner::Tally tally;
};

StageRunner::StageRunner(const Options& options)
    : options_(options),
      reader_(std::make_unique<BoostXMLManager>(
          nullptr, DocumentHandlerMakers{
                       [] { return std::make_unique<XMLHandler_ii_BulletML>(); },
                       [] { return std::make_unique<XMLHandler_ii_GML>(); }})) {
    // A game state that already exists is used without a reset and outlives the runner; only one
    // made here is released by the destructor. Either way it must exist before the rank is written
    // into it.
    if (gameInfo == nullptr) {
        createGameState();
        gameInfo->reset();
        ownsGameState_ = true;
    }
    gameInfo->rank_ = options.rank;
    installSystemVariables();
    // With the same seed for every runner, two runs of one document draw the same random numbers,
    // which makes their state hashes comparable.
    gameRandom.seed(0);  // as the scene switch does
    // Up to the game's prefill, not beyond: runners are made again and again
    // in one process (tests, the fuzz target).
    BMLRuntimeAllocator::instance().prefillTo(pool_sizes::kBMLRuntimePrefill);
    BulletObjectAllocator::instance().prefillTo(pool_sizes::kBulletObjectPrefill);
    // The globals set from here on are plain pointers to objects this runner owns. The laser lists
    // are made before the manager that is handed them, and the destructor drops the two in the
    // opposite order.
    host_ = std::make_unique<TallyingHost>();
    setObjectHost(host_.get());
    prefillLaserPool();
    lasers_ = std::make_unique<LaserObjectLists>();
    laserLists = lasers_.get();
    manager_ = std::make_unique<BulletObjectManager>();
    bulletObjectManager = manager_.get();
    manager_->setLaserLists(lasers_.get());
    if (options.player) {
        // When no object is to be had, the run goes on without a player. The caller hears nothing
        // of it, but the player trace is then empty.
        player_ = manager_->plainobjectmgr_->createObject();
        if (player_ != nullptr) {
            player_->objectKind_ = 1;
            player_->setRawCx(options.player->first);
            player_->setRawCy(options.player->second);
            // Read back through cx() and cy() instead of taken from the options, so both pairs of
            // coordinates start from the value the object really holds.
            player_->setRawX(player_->cx());
            player_->setRawY(player_->cy());
            manager_->player_ = player_;
        }
    }
}

StageRunner::~StageRunner() {
    // The archives go first, while the game folder in which they find their packs is still the
    // working directory.
    if (ownsArchives_) {
        destroyArchiveManager();
    }
    if (!previousFolder_.empty()) {
        std::error_code ec;
        std::filesystem::current_path(previousFolder_, ec);
    }
    // document() goes through reader_, so this comparison must come before the reader is released.
    // A current document that another owner has set since is left alone, and the same test guards
    // the script manager and the laser lists below.
    if (currentDocument == document()) {
        currentDocument = nullptr;
    }
    manager_.reset();  // objects (and their runtimes) before the document
    if (scripts_ != nullptr && xtalManager == scripts_.get()) {
        xtalManager = nullptr;
    }
    scripts_.reset();  // after the objects, whose hooks hold script values
    // Only now, after the manager is gone, since it holds a pointer to these lists.
    if (laserLists == lasers_.get()) {
        laserLists = nullptr;
    }
    lasers_.reset();
    endRuntimeFrame();
    setObjectHost(nullptr);
    reader_.reset();
    if (ownsGameState_) {
        releaseGameState();
    }
}

// Gives null when the reader has no handler or its handler no result, as with a document of
// another kind. start() and loadDocument() both turn that into an error.
BulletML_Node_Manager* StageRunner::document() const {
    XMLHandler_ii* handler = reader_->getHandler();
    return handler != nullptr ? handler->getResult() : nullptr;
}

// The index is not checked and must be below kStageListCount. kPlayerTrace has no entry here, so
// traced() and writeFrame() handle it before they come this way.
IntBulletObjectManager& StageRunner::list(size_t index) const {
    return *((*manager_).*kLists[index]);
}

bool StageRunner::loadDocument(std::string_view text, std::string* error, std::string_view name) {
    if (reader_->parseText(toWideString(name), text) < 0) {
        if (error != nullptr) {
            *error = "the document could not be read: " + reader_->lastError();
        }
        return false;
    }
    BulletML_Node_Manager* doc = document();
    if (doc == nullptr) {
        if (error != nullptr) {
            *error = "the document holds no bullet-pattern part";
        }
        return false;
    }
    // The flag is on only while references are resolved. The order counts: the depth check follows
    // references that are already resolved, and programs are compiled only from a document that
    // got past it. currentDocument is set last, so a load that returns false leaves the earlier
    // one in place.
    doc->lenient_ = 1;
    doc->resolveReferences();
    doc->lenient_ = 0;
    doc->checkReferenceDepth();  // the fatal path for a document that cannot run
    compileDocumentPrograms(*doc);  // as the game's scene switch does
    prepareVolleyMemory(*doc);
    currentDocument = doc;
    return true;
}

bool StageRunner::start(const std::string& label, std::string* error) {
    BulletML_Node_Manager* doc = document();
    if (doc == nullptr) {
        if (error != nullptr) {
            *error = "no document was read";
        }
        return false;
    }
    // Lenient, so that a label the document lacks comes back as null and is reported below. Every
    // way out from here on must set the flag back to 0, the early return included.
    doc->lenient_ = 1;
    BulletML_Node* action =
        doc->findNode(idOf(BulletMLCommand::action), WNameId::intern(toWideString(label)));
    if (action == nullptr) {
        doc->lenient_ = 0;
        if (error != nullptr) {
            *error = "the document has no action labelled \"" + label + "\"";
        }
        return false;
    }
    // createTopObject() is not told the label. For "top" its object is used as made, and the
    // search above merely proved that the action exists; for any other label the object's runtime
    // is started on the action found.
    if (label == "top") {
        top_ = createTopObject(*manager_, options_.topX, options_.topY);
    } else {
        top_ = createTopObject(*manager_, options_.topX, options_.topY);
        if (top_ != nullptr) {
            auto* runtime = static_cast<ExBulletML_Runtime*>(top_->runtime_);
            runtime->start(action);
        }
    }
    // The conversion of bullets into items reads the document's templates;
    // the scene set-up looks them up once, leniently (missing ones stay null).
    findItemNodes(*manager_, *doc);
    doc->lenient_ = 0;
    // Tested only after the flag is back to 0, so this failure leaves the document strict as well.
    if (top_ == nullptr) {
        if (error != nullptr) {
            *error = "no object could be created for the action \"" + label + "\"";
        }
        return false;
    }
    return true;
}

void StageRunner::loadScripts(const ScriptSources& scripts) {
    // The script manager is made by the first call, and later calls add their scripts to it. A
    // global manager that is already set stays, and the destructor clears the global only if it
    // points to this runner's own.
    if (scripts_ == nullptr) {
        scripts_ = std::make_unique<XtalManager>();
        scripts_->initialize();
        if (xtalManager == nullptr) {
            xtalManager = scripts_.get();
        }
        script::registerScriptFunctions();
    }
    for (const auto& [name, text] : scripts) {
        scripts_->loadText(name, text);
    }
}

bool StageRunner::useGameFolder(const std::string& gameDir, std::string* error) {
    const std::optional<std::filesystem::path> previous = enterGameFolder(gameDir, error);
    if (!previous) {
        return false;
    }
    // Only the first call records where to return. After a second call `previous` is the first
    // game folder, and the destructor would otherwise go back there and not to where the program
    // started.
    if (previousFolder_.empty()) {
        previousFolder_ = previous->string();
    }
    // Created after the folder was entered, since the archives look for their packs in the working
    // directory. An existing archive manager is reused and not destroyed with the runner.
    if (archiveManager == nullptr) {
        createArchiveManager();
        ownsArchives_ = true;
    }
    return true;
}

void StageRunner::step() {
    if (options_.collisions) {
        // The headless part of the mouse step: the click table that the item
        // pass finds the party in is rebuilt before the update.
        manager_->clearClickObjects();
        manager_->registerClickGroups();
    }
    runStageLogicStep(*manager_);
    // Collected once per step, after the update and before the collision passes.
    if (scripts_ != nullptr) {
        scripts_->collectLight();  // the frame step's collection point
    }
    if (options_.collisions) {
        manager_->execCollision();
    }
    ++frame_;
}

uint64_t StageRunner::stateHash() const { return manager_->stateHash(); }

const StageRunner::Tally& StageRunner::tally() const { return host_->tally; }

uint64_t StageRunner::score() const {
    if (gameInfo2 == nullptr) {
        return 0;
    }
    const UInt128& s = gameInfo2->score_;
    // Joins the two lowest 32-bit words: w[0] = 5 and w[1] = 1 give 4,294,967,301. A score of 2^64
    // or more would lose its upper part here.
    return uint64_t{s.w[0]} | (uint64_t{s.w[1]} << 32);
}

// Only CSV has a header. For the other formats nothing is written, so a caller may call this
// without looking at the format.
void StageRunner::writeHeader(std::ostream& out, TraceFormat format) {
    if (format == TraceFormat::Csv) {
        out << "frame,record,list,id,x,y,speed,direction,count,hash\n";
    }
}

// Gives the player as zero or one object and a list as its filled slots in list order. The
// pointers belong to the manager and may no longer hold after the next step().
std::vector<const BulletObject*> StageRunner::traced(size_t index) const {
    std::vector<const BulletObject*> objects;
    if (index == kPlayerTrace) {
        if (manager_->player_ != nullptr) {
            objects.push_back(manager_->player_);
        }
        return objects;
    }
    for (const BulletObject* o : list(index).objects()) {
        if (o != nullptr) {
            objects.push_back(o);
        }
    }
    return objects;
}

namespace {

// A number as JSON has it: a non-finite one (which JSON cannot write) is null.
struct JsonNumber {
    double value;
    friend std::ostream& operator<<(std::ostream& out, JsonNumber n) {
        if (!std::isfinite(n.value)) {
            return out << "null";
        }
        return out << n.value;
    }
};

}  // namespace

void StageRunner::writeFrame(std::ostream& out, TraceFormat format, uint32_t lists) const {
    char hash[32];
    // Always 16 digits with leading zeros, so hashes from two runs can be compared as text. %llx
    // needs an unsigned long long, hence the cast.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(stateHash()));
    // The mask has 32 bits, so this works only for trace indices below 32.
    auto selected = [lists](size_t i) { return ((lists >> i) & 1u) != 0; };
    // The count of a list is its own (objects it holds but no longer runs
    // included); the player trace counts the player.
    auto count = [this](size_t i, size_t shown) {
        return i == kPlayerTrace ? static_cast<int64_t>(shown) : static_cast<int64_t>(list(i).count());
    };
    switch (format) {
        case TraceFormat::Text:
            out << "frame " << frame_ << " hash " << hash << '\n';
            for (size_t i = 0; i < kStageTraceCount; ++i) {
                const std::vector<const BulletObject*> objects = selected(i) ? traced(i) : std::vector<const BulletObject*>{};
                // Text leaves out a list whose count is 0, whereas CSV and JSON write the 0 for
                // every selected list. A list can also appear with a count and fewer object lines
                // than that.
                if (!selected(i) || count(i, objects.size()) == 0) {
                    continue;
                }
                out << "  " << stageTraceName(i) << ' ' << count(i, objects.size()) << '\n';
                for (const BulletObject* o : objects) {
                    out << "    " << o->getId() << " pos " << o->cx() << ' ' << o->cy() << " speed " << o->speed_
                        << " dir " << o->direction_ << '\n';
                }
            }
            break;
        case TraceFormat::Csv:
            for (size_t i = 0; i < kStageTraceCount; ++i) {
                if (!selected(i)) {
                    continue;
                }
                const std::vector<const BulletObject*> objects = traced(i);
                // The empty fields keep each value under its column: from the list's name, the
                // third column, six commas lead to the ninth, `count`. Object rows fill the
                // columns between and leave the last two empty.
                out << frame_ << ",count," << stageTraceName(i) << ",,,,,," << count(i, objects.size()) << ",\n";
                for (const BulletObject* o : objects) {
                    out << frame_ << ",object," << stageTraceName(i) << ',' << o->getId() << ',' << o->cx() << ','
                        << o->cy() << ',' << o->speed_ << ',' << o->direction_ << ",,\n";
                }
            }
            out << frame_ << ",hash,,,,,,,," << hash << '\n';
            break;
        case TraceFormat::Json: {
            // One JSON object per line and frame, with the counts first and the objects second, so
            // the selected lists are gone through twice. `first` puts a comma before every element
            // but the first and is set again for the second group.
            out << "{\"frame\":" << frame_ << ",\"hash\":\"" << hash << "\",\"counts\":{";
            bool first = true;
            for (size_t i = 0; i < kStageTraceCount; ++i) {
                if (!selected(i)) {
                    continue;
                }
                out << (first ? "" : ",") << '"' << stageTraceName(i) << "\":" << count(i, traced(i).size());
                first = false;
            }
            out << "},\"objects\":[";
            first = true;
            for (size_t i = 0; i < kStageTraceCount; ++i) {
                if (!selected(i)) {
                    continue;
                }
                for (const BulletObject* o : traced(i)) {
                    out << (first ? "" : ",") << "{\"list\":\"" << stageTraceName(i) << "\",\"id\":" << o->getId()
                        << ",\"x\":" << JsonNumber{o->cx()} << ",\"y\":" << JsonNumber{o->cy()}
                        << ",\"speed\":" << JsonNumber{o->speed_} << ",\"direction\":" << JsonNumber{o->direction_}
                        << '}';
                    first = false;
                }
            }
            out << "]}\n";
            break;
        }
    }
}

namespace {

// Runs `read` with the game folder as the working directory, where the
// archives find their packs, and goes back to the previous one afterwards.
template <typename Read>
auto inGameFolder(const std::string& gameDir, std::string* error, Read read) -> decltype(read()) {
    const std::optional<std::filesystem::path> previous = enterGameFolder(gameDir, error);
    if (!previous) {
        // `read` must return an optional, because failing to enter the folder gives the same
        // "nothing" as a read that failed.
        return std::nullopt;
    }
    // The result is held while the folder is changed back, so the return happens whether or not
    // `read` found anything. An archive manager local to `read` is already gone by then.
    auto result = read();
    std::error_code ec;
    std::filesystem::current_path(*previous, ec);
    return result;
}

}  // namespace

std::optional<std::string> readPackedDocument(const std::string& gameDir, const std::string& name,
                                              std::string* error) {
    return inGameFolder(gameDir, error, [&] {
        std::optional<std::string> text;
        ArchiveManager archives;
        const std::string pack = "script\\ver1.00";
        // An entry can be missing because the pack lacks it or because the index breaks off before
        // it. damagedIndex() is asked only then, to tell the two apart in the message.
        if (!archives.entryExists(pack, name)) {
            const std::optional<std::string> damaged = archives.damagedIndex(pack);
            if (error != nullptr) {
                *error = damaged ? "the index " + *damaged + " under " + gameDir +
                                       " is damaged (it ends inside a record): no document \"" + name + "\" found"
                                 : "the pack " + pack + " under " + gameDir + " has no document \"" + name + "\"";
            }
        } else if (auto bytes = archives.readCompressedEntry(pack, name)) {
            text = std::string(bytes->begin(), bytes->end());
        } else if (error != nullptr) {
            *error = "the document \"" + name + "\" could not be decoded";
        }
        return text;
    });
}

std::optional<std::string> packFolderAsGame(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The clock's count in the name keeps runs at different times apart. After success the folder
    // is left in place, and removing it falls to the caller.
    const fs::path game = fs::temp_directory_path(ec) /
                          ("vellis_stage_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path documents = game / "Contents" / "script" / "ver1.00";
    fs::create_directories(documents, ec);
    std::string reason;
    // `reason` is captured by reference, so the message has the text of the step that just failed.
    // The half-made game folder is removed before returning.
    const auto failed = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + reason;
        }
        fs::remove_all(game, ec);
        return std::nullopt;
    };
    // A negative result is the failure; an empty folder is not singled out here.
    if (archive::packFolder(folder, documents.string(), archive::PackMode::Compressed, &reason) < 0) {
        return failed("cannot pack " + folder);
    }
    // Two levels up from the documents: for data/script/ver1.00 this is data/xtal/ver1.00. When
    // there is no such folder, the game is made without scripts and that is no error.
    const fs::path scripts = fs::path(folder) / ".." / ".." / "xtal" / "ver1.00";
    if (fs::is_directory(scripts, ec)) {
        // The entries are the scripts' names followed by "o", as the build
        // stores them.
        const fs::path staged = game / "xtal_staged";
        // The scripts are copied under their new names because packFolder() takes a folder and not
        // a list of names: "a.xtal" is staged as "a.xtalo", the name readPackedScripts() asks for.
        fs::create_directories(staged, ec);
        for (const auto& entry : fs::directory_iterator(scripts, ec)) {
            if (entry.is_regular_file()) {
                fs::copy_file(entry.path(), staged / (entry.path().filename().string() + "o"), ec);
            }
        }
        const fs::path pack = game / "Contents" / "xtal" / "ver1.00";
        fs::create_directories(pack, ec);
        reason = ec ? ec.message() : std::string();
        // When the folder could not be made, `reason` already has the system's message and the ||
        // skips the packing, which would overwrite it.
        if (ec || archive::packFolder(staged.string(), pack.string(), archive::PackMode::Scrambled, &reason) < 0) {
            return failed("cannot pack the scripts of " + scripts.string());
        }
        fs::remove_all(staged, ec);
    }
    // Made absolute because the working directory changes when a game folder is entered; a
    // relative path would then point elsewhere.
    return fs::absolute(game, ec).string();
}

std::optional<std::string> readFolderDocument(const std::string& folder, const std::string& name,
                                              std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Checked before the packing, so a wrong name gets a plain message and costs no temporary
    // folder.
    if (!fs::is_regular_file(fs::path(folder) / name, ec)) {
        if (error != nullptr) {
            *error = "the folder " + folder + " has no document \"" + name + "\"";
        }
        return std::nullopt;
    }
    const fs::path game = fs::temp_directory_path(ec) /
                          ("vellis_stage_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path packDir = game / "Contents" / "script" / "ver1.00";
    fs::create_directories(packDir, ec);
    std::string reason;
    if (archive::packFolder(folder, packDir.string(), archive::PackMode::Compressed, &reason) < 0) {
        if (error != nullptr) {
            *error = "cannot pack " + folder + ": " + reason;
        }
        fs::remove_all(game, ec);
        return std::nullopt;
    }
    // The document is packed and read back, so it passes through the same packing and decoding as
    // one from a real game. `error` is filled by the read, and the temporary folder goes whether
    // it worked or not.
    std::optional<std::string> text = readPackedDocument(game.string(), name, error);
    fs::remove_all(game, ec);
    return text;
}

// A plain text search, not an XML parse: the tags must match to the letter, and an element inside
// an XML comment counts as well. "<xtalfile> a.xtal </xtalfile>" gives "a.xtal". Names keep their
// order and duplicates stay.
std::vector<std::string> scriptNamesOf(std::string_view configuration) {
    std::vector<std::string> names;
    constexpr std::string_view kOpen = "<xtalfile>";
    constexpr std::string_view kClose = "</xtalfile>";
    size_t at = 0;
    while ((at = configuration.find(kOpen, at)) != std::string_view::npos) {
        const size_t begin = at + kOpen.size();
        const size_t end = configuration.find(kClose, begin);
        // An element that is never closed ends the search, and the names found so far are kept.
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view name = configuration.substr(begin, end - begin);
        // The cast is needed because isspace() is undefined for negative values, which a plain
        // char can have for bytes above 127.
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
            name.remove_prefix(1);
        }
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
            name.remove_suffix(1);
        }
        // An element that is empty or holds only white space names no script.
        if (!name.empty()) {
            names.emplace_back(name);
        }
        at = end + kClose.size();
    }
    return names;
}

std::optional<ScriptSources> readPackedScripts(const std::string& gameDir, std::string* error) {
    return inGameFolder(gameDir, error, [&] {
        // Starts as an empty list, not as nothing: a game without init.xml has no scripts and
        // succeeds, while nothing is returned for a script that is named but absent.
        std::optional<ScriptSources> scripts = ScriptSources{};
        ArchiveManager archives;
        const std::string documents = "script\\ver1.00";
        const std::string pack = "xtal\\ver1.00";
        std::optional<std::vector<uint8_t>> configuration;
        if (archives.entryExists(documents, "init.xml")) {
            configuration = archives.readCompressedEntry(documents, "init.xml");
        }
        const std::string text = configuration ? std::string(configuration->begin(), configuration->end())
                                               : std::string();
        for (const std::string& name : scriptNamesOf(text)) {
            std::optional<std::vector<uint8_t>> bytes;
            // The pack stores the script with an "o" at the end, but it is returned under the name
            // from the configuration, just as readFolderScripts() returns it.
            if (archives.entryExists(pack, name + "o")) {
                bytes = archives.readEntry(pack, name + "o", true);
            }
            if (!bytes) {
                if (error != nullptr) {
                    *error = "the pack " + pack + " under " + gameDir + " has no script \"" + name + "o\"";
                }
                // One missing script discards those already read, so the caller gets the full set
                // or nothing.
                scripts.reset();
                break;
            }
            scripts->emplace_back(name, std::string(bytes->begin(), bytes->end()));
        }
        return scripts;
    });
}

std::optional<ScriptSources> readFolderScripts(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    platform::os::FileError fileError;
    const auto configuration =
        platform::os::readFile((fs::path(folder) / "init.xml").string(), platform::os::kDefaultMaxFileBytes, &fileError);
    ScriptSources scripts;
    // A folder whose init.xml cannot be read counts as having no scripts, and `error` is left
    // alone. Only a script that is named and then cannot be read makes the call fail.
    if (!configuration) {
        return scripts;
    }
    const fs::path scriptFolder = fs::path(folder) / ".." / ".." / "xtal" / "ver1.00";
    for (const std::string& name :
         scriptNamesOf(std::string_view(reinterpret_cast<const char*>(configuration->data()), configuration->size()))) {
        // Plain files carry the configured name without the "o"; that ending exists only in the
        // packs.
        const auto bytes = platform::os::readFile((scriptFolder / name).string(), platform::os::kDefaultMaxFileBytes, &fileError);
        if (!bytes) {
            if (error != nullptr) {
                *error = "cannot read the script " + (scriptFolder / name).string() + ": " + fileError.reason;
            }
            return std::nullopt;
        }
        scripts.emplace_back(name, std::string(bytes->begin(), bytes->end()));
    }
    return scripts;
}
