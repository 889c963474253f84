/*
 * Loads script documents for the scenes through two loaders, one active and one standby, each with
 * its own thread. New names go to the standby loader; its thread parses the asynchronous ones when
 * kicked, and after swapLoaders the main thread parses the synchronous ones. Both paths pass
 * through one process-wide gate, so parses never overlap, and take their text from a cache both
 * loaders share. A scene switch calls testSceneSwitch, swapLoaders, reloadDocumentsNow and
 * activateCurrentDocument in that order. Shutdown asks the threads to quit, and a loader whose
 * thread still runs afterwards is left alive.
 */
#include "Src/bulletml/xml_manager.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/xml_handler_bulletml.h"
#include "Src/bulletml/xml_handler_gml.h"
#include "Src/core/archive_manager.h"
#include "Src/core/fatal.h"
#include "Src/core/name_id.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

XMLManagerManager* xmlManagerManager = nullptr;

// What the owner shares with its loaders. Held by shared pointers, so a
// loader thread abandoned at shutdown still finds it alive.
struct DocumentTexts {
    mutable std::mutex cacheMutex;
    // The key joins the entry name and the version text, so the same document read under two
    // versions has two entries. The values are shared, which lets the map be emptied while a parse
    // still holds one.
    std::unordered_map<NameId, std::shared_ptr<const std::string>> cache;

    std::mutex archiveMutex;  // one archive read of a document text at a time

    mutable std::mutex sourcesMutex;
    XMLManagerManager::DocumentReader reader;
    // An empty function or an empty result makes readDocumentText fall back to the version text in
    // systemInfo. It is called with sourcesMutex held, so it must not call either of the two
    // setters that take the same lock.
    std::function<std::string()> replayVersion;

    // The loaders a fatal stop on a loader thread tells to quit.
    std::mutex loadersMutex;
    // Plain pointers without ownership. The destructor of XMLManagerManager empties the list under
    // loadersMutex before it deletes a loader, so the fatal handler finds either live loaders or
    // none.
    std::vector<VirtualXMLManager*> liveLoaders;
};

namespace {

// One parse at a time in the whole process. A waiter may give up (a loader
// asked to quit). Never destroyed: an abandoned loader thread may still use
// it while the process exits.
class ParseGate {
public:
    // Waits until no parse runs and takes the gate; false (gate not taken)
    // as soon as `giveUp` holds, which is polled while waiting.
    template <class GiveUp>
    bool enter(GiveUp giveUp) {
        // The gate is a flag under a mutex rather than a mutex held for the whole parse, so that a
        // waiter can leave. A free gate is taken without asking giveUp.
        std::unique_lock lock(mutex_);
        while (busy_) {
            if (giveUp()) {
                return false;
            }
            // What giveUp looks at does not signal free_, so the wait ends after at most about 10
            // ms to ask again; a quit request is therefore noticed even while a long parse holds
            // the gate.
            free_.wait_for(lock, std::chrono::milliseconds(10));
        }
        busy_ = true;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        busy_ = false;
        free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;
};

ParseGate& parseGate() {
    static ParseGate* gate = new ParseGate;
    return *gate;
}

// Holds the gate for one parse (taken by the caller).
struct ParseTurn {
    // Released in the destructor so that an exception leaving a parse also frees the gate. Create
    // one only after enter has returned true, otherwise it would open the gate under another
    // thread's parse.
    ~ParseTurn() { parseGate().leave(); }
};

// The shell's close request. Never destroyed: a loader thread may call it
// while the process exits.
struct CloseRequest {
    std::mutex mutex;
    std::function<void(int)> request;
};
CloseRequest& closeRequest() {
    static CloseRequest* holder = new CloseRequest;
    return *holder;
}

void requestMainWindowClose(int exitCode) {
    std::function<void(int)> request;
    {
        std::lock_guard lock(closeRequest().mutex);
        // Copied so that the request runs without the lock held; the callback may then install
        // another request without blocking on itself.
        request = closeRequest().request;
    }
    if (request) {
        request(exitCode);
    }
}

// Returns the text from the cache or reads it from the pack for the version in force. The version
// of a replay wins over the one in systemInfo. With name "init.xml" and version text "v" the key
// is "init.xmlv" and the pack is "script\v". The locks are taken one after another, never nested,
// so a slow archive read does not hold up a cache hit on another thread.
std::shared_ptr<const std::string> readDocumentText(DocumentTexts& texts,
                                                    const std::wstring& name) {
    XMLManagerManager::DocumentReader reader;
    std::string version;
    {
        std::lock_guard lock(texts.sourcesMutex);
        reader = texts.reader;
        if (texts.replayVersion) {
            version = texts.replayVersion();
        }
    }
    if (version.empty() && systemInfo != nullptr) {
        version = systemInfo->versionText_;
    }
    const std::string entry = toNarrowString(name);
    const NameId key = NameId::intern(entry + version);
    {
        std::lock_guard lock(texts.cacheMutex);
        if (const auto it = texts.cache.find(key); it != texts.cache.end()) {
            return it->second;
        }
    }
    const std::string pack = "script\\" + version;
    std::optional<std::string> bytes;
    {
        std::lock_guard lock(texts.archiveMutex);
        if (reader) {
            bytes = reader(pack, entry);
        } else {
            const std::vector<uint8_t> stored = loadCompressedArchiveEntry(pack, entry);
            bytes.emplace(stored.begin(), stored.end());
        }
    }
    if (!bytes) {
        // Nothing is stored in the cache here, so the next request for the name asks the reader
        // again.
        return nullptr;
    }
    auto text = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard lock(texts.cacheMutex);
    // Another thread may have read it meanwhile; keep the first.
    return texts.cache.emplace(key, std::move(text)).first->second;
}

// The game's loader: parses through the BoostXML reader, with the pattern
// and configuration handlers, from the owner's text cache.
class DocumentLoader final : public VirtualXMLManager {
public:
    explicit DocumentLoader(std::shared_ptr<DocumentTexts> texts)
        : texts_(std::move(texts)),
          reader_(nullptr,
                  DocumentHandlerMakers{[] { return std::make_unique<XMLHandler_ii_BulletML>(); },
                                        [] { return std::make_unique<XMLHandler_ii_GML>(); }}) {}

    HRESULT parse(const std::wstring& name, bool /*background*/) override {
        // This local reference keeps the bytes alive until parseText returns, even if
        // freeDocuments empties the cache meanwhile.
        const std::shared_ptr<const std::string> text = readDocumentText(*texts_, name);
        if (!text) {
            VELLIS_LOG_FAILED_ARGS(E_FAIL, toNarrowString(name));
            return E_FAIL;
        }
        return reader_.parseText(name, *text);
    }
    BoostContentHandler* getContentHandler() const override { return reader_.getContentHandler(); }
    XMLHandler_ii* getHandler() const override { return reader_.getHandler(); }
    void clearHandler() override { reader_.clearHandler(); }

private:
    std::shared_ptr<DocumentTexts> texts_;
    BoostXMLManager reader_;
};

}  // namespace

// ---------------------------------------------------------------------------
// VirtualXMLManager

VirtualXMLManager::VirtualXMLManager() = default;

VirtualXMLManager::~VirtualXMLManager() {
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined or
    // detached first.
    if (thread_.joinable()) {
        releaseThread();
    }
}

void VirtualXMLManager::queueSync(std::wstring name) {
    std::lock_guard lock(mutex_);
    syncQueue_.push_back(std::move(name));
}

void VirtualXMLManager::queueAsync(std::wstring name) {
    std::lock_guard lock(mutex_);
    asyncQueue_.push_back(std::move(name));
}

size_t VirtualXMLManager::syncQueueSize() const {
    std::lock_guard lock(mutex_);
    return syncQueue_.size();
}

size_t VirtualXMLManager::asyncQueueSize() const {
    std::lock_guard lock(mutex_);
    return asyncQueue_.size();
}

void VirtualXMLManager::kick() {
    std::lock_guard lock(mutex_);
    if (asyncQueue_.empty() || busy_ || quitRequested_) {
        return;  // nothing to do, or the running pass takes new names itself
    }
    workRequested_ = true;
    wake_.notify_one();
}

// Both the test and the stored flag are settled under one lock. With one synchronous and one
// asynchronous name queued the answer is false until the thread's pass has cleared the
// asynchronous queue, then true. Without a synchronous name it is false however idle the thread
// is.
bool VirtualXMLManager::testSwitch() {
    std::lock_guard lock(mutex_);
    const bool idle = !busy_ && !workRequested_ && asyncQueue_.empty();
    switchPending_ = (!syncQueue_.empty() && idle) ? 1 : 0;
    return switchPending_ != 0;
}

// Reads 1 until the first testSwitch, because the flag starts out set.
int32_t VirtualXMLManager::switchPending() const {
    std::lock_guard lock(mutex_);
    return switchPending_;
}

HRESULT VirtualXMLManager::reloadDocumentsNow() {
    {
        std::unique_lock lock(mutex_);
        // A loader whose thread has ended never empties its asynchronous
        // queue; its synchronous names are read all the same.
        changed_.wait(lock, [this] { return (asyncQueue_.empty() && !busy_) || stopped_; });
        workRequested_ = false;
    }
    HRESULT result = S_OK;
    // The lock is dropped for each parse, so names may be appended meanwhile. The size is checked
    // afresh for each index, and the queue is cleared under the same lock that found the end, so
    // no name is dropped unread.
    for (size_t i = 0;; ++i) {
        std::wstring name;
        {
            std::lock_guard lock(mutex_);
            if (i >= syncQueue_.size()) {
                syncQueue_.clear();
                break;
            }
            name = syncQueue_[i];
        }
        result = parseExclusive(name, false);
        if (FAILED(result)) {
            fatalStop();
        }
    }
    return result;
}

void VirtualXMLManager::startThread() {
    // The lock is held until threadId_ is stored; the new thread needs the same lock before its
    // first pass, so it cannot ask isLoaderThread and see an unset id.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this] { threadMain(); });
    threadId_ = thread_.get_id();
}

// Does not interrupt a parse under way. The thread sees the flag when it waits for work, between
// two names, or while it waits for the parse gate.
void VirtualXMLManager::requestQuit() {
    std::lock_guard lock(mutex_);
    quitRequested_ = true;
    workRequested_ = false;
    wake_.notify_all();
}

bool VirtualXMLManager::waitStopped(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return stopped_; });
}

bool VirtualXMLManager::isStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void VirtualXMLManager::releaseThread() {
    if (!thread_.joinable()) {
        return;
    }
    // stopped_ is the last thing the thread sets, so the join takes hardly any time. A detached
    // thread goes on using this object, which must then never be deleted.
    if (isStopped()) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

bool VirtualXMLManager::isLoaderThread() const {
    std::lock_guard lock(mutex_);
    return threadId_ == std::this_thread::get_id();
}

bool VirtualXMLManager::quitRequested() const {
    std::lock_guard lock(mutex_);
    return quitRequested_;
}

uint64_t VirtualXMLManager::completedPasses() const {
    std::lock_guard lock(mutex_);
    return passesDone_;
}

bool VirtualXMLManager::waitPasses(uint64_t passes, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, passes] { return passesDone_ >= passes; });
}

HRESULT VirtualXMLManager::parseExclusive(const std::wstring& name, bool background) {
    // The loader thread stops waiting for another parse when asked to quit;
    // the main thread always waits.
    if (!parseGate().enter([this, background] { return background && quitRequested(); })) {
        // S_FALSE is a success code, so runPasses does not take the abandoned wait for a failed
        // parse and makes no fatal stop of it.
        return S_FALSE;
    }
    const ParseTurn turn;
    return parse(name, background);
}

void VirtualXMLManager::threadMain() {
    try {
        runPasses();
    } catch (const FatalThreadStop&) {
        // The fatal handler has told the loaders to stop and the main window
        // to close; this thread only ends.
    } catch (...) {
        writeDebugLine("XML 読み込みスレッドが例外で終了しました");
        // On this thread fatalStop itself ends by throwing, and an exception that leaves a thread
        // function terminates the process, so it is caught here.
        try {
            fatalStop();
        } catch (...) {
        }
    }
    // Reached on each way out of runPasses. A return in the middle of a pass leaves busy_ set, so
    // it is reset here, and the notification releases waitStopped as well as a reloadDocumentsNow
    // that waits for the asynchronous queue.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    busy_ = false;
    changed_.notify_all();
}

void VirtualXMLManager::runPasses() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return workRequested_ || quitRequested_; });
        if (quitRequested_) {
            return;
        }
        workRequested_ = false;
        busy_ = true;
        // The size is read again after each name: names appended during the
        // pass are parsed in it.
        for (size_t i = 0; i < asyncQueue_.size(); ++i) {
            if (quitRequested_) {
                return;
            }
            const std::wstring name = asyncQueue_[i];
            // Parsing runs unlocked so that the main thread can go on queueing. It must also be
            // unlocked for fatalStop, whose handler calls requestQuit on both loaders and so takes
            // this very mutex. The name is a copy for the same reason: the queue may change
            // meanwhile.
            lock.unlock();
            const HRESULT result = parseExclusive(name, true);
            if (FAILED(result)) {
                fatalStop();  // unwinds this thread
            }
            lock.lock();
        }
        asyncQueue_.clear();
        busy_ = false;
        ++passesDone_;
        changed_.notify_all();
    }
}

// ---------------------------------------------------------------------------
// XMLManagerManager

XMLManagerManager::XMLManagerManager()
    : XMLManagerManager([](XMLManagerManager& owner, int) -> std::unique_ptr<VirtualXMLManager> {
          return std::make_unique<DocumentLoader>(owner.texts_);
      }) {}

XMLManagerManager::XMLManagerManager(LoaderFactory factory)
    : texts_(std::make_shared<DocumentTexts>()) {
    for (int i = 0; i < 2; ++i) {
        // The factory receives an owner still under construction. texts_ is already set, which the
        // default factory needs, but loaders_ is not yet filled.
        loaders_[i] = factory(*this, i);
    }
    {
        std::lock_guard lock(texts_->loadersMutex);
        texts_->liveLoaders = {loaders_[0].get(), loaders_[1].get()};
    }
    // Installed before the threads start, so a fatal stop in the first parse finds it. It captures
    // the shared texts and not the owner, because an abandoned thread may outlive the owner.
    setFatalWorkerHandler([texts = texts_] {
        {
            std::lock_guard lock(texts->loadersMutex);
            for (VirtualXMLManager* loader : texts->liveLoaders) {
                loader->requestQuit();
            }
        }
        requestMainWindowClose(kFatalExitCode);
    });
    for (auto& loader : loaders_) {
        loader->startThread();
    }
}

XMLManagerManager::~XMLManagerManager() {
    if (!stopped_) {
        stopLoaders();
    }
    setFatalWorkerHandler(nullptr);
    {
        std::lock_guard lock(texts_->loadersMutex);
        texts_->liveLoaders.clear();
    }
    for (auto& loader : loaders_) {
        if (loader->isStopped()) {
            loader->releaseThread();
            // Safe to delete only because the thread has been joined one line earlier.
            loader.reset();
        } else {
            // Its thread still runs and uses it: keep it for the rest of the
            // process.
            loader->releaseThread();
            (void)loader.release();
        }
    }
}

void XMLManagerManager::loadXML(std::wstring name) {
    standbyLoader()->queueSync(std::move(name));
}

void XMLManagerManager::loadAsyncXML(std::wstring name) {
    standbyLoader()->queueAsync(std::move(name));
}

void XMLManagerManager::parseNow(const std::wstring& name) {
    // The result can be ignored: a waiter that never gives up returns only with the gate taken.
    parseGate().enter([] { return false; });
    HRESULT result = S_OK;
    {
        const ParseTurn turn;
        result = activeLoader()->parse(name, false);
    }
    if (FAILED(result)) {
        fatalStop();
    }
}

void XMLManagerManager::kickLoaders() {
    // Runs before the kicks, so an asynchronous name queued by one of these tasks is picked up in
    // the same step.
    drainMainThreadTasks();
    loaders_[0]->kick();
    loaders_[1]->kick();
}

bool XMLManagerManager::testSceneSwitch() {
    return standbyLoader()->testSwitch();
}

// Needs to run before reloadDocumentsNow, which works on whichever loader is active. The index
// goes from 0 to 1 and from 1 back to 0, and the old loader becomes the standby that collects
// names for the following scene.
void XMLManagerManager::swapLoaders() {
    VirtualXMLManager* old = activeLoader();
    if (skipClearNodes_ != 0) {
        skipClearNodes_ = 0;
    } else {
        XMLHandler_ii* handler = old->getHandler();
        if (handler != nullptr && handler->getResult() == currentDocument) {
            currentDocument = nullptr;  // never left pointing at a cleared document
        }
        old->clearHandler();
    }
    active_.store((active_.load() + 1) % 2);
}

HRESULT XMLManagerManager::reloadDocumentsNow() {
    return activeLoader()->reloadDocumentsNow();
}

BulletML_Node_Manager* XMLManagerManager::activateCurrentDocument() {
    XMLHandler_ii* handler = activeLoader()->getHandler();
    BulletML_Node_Manager* document = handler != nullptr ? handler->getResult() : nullptr;
    // Assigned even when null, so a scene without a pattern document does not go on with the
    // previous one.
    currentDocument = document;
    if (document == nullptr) {
        return nullptr;
    }
    document->lenient_ = 1;
    document->resolveReferences();
    document->lenient_ = 0;
    document->checkReferenceDepth();
    document->preloadResources();
    if (systemInfo != nullptr && systemInfo->debugDisplay_ != 0) {
        document->registerDebugNodes();
    }
    return document;
}

std::shared_ptr<const std::string> XMLManagerManager::readScriptFile(const std::wstring& name) {
    return readDocumentText(*texts_, name);
}

void XMLManagerManager::freeDocuments() {
    std::lock_guard lock(texts_->cacheMutex);
    texts_->cache.clear();
}

size_t XMLManagerManager::cachedDocumentCount() const {
    std::lock_guard lock(texts_->cacheMutex);
    return texts_->cache.size();
}

bool XMLManagerManager::stopLoaders(uint32_t timeoutMs) {
    stopped_ = true;
    for (auto& loader : loaders_) {
        loader->requestQuit();
    }
    // One deadline covers both waits. With 15000 ms, a first thread that takes 12000 leaves 3000
    // for the second; if the time is used up, the remainder is clamped to 0 and the second is only
    // checked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool all = true;
    for (auto& loader : loaders_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The wait stands before "&& all" so that the second loader is still waited for when the
        // first has timed out.
        all = loader->waitStopped(static_cast<uint32_t>(std::max<int64_t>(0, left.count()))) && all;
    }
    return all;
}

bool XMLManagerManager::isLoaderThread() const {
    return loaders_[0]->isLoaderThread() || loaders_[1]->isLoaderThread();
}

void XMLManagerManager::setReplayVersionSource(std::function<std::string()> source) {
    std::lock_guard lock(texts_->sourcesMutex);
    texts_->replayVersion = std::move(source);
}

void XMLManagerManager::setDocumentReader(DocumentReader reader) {
    std::lock_guard lock(texts_->sourcesMutex);
    texts_->reader = std::move(reader);
}

// ---------------------------------------------------------------------------

XMLManagerManager* createXMLManagerManager() {
    if (xmlManagerManager == nullptr) {
        xmlManagerManager = new XMLManagerManager();
    }
    return xmlManagerManager;
}

void destroyXMLManagerManager() {
    delete xmlManagerManager;
    xmlManagerManager = nullptr;
}

void loadXML(std::wstring name) {
    if (xmlManagerManager != nullptr) {
        xmlManagerManager->loadXML(std::move(name));
    }
}

void loadAsyncXML(std::wstring name) {
    if (xmlManagerManager != nullptr) {
        xmlManagerManager->loadAsyncXML(std::move(name));
    }
}

void setMainWindowCloseRequest(std::function<void(int exitCode)> request) {
    std::lock_guard lock(closeRequest().mutex);
    closeRequest().request = std::move(request);
}
