#pragma once
// The document loaders: two alternating loaders, their threads, and the
// owner that caches document texts.
//
// While the active loader's document drives the current scene, the standby
// loader collects the documents of the next scene:
//   - loadXML queues a name on the standby loader's synchronous queue; the
//     next frame switches scenes (the loaders swap and the new active loader
//     parses its synchronous queue on the main thread, reloadDocumentsNow);
//   - loadAsyncXML queues a name on its asynchronous queue, which the
//     loader's own thread parses in the background when kicked; the switch
//     waits until that queue is empty.
//
// Threads and locks:
//   - each loader's queues and state are guarded by the loader's mutex; the
//     main thread appends while the loader thread walks (a name appended
//     during a pass is parsed in the same pass, none is lost);
//   - parses never overlap in the process: every parse holds one
//     process-wide parse lock (a loader thread waiting for it gives up when
//     asked to quit);
//   - archive reads of document texts are serialised by their own lock; the
//     text cache is locked and hands out shared texts, so dropping the cache
//     never frees a text a parse is reading;
//   - a loader thread is recognised by identity (never by consuming an
//     event); on a fatal stop there the loaders are told to quit, the main
//     window is asked to close with the failure exit code, and the thread
//     unwinds (FatalThreadStop) and ends;
//   - loader threads still running after the shutdown wait are abandoned:
//     their loaders and everything they use are kept alive, never freed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/hresult.h"

class BoostContentHandler;
class BulletML_Node_Manager;
class XMLHandler_ii;
struct DocumentTexts;

// One loader: its queues, its thread and its document handler.
class VirtualXMLManager {
public:
    VirtualXMLManager();
    // The owner stops the thread before it deletes a loader.
    virtual ~VirtualXMLManager();
    VirtualXMLManager(const VirtualXMLManager&) = delete;
    VirtualXMLManager& operator=(const VirtualXMLManager&) = delete;

    // Reads the named document into this loader's handler. Negative on
    // failure (logged). `background` is set on the loader thread.
    virtual HRESULT parse(const std::wstring& name, bool background) = 0;
    virtual BoostContentHandler* getContentHandler() const { return nullptr; }
    virtual XMLHandler_ii* getHandler() const { return nullptr; }
    // Releases the current document's state.
    virtual void clearHandler() {}

    void queueSync(std::wstring name);
    void queueAsync(std::wstring name);
    size_t syncQueueSize() const;
    size_t asyncQueueSize() const;

    // Per logic step: asks the thread to parse the asynchronous queue when it
    // holds names and no pass is running.
    void kick();
    // The scene-switch test on the standby loader: it holds a synchronous
    // name, its asynchronous queue is empty and its thread is idle. Stores
    // the answer as the switch-pending flag.
    bool testSwitch();
    int32_t switchPending() const;

    // On the calling thread (the main thread): waits until the asynchronous
    // queue is empty and the thread idle, then parses every synchronous name
    // in order and empties the queue. A failed parse is fatal. Returns the
    // last parse's result (S_OK for an empty queue).
    HRESULT reloadDocumentsNow();

    // Thread control (the owner's business).
    void startThread();
    void requestQuit();
    // Waits until the thread has ended, at most `timeoutMs`.
    bool waitStopped(uint32_t timeoutMs);
    bool isStopped() const;
    // Joins an ended thread, or detaches one that did not end (abandoned).
    void releaseThread();
    bool isLoaderThread() const;
    bool quitRequested() const;
    // Completed passes over the asynchronous queue (diagnostics and tests).
    uint64_t completedPasses() const;
    // Waits until at least `passes` passes are complete; false on timeout.
    bool waitPasses(uint64_t passes, uint32_t timeoutMs) const;

private:
    void threadMain();
    void runPasses();
    HRESULT parseExclusive(const std::wstring& name, bool background);

    mutable std::mutex mutex_;
    std::condition_variable wake_;             // the thread waits for work or quit
    mutable std::condition_variable changed_;  // idle, pass done, stopped
    std::deque<std::wstring> syncQueue_;
    std::deque<std::wstring> asyncQueue_;
    bool workRequested_ = false;
    bool quitRequested_ = false;
    bool busy_ = false;  // a pass is running
    bool stopped_ = false;
    int32_t switchPending_ = 1;
    uint64_t passesDone_ = 0;
    std::thread thread_;
    std::thread::id threadId_;
};

class XMLManagerManager {
public:
    // Loader 0 and loader 1 (index given). The default makes the document
    // loaders that read through this manager's text cache.
    using LoaderFactory =
        std::function<std::unique_ptr<VirtualXMLManager>(XMLManagerManager& owner, int index)>;
    // Reads a document's stored bytes from a pack; the default reads the
    // compressed archive entry (a missing entry is fatal there).
    using DocumentReader =
        std::function<std::optional<std::string>(const std::string& pack, const std::string& name)>;

    static constexpr uint32_t kStopTimeoutMs = 15000;

    XMLManagerManager();
    explicit XMLManagerManager(LoaderFactory factory);
    // Stops the threads when that was not done; loaders whose thread did not
    // end are kept alive (abandoned), the others are deleted.
    virtual ~XMLManagerManager();
    XMLManagerManager(const XMLManagerManager&) = delete;
    XMLManagerManager& operator=(const XMLManagerManager&) = delete;

    // Queue a document for the next scene on the standby loader. Any thread.
    void loadXML(std::wstring name);
    void loadAsyncXML(std::wstring name);

    // Start-up: parses the document (the game configuration "init.xml") at
    // once on the calling thread with the active loader. A failure is fatal.
    void parseNow(const std::wstring& name);

    // Per logic step, main thread: runs the effects documents handed to the
    // main thread, then kicks loader 0 and loader 1.
    void kickLoaders();
    // Per logic step, main thread, after the kicks: whether the standby
    // loader holds a synchronous document and is idle (switch pending).
    bool testSceneSwitch();

    // Scene switch, main thread, in this order:
    //   swapLoaders: clears the active loader's document (unless
    //     skip-clear-nodes is set, which is cleared instead) and makes the
    //     other loader active;
    //   reloadDocumentsNow: parses the new active loader's queue;
    //   freeDocuments when memory is short;
    //   activateCurrentDocument.
    void swapLoaders();
    HRESULT reloadDocumentsNow();
    // The active loader's document becomes currentDocument; its references
    // are linked (lenient), its resources preloaded; with the debug display
    // on, its debug nodes registered. Null (and nothing done) when the
    // active handler built no pattern document.
    BulletML_Node_Manager* activateCurrentDocument();

    // The document text (UTF-8 bytes) from the cache or the archive pack
    // "script\" + version text; shared, so freeing the cache never pulls a
    // text from under a parse. Null when the reader gave nothing.
    std::shared_ptr<const std::string> readScriptFile(const std::wstring& name);
    // Drops every cached text.
    void freeDocuments();
    size_t cachedDocumentCount() const;

    // Shutdown: asks both threads to end and waits up to `timeoutMs` in all.
    // True when both ended.
    bool stopLoaders(uint32_t timeoutMs = kStopTimeoutMs);

    VirtualXMLManager* loader(int index) const { return loaders_[index & 1].get(); }
    VirtualXMLManager* activeLoader() const { return loader(active_); }
    VirtualXMLManager* standbyLoader() const { return loader(active_ + 1); }
    int32_t activeIndex() const { return active_; }
    // True on one of the loader threads.
    bool isLoaderThread() const;

    // Keep the old document's tree at the next switch (word "skipclearnodes").
    void setSkipClearNodes(bool skip) { skipClearNodes_ = skip ? 1 : 0; }
    int32_t skipClearNodes() const { return skipClearNodes_; }

    // The version text of a replay being played back, empty when none
    // plays; installed by the replay manager.
    void setReplayVersionSource(std::function<std::string()> source);
    void setDocumentReader(DocumentReader reader);

private:
    std::shared_ptr<DocumentTexts> texts_;
    std::unique_ptr<VirtualXMLManager> loaders_[2];
    std::atomic<int32_t> active_{0};
    int32_t skipClearNodes_ = 0;
    bool stopped_ = false;
};

// The owner; null until start-up creates it and after shutdown.
extern XMLManagerManager* xmlManagerManager;
// Start-up, after the archive manager: creates the owner and its two loader
// threads and sets xmlManagerManager.
XMLManagerManager* createXMLManagerManager();
// Shutdown, after stopLoaders: deletes the owner (abandoned loaders stay).
void destroyXMLManagerManager();

// Forward to xmlManagerManager (nothing when it does not exist): the script
// functions "LoadXML"/"LoadAsyncXML", the pattern load commands and the
// game-configuration option "exefile" call these.
void loadXML(std::wstring name);
void loadAsyncXML(std::wstring name);

// The shell's request to close the main window and end the process with the
// exit code after the orderly release. Called from a loader thread on a fatal
// stop; it must only post the request, never wait for the main thread.
void setMainWindowCloseRequest(std::function<void(int exitCode)> request);
