// The document loaders with their real threads: queues, the scene-switch
// test, the text cache, quitting, stopping and the fatal path on a loader
// thread. Documents come from memory, or from the demo packs of the build.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/bulletml/xml_handler.h"
#include "Src/bulletml/xml_manager.h"
#include "Src/core/archive_manager.h"
#include "Src/core/fatal.h"
#include "Src/core/manager_gate.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"
#include "tests/bulletml/log_capture.h"

namespace {

using namespace std::chrono_literals;

// An upper guard of the waits for an event: long enough for a loaded machine.
constexpr uint32_t kLongWaitMs = 60000;

// A gate a document read can be held at.
class Gate {
public:
    // Opening is final: open_ is not set back, so a pass() that comes later goes straight through,
    // and it does not matter whether the reader or open() is first.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cond_.notify_all();
    }
    // Called by the reader: tells that it arrived, waits until opened.
    void pass() {
        std::unique_lock lock(mutex_);
        // The arrival is told before the wait begins. Both directions share one condition
        // variable, which is why each side notifies all and waits with its own predicate.
        arrived_ = true;
        cond_.notify_all();
        cond_.wait(lock, [this] { return open_; });
    }
    bool waitArrived() {
        std::unique_lock lock(mutex_);
        // Gives the predicate's last value: false when nobody arrived within kLongWaitMs. Tests
        // assert it, since the steps after it only mean something while the read is held.
        return cond_.wait_for(lock, std::chrono::milliseconds(kLongWaitMs),
                              [this] { return arrived_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool open_ = false;
    bool arrived_ = false;
};

// Documents in memory, with a count of archive reads per entry and gates.
class MemoryDocuments {
public:
    // Names must be added before a loader can read them, because the reader looks into texts_
    // without the mutex.
    void add(const std::string& name, std::string text) { texts_[name] = std::move(text); }
    // The gate is borrowed. Tests keep it in a local, so the held read has to be let through and
    // the loader finished before the test body returns.
    void hold(const std::string& name, Gate* gate) { gates_[name] = gate; }

    XMLManagerManager::DocumentReader reader() {
        return
            [this](const std::string& pack, const std::string& name) -> std::optional<std::string> {
                // The pointer is copied out under the lock and passed after it is released.
                // Waiting at the gate with mutex_ held would block reads() and packs() in the
                // test, and a read on any other thread.
                Gate* gate = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    packs_.push_back(pack);
                    // Counted before the gate and before the lookup, so a read that is still held,
                    // or whose name is missing, counts too.
                    ++reads_[name];
                    if (const auto it = gates_.find(name); it != gates_.end()) {
                        gate = it->second;
                    }
                }
                if (gate != nullptr) {
                    gate->pass();
                }
                const auto it = texts_.find(name);
                if (it == texts_.end()) {
                    return std::nullopt;
                }
                return it->second;
            };
    }
    int reads(const std::string& name) {
        // The lock is needed even to look: operator[] enters a zero for a name that was not read
        // yet.
        std::lock_guard lock(mutex_);
        return reads_[name];
    }
    std::vector<std::string> packs() {
        std::lock_guard lock(mutex_);
        return packs_;
    }

private:
    std::map<std::string, std::string> texts_;  // fixed before the loaders run
    std::map<std::string, Gate*> gates_;
    std::mutex mutex_;
    std::map<std::string, int> reads_;
    std::vector<std::string> packs_;
};

// Runs two loaders against documents in memory. Tests queue names on the standby loader, swap the
// loaders, then parse the synchronous names and activate the document on the test's own thread,
// which is recorded as the main thread.
class DocumentLoaders : public ::testing::Test {
protected:
    DocumentLoaders() {
        recordMainThread();
        info.setVersion();
        systemInfo = &info;
        // Three elements lie under the root, in this order: action "top", fireref "f" and fire
        // "f". Tests rely on it: children_[1] is the fireref, and the labels read top, f, f.
        documents.add("stage.xml", R"(<exbulletml><action label="top"><wait>1</wait></action>
<fireref label="f"/><fire label="f"><bullet/></fire></exbulletml>)");
        documents.add("a.xml", R"(<exbulletml><action label="a"/></exbulletml>)");
        documents.add("b.xml", R"(<exbulletml><action label="b"/></exbulletml>)");
        // The byte 0xFF occurs nowhere in valid UTF-8, so this text fails in the parser although
        // its tags are well formed.
        documents.add("broken.xml", std::string("<exbulletml>\xff</exbulletml>"));
        loaders.setDocumentReader(documents.reader());
        xmlManagerManager = &loaders;
    }
    ~DocumentLoaders() override {
        // The destructor body runs before the members are destroyed, so the global pointers are
        // cleared while loaders and info still exist.
        xmlManagerManager = nullptr;
        systemInfo = nullptr;
        currentDocument = nullptr;
    }

    BulletML_Node_Manager* documentOf(VirtualXMLManager* loader) {
        return loader->getHandler()->getResult();
    }
    std::vector<std::wstring> topLabels(VirtualXMLManager* loader) {
        std::vector<std::wstring> labels;
        for (const BulletML_Node* node : documentOf(loader)->root()->children_) {
            labels.push_back(node->label_.text());
        }
        return labels;
    }

    // Members are destroyed in reverse order. loaders must stay last: its reader captures
    // documents by address, and systemInfo points to info.
    LogCapture log;
    SystemInfo info;
    MemoryDocuments documents;
    XMLManagerManager loaders;
};

}  // namespace

TEST_F(DocumentLoaders, ASynchronousNameSwitchesTheSceneAndIsParsedOnTheMainThread) {
    EXPECT_FALSE(loaders.testSceneSwitch());
    loaders.loadXML(L"stage.xml");
    // A kick leaves synchronous names in the queue; they are parsed by reloadDocumentsNow() after
    // the swap.
    loaders.kickLoaders();
    ASSERT_TRUE(loaders.testSceneSwitch());
    EXPECT_EQ(loaders.standbyLoader()->switchPending(), 1);
    loaders.swapLoaders();
    EXPECT_EQ(loaders.activeIndex(), 1);
    EXPECT_EQ(loaders.reloadDocumentsNow(), S_OK);
    EXPECT_EQ(loaders.activeLoader()->syncQueueSize(), 0u);
    BulletML_Node_Manager* document = loaders.activateCurrentDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(currentDocument, document);
    // Linked leniently: the fireref has its fire as a child.
    EXPECT_EQ(document->root()->children_[1]->childCount_, 1);
    EXPECT_EQ(document->lenient_, 0);
    // One entry shows two things: the pack name made from the version, and that the archive was
    // read a single time.
    EXPECT_EQ(documents.packs(), std::vector<std::string>{"script\\ver1.00"});
    // After the swap the other loader is on standby with nothing queued, so there is nothing to
    // switch to.
    EXPECT_FALSE(loaders.testSceneSwitch());
}

TEST_F(DocumentLoaders, ANameQueuedTwiceIsParsedTwiceAndReadOnce) {
    loaders.loadXML(L"a.xml");
    loaders.loadXML(L"a.xml");
    ASSERT_TRUE(loaders.testSceneSwitch());
    loaders.swapLoaders();
    loaders.reloadDocumentsNow();
    // Both parses add to the same tree, so label "a" stands there twice, while the second text
    // came from the cache.
    EXPECT_EQ(topLabels(loaders.activeLoader()), (std::vector<std::wstring>{L"a", L"a"}));
    EXPECT_EQ(documents.reads("a.xml"), 1);
}

TEST_F(DocumentLoaders, TextsAreCachedUntilFreed) {
    EXPECT_NE(loaders.readScriptFile(L"a.xml"), nullptr);
    const auto first = loaders.readScriptFile(L"a.xml");
    EXPECT_EQ(documents.reads("a.xml"), 1);
    EXPECT_EQ(loaders.cachedDocumentCount(), 1u);
    loaders.freeDocuments();
    EXPECT_EQ(loaders.cachedDocumentCount(), 0u);
    // A text handed out before stays valid after the cache dropped it.
    EXPECT_NE(first->find("label=\"a\""), std::string::npos);
    loaders.readScriptFile(L"a.xml");
    EXPECT_EQ(documents.reads("a.xml"), 2);
}

TEST_F(DocumentLoaders, AReplayOfAnotherVersionReadsItsOwnPackAndCacheKey) {
    std::string replayVersion;
    // The string is captured by reference, so assigning to it below changes the version for the
    // next read. While it is empty the engine's own version is used.
    loaders.setReplayVersionSource([&replayVersion] { return replayVersion; });
    loaders.readScriptFile(L"a.xml");
    replayVersion = "ver0.90";
    loaders.readScriptFile(L"a.xml");
    // The same file name under two versions makes two cache entries; a key of the name alone would
    // have handed the first text to the replay.
    EXPECT_EQ(documents.reads("a.xml"), 2);
    EXPECT_EQ(loaders.cachedDocumentCount(), 2u);
    EXPECT_EQ(documents.packs(), (std::vector<std::string>{"script\\ver1.00", "script\\ver0.90"}));
}

// Holding the read of a.xml keeps the pass running for as long as the test needs, so the refusal
// of the switch and the late append of b.xml are checked without a race.
TEST_F(DocumentLoaders, AsynchronousNamesParseInTheBackgroundAndHoldTheSwitchBack) {
    Gate gate;
    documents.hold("a.xml", &gate);
    loaders.loadAsyncXML(L"a.xml");
    loaders.loadXML(L"stage.xml");
    EXPECT_FALSE(loaders.testSceneSwitch());  // queued, not kicked: still not idle
    loaders.kickLoaders();
    ASSERT_TRUE(gate.waitArrived());
    // Appended while the pass runs: parsed in the same pass.
    loaders.loadAsyncXML(L"b.xml");
    loaders.kickLoaders();
    EXPECT_FALSE(loaders.testSceneSwitch());
    EXPECT_EQ(loaders.standbyLoader()->switchPending(), 0);
    gate.open();
    // One pass is enough for both names: b.xml joined the running pass, and the second kick
    // started none of its own, as the count of 1 below confirms.
    ASSERT_TRUE(loaders.standbyLoader()->waitPasses(1, kLongWaitMs));
    EXPECT_EQ(loaders.standbyLoader()->asyncQueueSize(), 0u);
    EXPECT_TRUE(loaders.testSceneSwitch());
    loaders.swapLoaders();
    loaders.reloadDocumentsNow();
    // The background names come first in the tree, then the synchronous stage.xml, although it was
    // queued before b.xml.
    EXPECT_EQ(topLabels(loaders.activeLoader()),
              (std::vector<std::wstring>{L"a", L"b", L"top", L"f", L"f"}));
    EXPECT_EQ(loaders.activeLoader()->completedPasses(), 1u);
}

TEST_F(DocumentLoaders, SwitchingClearsTheRetiredDocumentUnlessAskedToKeepIt) {
    loaders.loadXML(L"a.xml");
    loaders.swapLoaders();
    loaders.reloadDocumentsNow();
    VirtualXMLManager* first = loaders.activeLoader();
    loaders.activateCurrentDocument();
    // Holds for one swap only: swapLoaders() sets it back to 0, so the next swap clears again.
    loaders.setSkipClearNodes(true);
    loaders.loadXML(L"b.xml");
    loaders.swapLoaders();
    EXPECT_EQ(loaders.skipClearNodes(), 0);
    EXPECT_EQ(topLabels(first), std::vector<std::wstring>{L"a"});
    loaders.reloadDocumentsNow();
    loaders.activateCurrentDocument();
    loaders.loadXML(L"a.xml");
    loaders.swapLoaders();  // retires b's loader: its tree is cleared
    // The document of b.xml was the current one, so clearing it also resets the global pointer.
    // The cleared tree still holds one node.
    EXPECT_EQ(currentDocument, nullptr);
    EXPECT_EQ(documentOf(loaders.standbyLoader())->nodes().size(), 1u);
}

TEST_F(DocumentLoaders, AQuitBetweenTwoNamesEndsThePassAfterTheCurrentOne) {
    Gate gate;
    documents.hold("a.xml", &gate);
    VirtualXMLManager* standby = loaders.standbyLoader();
    loaders.loadAsyncXML(L"a.xml");
    loaders.loadAsyncXML(L"b.xml");
    loaders.kickLoaders();
    ASSERT_TRUE(gate.waitArrived());
    // Asked while a.xml is held, so the request is there before the loader can reach b.xml. The
    // name in progress is finished and stays in the tree, but the broken-off pass is not counted
    // as completed.
    standby->requestQuit();
    gate.open();
    ASSERT_TRUE(standby->waitStopped(kLongWaitMs));
    EXPECT_EQ(documents.reads("b.xml"), 0);
    EXPECT_EQ(topLabels(standby), std::vector<std::wstring>{L"a"});
    EXPECT_EQ(standby->completedPasses(), 0u);
}

TEST_F(DocumentLoaders, StopLoadersReturnsWithinItsTime) {
    // No name is queued, so both threads are idle and end at once; the long limit only guards
    // against a slow machine.
    EXPECT_TRUE(loaders.stopLoaders(kLongWaitMs));
    EXPECT_TRUE(loaders.loader(0)->isStopped());
    EXPECT_TRUE(loaders.loader(1)->isStopped());
}

TEST_F(DocumentLoaders, AStuckParseIsAbandonedAfterTheWait) {
    Gate gate;
    documents.hold("a.xml", &gate);
    VirtualXMLManager* standby = loaders.standbyLoader();
    loaders.loadAsyncXML(L"a.xml");
    loaders.kickLoaders();
    ASSERT_TRUE(gate.waitArrived());
    const auto start = std::chrono::steady_clock::now();
    // The standby loader sits in the gate and cannot end, so the call gives up after 200 ms and
    // returns false. The idle loader has stopped by then.
    EXPECT_FALSE(loaders.stopLoaders(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 10 ms for coarse timers; the upper one shows that the wait did not
    // run on.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(loaders.activeLoader()->isStopped());
    EXPECT_FALSE(standby->isStopped());
    // The abandoned thread still waits inside the gate, which is a local. It must be let out and
    // seen to stop before the gate goes out of scope.
    gate.open();
    EXPECT_TRUE(standby->waitStopped(kLongWaitMs));
}

TEST_F(DocumentLoaders, ALoaderKeptAliveReachesNoManagerAfterTheRelease) {
    // The loader is held inside the replay manager's version call when the
    // shutdown wait ends.
    Gate replayCall;
    loaders.setReplayVersionSource([&replayCall] {
        replayCall.pass();
        return std::string();
    });
    // Atomic because a close request may come from a loader thread.
    std::atomic<int> closeRequests{0};
    setMainWindowCloseRequest([&closeRequests](int) { ++closeRequests; });
    VirtualXMLManager* standby = loaders.standbyLoader();
    loaders.loadAsyncXML(L"a.xml");
    loaders.kickLoaders();
    ASSERT_TRUE(replayCall.waitArrived());
    EXPECT_FALSE(loaders.stopLoaders(50));
    // The release closes the gate: it waits for the call in progress, and
    // the archive read that would follow is refused.
    std::thread finishCall([&replayCall] {
        std::this_thread::sleep_for(100ms);
        replayCall.open();
    });
    closeManagerGate();
    finishCall.join();
    EXPECT_TRUE(standby->waitStopped(kLongWaitMs));
    EXPECT_EQ(documents.reads("a.xml"), 0);
    EXPECT_EQ(closeRequests.load(), 0) << "a refused read is no broken document";
    // The callback captures a local counter, so it is taken away before that counter is gone.
    setMainWindowCloseRequest(nullptr);
}

TEST_F(DocumentLoaders, AParseFailureOnALoaderThreadStopsTheLoadersAndClosesWithFailure) {
    std::mutex mutex;
    std::condition_variable closed;
    std::vector<int> codes;
    // Called on the failing loader's thread, hence the mutex around codes and the wait on the
    // condition variable below.
    setMainWindowCloseRequest([&](int code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        closed.notify_all();
    });
    loaders.loadAsyncXML(L"broken.xml");
    loaders.loadAsyncXML(L"a.xml");
    loaders.kickLoaders();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(closed.wait_for(lock, 60s, [&] { return !codes.empty(); }));
        EXPECT_EQ(codes, std::vector<int>{kFatalExitCode});
    }
    // Both loaders were told to end; the failing one ended by itself.
    EXPECT_TRUE(loaders.standbyLoader()->waitStopped(kLongWaitMs));
    EXPECT_TRUE(loaders.activeLoader()->waitStopped(kLongWaitMs));
    // The name queued behind the broken one is not read: the failure ends the pass.
    EXPECT_EQ(documents.reads("a.xml"), 0);
    EXPECT_NE(log.text().find("not UTF-8"), std::string::npos);
    setMainWindowCloseRequest(nullptr);
}

TEST_F(DocumentLoaders, AParseFailureOnTheMainThreadIsFatal) {
    FatalCatcher fatal;
    loaders.loadXML(L"broken.xml");
    loaders.swapLoaders();
    // FatalCatcher turns the fatal path into an exception, so the test survives it. A text that
    // cannot be parsed and a name without a text both end there.
    EXPECT_THROW(loaders.reloadDocumentsNow(), FatalStopSeen);
    EXPECT_THROW(loaders.parseNow(L"missing.xml"), FatalStopSeen);
    EXPECT_NE(log.text().find("FAILED"), std::string::npos);
}

TEST_F(DocumentLoaders, LoaderThreadsAreKnownByIdentity) {
    EXPECT_FALSE(loaders.isLoaderThread());
    std::atomic<bool> onLoader{false};
    // A document read on a loader thread asks from there.
    loaders.setDocumentReader([&](const std::string&, const std::string&) {
        onLoader = loaders.isLoaderThread() && !isMainThread();
        return std::optional<std::string>("<exbulletml/>");
    });
    loaders.loadAsyncXML(L"x.xml");
    loaders.kickLoaders();
    ASSERT_TRUE(loaders.standbyLoader()->waitPasses(1, kLongWaitMs));
    EXPECT_TRUE(onLoader);
}

TEST_F(DocumentLoaders, AConfigurationReadInTheBackgroundAppliesOnTheNextKick) {
    documents.add("late.xml",
                  "<gml><title>Later</title><xbmlconfig><exefile>a.xml</exefile>"
                  "</xbmlconfig></gml>");
    loaders.loadAsyncXML(L"late.xml");
    loaders.kickLoaders();
    ASSERT_TRUE(loaders.standbyLoader()->waitPasses(1, kLongWaitMs));
    // The pass is complete, yet the title is the old one: settings read on a loader thread wait
    // for the main thread's next kickLoaders(). The file named by exefile does not wait and is
    // already in the synchronous queue.
    EXPECT_EQ(info.title_, "VellisEngine");
    EXPECT_EQ(loaders.standbyLoader()->syncQueueSize(), 1u);  // queued at once, locked
    loaders.kickLoaders();
    EXPECT_EQ(info.title_, "Later");
}

// Queues appended from the main thread while the loader walks them; run
// under ThreadSanitizer this shows the hand-off is race-free.
TEST_F(DocumentLoaders, ManyAppendsDuringPassesLoseNothing) {
    std::atomic<int> parsed{0};
    loaders.setDocumentReader([&](const std::string&, const std::string&) {
        parsed.fetch_add(1);
        return std::optional<std::string>("<exbulletml/>");
    });
    constexpr int kNames = 200;
    for (int i = 0; i < kNames; ++i) {
        // Each name is different, so the text cache cannot answer for one and the reader count
        // equals the number of names.
        loaders.loadAsyncXML(L"n" + std::to_wstring(i) + L".xml");
        loaders.kickLoaders();
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (loaders.standbyLoader()->asyncQueueSize() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        // Kicked again on each round, so that names left over when a pass ended are taken up by
        // another.
        loaders.kickLoaders();
        std::this_thread::sleep_for(1ms);
    }
    // The switch test needs a queued synchronous name to succeed, and it succeeds only once the
    // loader is idle, after the last parse. The name itself is not parsed here, so the count stays
    // at 200.
    loaders.loadXML(L"a.xml");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!loaders.testSceneSwitch() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(parsed.load(), kNames);
}

// The demo packs of the build: start-up reads init.xml, the first switch
// reads the stage it names, without an error line.
TEST(DemoDocuments, StartUpAndFirstSceneSwitchReadTheBuiltPacks) {
    // The working directory belongs to the whole process, so the old one is kept and put back at
    // the end for the tests that follow.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(MAROVIN_GAME_DIR);
    recordMainThread();
    LogCapture log;
    SystemInfo info;
    info.setVersion();
    systemInfo = &info;
    createArchiveManager();
    createXMLManagerManager();

    xmlManagerManager->parseNow(L"init.xml");
    EXPECT_EQ(info.title_, "Marovin Demo");
    EXPECT_EQ(info.scriptVersion_, "ver1.00");
    xmlManagerManager->kickLoaders();
    ASSERT_TRUE(xmlManagerManager->testSceneSwitch());
    xmlManagerManager->swapLoaders();
    EXPECT_EQ(xmlManagerManager->reloadDocumentsNow(), S_OK);
    BulletML_Node_Manager* stage = xmlManagerManager->activateCurrentDocument();
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(stage->findNode(idOf(BulletMLCommand::action), WNameId::intern(L"top")), nullptr);
    EXPECT_GT(stage->nodes().size(), 50u);
    // Every reference of the stage found its target.
    for (const BulletML_Node* node : stage->nodes()) {
        // A targetType of 0 marks a node that refers to nothing. Otherwise asChild tells where the
        // link shows: the target is hung below the node, or target_ points to it.
        const ReferenceLink link = referenceLinkOf(node->type_);
        if (link.targetType != 0) {
            EXPECT_TRUE(link.asChild ? node->childCount_ > 0 : node->target_ != nullptr)
                << toNarrowString(node->label_.text());
        }
    }
    EXPECT_EQ(log.text().find("FAILED"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("不明なタグ"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("reading stopped"), std::string::npos) << log.text();

    // The threads are stopped before the managers go, and the archive manager goes last because
    // the loaders read through it.
    EXPECT_TRUE(xmlManagerManager->stopLoaders());
    destroyXMLManagerManager();
    destroyArchiveManager();
    systemInfo = nullptr;
    currentDocument = nullptr;
    std::filesystem::current_path(previous);
}
