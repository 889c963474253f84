/*
 * Runs the score client's connection on one thread: numbered requests from a queue go to the
 * server and its replies go to a sink. WindowsSocket is the caller's side: init() starts the
 * thread, queueRequest() fills the queue, wake() starts a run, and waitUntilSettled() or stop()
 * waits for the thread. Within a run WindowsSocketHelper connects, sends and receives until
 * nothing is left to do. state_ steers each step, while awaited_ counts the outstanding replies
 * per kind, so several queries can be open together. A failed run leaves state 1 and drops the
 * queue.
 */
#include "shared/online/windows_socket.h"

#include <chrono>
#include <numeric>

#include "shared/crc32.h"

namespace sp = score_protocol;
namespace net = platform::net;

namespace {

// The states sendRequest() pairs with an awaited reply; 9 and 21 are missing because top scores
// and the flag block are sent without awaiting one.
bool isAwaitingState(int32_t s) {
    return s == 7 || s == 11 || s == 14 || s == 15 || s == 16 || s == 17 || s == 19;
}

}  // namespace

// ---- WindowsSocketHelper ---------------------------------------------------------------

WindowsSocketHelper::WindowsSocketHelper(ScoreClientOptions options,
                                         std::shared_ptr<ScoreClientSink> sink)
    : options_(std::move(options)), sink_(std::move(sink)), identity_(options_.identity) {
    if (sink_->keepsLists()) {
        rankingBuffer_.assign(sp::kMaxListRecords, ScoreRecord::makeDefault());
        replayListBuffer_.assign(sp::kMaxListRecords, ScoreRecord::makeDefault());
    }
}

WindowsSocketHelper::~WindowsSocketHelper() = default;

bool WindowsSocketHelper::connectedState() const {
    const int32_t s = state_.load();
    return s != 0 && s != 1 && s != 4 && s != 5 && s != 10;
}

bool WindowsSocketHelper::awaiting() const {
    return std::accumulate(awaited_.begin(), awaited_.end(), 0) > 0;
}

// Called once the request is out. state_ shows only the latest request, the counters show all of
// them: a ranking query followed by an own-rank query leaves state 16 with two replies
// outstanding.
void WindowsSocketHelper::await(Awaited kind, int32_t state) {
    ++awaited_[kind];
    state_.store(state);
}

// State 3 returns only with the last outstanding reply: after a ranking and an own-rank query, the
// first reply leaves state 16 and the second sets 3. A reply nobody asked for returns false and
// changes nothing, so no counter falls below zero.
bool WindowsSocketHelper::answer(Awaited kind) {
    if (awaited_[kind] == 0) {
        return false;
    }
    --awaited_[kind];
    if (!awaiting()) {
        state_.store(3);
    }
    return true;
}

void WindowsSocketHelper::pause(int ms) {
    quitEvent_.wait(static_cast<uint32_t>(ms));  // stop() ends the pause
}

// The lock is for stop(), which reads the descriptor from another thread. The network thread reads
// socket_ without it, since the swaps are all made on that thread.
void WindowsSocketHelper::replaceSocket(net::Connection fresh) {
    std::lock_guard lock(socketMutex_);
    socket_ = std::move(fresh);
}

bool WindowsSocketHelper::bytesWaiting() {
    return socket_.valid() && socket_.waitReadable(0);
}

void WindowsSocketHelper::clearRequests() { requests_.clear(); }

// ---- The thread --------------------------------------------------------------------------

void WindowsSocketHelper::threadProc() {
    while (!quit_.load()) {
        workEvent_.wait();
        if (quit_.load()) {
            break;
        }
        running_.store(true);
        int r = 0;
        while (!quit_.load()) {
            const bool online = connectedState();
            if (online && reportedOnline_ == 0) {
                sink_->reportOnline();
            }
            reportedOnline_ = online ? 1 : 0;

            // A connection the server closed while the client was quiet
            // (its idle limit) is replaced before a request is written into
            // it: connect anew, hello, identify, then the requests.
            if (connectedState() && !awaiting() && !requests_.empty() && socket_.valid() &&
                socket_.peerHasClosed()) {
                replaceSocket(net::Connection());
                // connect() later pushes request 1 in front of this 9, so the new connection
                // carries 1, 9, then the waiting requests.
                requests_.pushFront(NetworkRequest{9, {}});
                state_.store(0);
            }
            // States 0 and 1 are tested before awaiting(), because a failed run can leave counters
            // set until connect() clears them. With awaiting() first, the next run would try to
            // read from the lost connection.
            const int32_t state = state_.load();
            if (state == 0 || state == 1) {
                r = connect();
            } else if (state == 5) {
                r = 0;
            } else if (awaiting()) {
                while (r == 0 && !requests_.empty()) {
                    r = processRequest();
                }
                if (r == 0 && awaiting()) {  // a bye among them awaits nothing
                    r = receiveReply();
                }
            } else if (state == 10) {
                r = -1;
            } else if (requests_.empty() && bytesWaiting()) {
                r = receiveReply();  // replies nobody awaits, or the peer's close
            } else {
                r = processRequest();
            }
            if (r == -3 || quit_.load()) {
                break;
            }
            const int32_t s = state_.load();
            if (r == 0 && awaiting()) {
                while (r == 0 && !requests_.empty()) {
                    r = processRequest();
                }
                if (r == 0) {
                    // Sleeps only when nothing is readable. The continue skips the end-of-run test
                    // below, so a run does not end while a reply is outstanding.
                    if (!bytesWaiting()) {
                        pause(options_.timing.pollMs);
                    }
                    continue;
                }
            }
            // Failures other than a quit end the run here. State 1 makes the next run begin with
            // connect().
            if (r < 0) {
                state_.store(1);
                break;
            }
            if (s == 1 || s == 5 || (requests_.empty() && !bytesWaiting())) {
                break;
            }
        }
        // The queue must be emptied after a failure: settled() stays false while requests remain,
        // and waitUntilSettled() would use up its whole guard time.
        if (state_.load() == 1) {
            clearRequests();
            workEvent_.reset();
        }
        running_.store(false);
        runs_.fetch_add(1);
        doneEvent_.set();
    }
    // close() sends its bye with quit_ already set. endedEvent_ comes last, so stop() joins a
    // thread that has nothing left to do.
    close();
    doneEvent_.set();
    endedEvent_.set();
}

int WindowsSocketHelper::connect() {
    std::optional<uint32_t> address =
        options_.lookup ? options_.lookup(options_.host) : net::lookupIPv4(options_.host);
    if (!address || quit_.load() || abort_.load() != 0) {
        state_.store(1);
        return -1;
    }
    // Every attempt on a fresh socket: a socket whose attempt failed cannot
    // be connected again.
    net::Connection fresh = net::Connection::openStream();
    if (!fresh.valid()) {
        sink_->log("socket の作成に失敗しました");
        state_.store(1);
        return -1;
    }
    replaceSocket(std::move(fresh));
    net::IoStatus status = socket_.beginConnect(*address, options_.port);
    // waited adds up poll slices, not measured time: with pollMs 10 and connectWaitMs 30,
    // finishConnect() is called at 0, 10 and 20, and the pass at 30 gives up. Between slices quit_
    // and abort_ are noticed.
    for (int waited = 0; status == net::IoStatus::WouldBlock; waited += options_.timing.pollMs) {
        if (waited >= options_.timing.connectWaitMs || quit_.load() || abort_.load() != 0) {
            status = net::IoStatus::Error;
            break;
        }
        status = socket_.finishConnect(options_.timing.pollMs);
    }
    if (status != net::IoStatus::Ok) {
        replaceSocket(net::Connection());
        state_.store(1);
        return -1;
    }
    sink_->log("サーバに接続しました");
    // Replies owed by an earlier connection cannot arrive on this one, and counters kept from it
    // would hold awaiting() true.
    awaited_ = {};
    headerPolls_ = 0;
    damagedReply_.store(false);
    state_.store(2);
    requests_.pushFront(NetworkRequest{1, {}});
    return 0;
}

// Runs inside a request, so it only prepares: with state 0 and a non-empty queue the loop in
// threadProc() goes on and calls connect() itself. The other queued requests are dropped.
void WindowsSocketHelper::reconnect() {
    state_.store(4);
    socket_.shutdownWrite();
    replaceSocket(net::Connection());
    state_.store(5);
    clearRequests();
    awaited_ = {};
    state_.store(0);
    // After the list was emptied: the identification survives the reconnect.
    requests_.pushFront(NetworkRequest{9, {}});
    reconnectCount_.fetch_add(1);
}

// The result of the bye is ignored, since the socket is dropped either way. States 0, 1 and 10 are
// kept, so a failure still shows afterwards; a connected state ends as 5.
void WindowsSocketHelper::close() {
    const int32_t s = state_.load();
    if (s == 4 || s == 5) {
        return;
    }
    if (connectedState() && socket_.valid()) {
        state_.store(4);
        sendAll(sp::bye(options_.version));
    }
    socket_.shutdownWrite();
    replaceSocket(net::Connection());
    state_.store(s == 0 || s == 1 || s == 10 ? s : 5);
}

// ---- Sending -----------------------------------------------------------------------------

int WindowsSocketHelper::sendAll(std::span<const uint8_t> bytes) {
    const ScoreClientTiming& t = options_.timing;
    int tries = 0;
    while (!bytes.empty()) {
        if (abort_.load() != 0 || !socket_.valid()) {
            return -1;
        }
        const net::IoResult result = socket_.write(bytes);
        if (result.status == net::IoStatus::Ok) {
            bytes = bytes.subspan(result.bytes);
            tries = 0;  // a try is a wait that moved nothing
            continue;
        }
        // A broken connection does not mend by waiting.
        if (result.status != net::IoStatus::WouldBlock || ++tries >= t.sendTries) {
            return -1;
        }
        // With sendTries at 3, the first two blocked writes in a row each wait up to about
        // sendRetryMs and the third fails. The wait is cut into pollMs slices so that abort_ is
        // noticed early.
        for (int waited = 0; waited < t.sendRetryMs && abort_.load() == 0; waited += t.pollMs) {
            if (socket_.waitWritable(t.pollMs)) {
                break;
            }
        }
    }
    return 0;
}

int WindowsSocketHelper::sendData(uint32_t subtype, std::span<const uint8_t> payload,
                                  int32_t stateAfterHeader) {
    std::array<uint8_t, sp::kHeaderBytes> header{};
    sp::encodeHeader(sp::dataHeader(subtype, payload), header);
    if (sendAll(header) != 0) {
        return -1;
    }
    // A reply state may replace another, but a plain state such as 9 must not hide an outstanding
    // reply: with a ranking query open, state 7 stays while top scores go out.
    if (isAwaitingState(stateAfterHeader) || !awaiting()) {
        state_.store(stateAfterHeader);
    }
    return payload.empty() ? 0 : sendAll(payload);
}

// Sends one record per message, since the server takes subtype 1 only at exactly 324 bytes: 25
// tables make 25 × (32 + 324) = 8900 bytes. No reply is awaited, and a sink with nothing to send
// counts as success.
int WindowsSocketHelper::sendTopScores() {
    std::array<ScoreRecord, sp::kTables> top;
    if (!sink_->collectTopScores(top)) {
        return 0;
    }
    std::array<uint8_t, ScoreRecord::kPackedBytes> wire{};
    for (const ScoreRecord& record : top) {
        record.toWire(wire);
        if (sendData(sp::kRankingList, wire, 9) != 0) {
            return -1;
        }
    }
    return 0;
}

// The request leaves the queue before it is sent, so a failed send is not repeated; request 9 is
// the exception, queued again by reconnect().
int WindowsSocketHelper::processRequest() {
    const std::optional<NetworkRequest> request = requests_.pop();
    if (!request) {
        return 0;
    }
    // Every request, the score commit too, names the reply it awaits.
    awaitedCode_.store(request->code);
    return sendRequest(*request);
}

int WindowsSocketHelper::sendRequest(const NetworkRequest& request) {
    const auto& a = request.args;
    const int32_t s = state_.load();
    const bool down = s == 0 || s == 1 || s == 5 || s == 10;
    // Sends a bare message, then awaits its reply.
    auto query = [this](const sp::Bytes& bytes, Awaited kind, int32_t state) {
        // The reply is counted only once the whole message is out, so a failed send leaves nothing
        // to wait for.
        if (sendAll(bytes) != 0) {
            return -1;
        }
        await(kind, state);
        return 0;
    };
    switch (request.code) {
    case 1:
        if (sendAll(sp::hello(options_.version)) != 0) {
            return -1;
        }
        if (!awaiting()) {
            state_.store(3);
        }
        return 0;
    case 2:
        return sendTopScores();
    case 3: {
        const std::vector<uint8_t> replay = sink_->readReplayForUpload(a[0]);
        if (replay.empty()) {
            return 0;
        }
        if (sendData(sp::kReplay, replay, 11) != 0) {
            return -1;
        }
        await(kReplayAck, 11);
        return 0;
    }
    case 4:
        return query(sp::rankingQuery(a[0], a[1], a[2]), kRanking, 7);
    case 5:
        return query(sp::replayQuery(a), kReplay, 14);
    case 6:
        if (sendAll(sp::bye(options_.version)) != 0) {
            return -1;
        }
        awaited_ = {};  // nothing is answered after a bye
        state_.store(5);
        return 0;
    case 7:
        if (!down) {
            sink_->resetOnlineTables();
        }
        return 0;
    case 8:
    case 12:
        // Both commits share the kAck counter; receiveReply() tells them apart by word 3 of the
        // acknowledgement. While down, a commit is passed over as success.
        return down ? 0 : query(sp::commit(request.code == 8 ? sp::kCommitScores : sp::kCommitReplayLists),
                                kAck, 11);
    case 9: {
        if (s == 0 || s == 1) {
            return 0;
        }
        int r = sendAll(sp::identity(identity_[0], identity_[1]));
        if (r == 0) {
            r = sendAll(sp::playerName(sink_->playerName()));
        }
        if (r == 0) {
            // Counted from the last identify that went out: a peer that drops
            // every connection before it gets three reconnects, not endless ones.
            reconnectCount_.store(0);
        } else if (reconnectCount_.load() <= 2) {
            reconnect();
            return 0;
        }
        return r;
    }
    case 10:
        return query(sp::ownRankQuery(), kOwnRank, 16);
    case 11:
        return query(sp::replayListQuery(a[0], a[1], a[2], a[3]), kReplayList, 15);
    case 13:
        return query(sp::updateQuery(), kUpdate, 17);
    case 14: {
        const uint32_t words[] = {0, 0, sp::kFlagBlock};
        return query(sp::encodeSimple(sp::kQuery, words), kQuery16, 19);
    }
    case 15: {
        const auto block = sink_->flagBlock();
        return block ? sendData(sp::kFlagBlock, *block, 21) : 0;
    }
    default:
        return 0;
    }
}

// ---- Receiving ---------------------------------------------------------------------------

int WindowsSocketHelper::receiveExact(std::span<uint8_t> out) {
    int emptyPolls = 0;
    return receiveExact(out, emptyPolls, false);
}

// Returns 0 when out is full, 1 to let requests go first, -1 on error, close or abort, -2 after
// too many empty polls and -3 on quit. The caller owns emptyPolls so that the count can outlast
// one call.
int WindowsSocketHelper::receiveExact(std::span<uint8_t> out, int& emptyPolls, bool yieldToRequests) {
    const ScoreClientTiming& t = options_.timing;
    size_t got = 0;
    while (abort_.load() == 0) {
        if (quit_.load()) {
            return -3;
        }
        // Yields only before the first byte: leaving with part of a header read would lose those
        // bytes and put the stream out of step.
        if (yieldToRequests && got == 0 && !requests_.empty()) {
            return 1;  // requests first; the wait goes on with the count kept
        }
        // Arriving data resets the count, so the limit is on silence, not on total time. With a
        // limit of 3, three reads in a row may find nothing and the fourth pass returns -2.
        if (++emptyPolls > t.emptyPolls) {
            return -2;
        }
        const net::IoResult result = socket_.read(out.subspan(got));
        if (result.status == net::IoStatus::Ok) {
            got += result.bytes;
            if (got == out.size()) {
                return 0;
            }
            emptyPolls = 0;
        } else if (result.status != net::IoStatus::WouldBlock) {
            return -1;  // an error, or the peer closed (end of stream)
        } else {
            socket_.waitReadable(t.pollMs);
        }
    }
    return -1;
}

int WindowsSocketHelper::receiveReply() {
    if (!socket_.valid()) {
        state_.store(10);
        return -1;
    }
    // headerPolls_ is kept when requests interrupt the wait; counting from zero each time would
    // let a steady flow of requests put off the timeout without end.
    int r = receiveExact(recvHeader_, headerPolls_, true);
    if (r == 1) {
        return 0;
    }
    headerPolls_ = 0;
    if (r < 0) {
        // A quit keeps the connected state, so that close() can still send its bye; state 10 would
        // suppress it.
        if (r != -3) {
            state_.store(10);
        }
        return r;
    }
    const sp::Header header = sp::decodeHeader(recvHeader_);
    switch (header.type()) {
    case sp::kData: {
        // Only the header is passed, so a data message with a payload within its cap reports
        // NeedMore. The call serves to check the length before payload_ is resized to it.
        const sp::Frame frame = sp::parseFrame(recvHeader_, sp::Reader::Client);
        if (frame.status == sp::FrameStatus::Error) {
            // A length past the subtype's cap: nothing is allocated, and the
            // stream cannot be followed any further.
            replaceSocket(net::Connection());
            state_.store(10);
            return -1;
        }
        payload_.resize(header.length());
        if (!payload_.empty()) {
            r = receiveExact(payload_);
            if (r < 0) {
                if (r != -3) {
                    state_.store(10);
                }
                return r;
            }
        }
        handleData(header, payload_, crc32(payload_) == header.crc());
        break;
    }
    case sp::kCommitAck:
        if (header.words[3] == sp::kCommitScores) {
            sink_->clearOnlineRanking();
        } else if (header.words[3] == sp::kCommitReplayLists) {
            sink_->finishReplayList();
        }
        answer(kAck);
        break;
    case sp::kReplayAck:
        answer(kReplayAck);
        break;
    default:
        break;  // consumed as a bare header
    }
    return 0;
}

void WindowsSocketHelper::handleRecords(Awaited kind, std::span<const uint8_t> payload) {
    if (sink_->keepsLists()) {
        std::vector<ScoreRecord>& buffer = kind == kRanking ? rankingBuffer_ : replayListBuffer_;
        // A payload of 1000 bytes gives 3 records and 28 ignored bytes. Entries past count may
        // still hold an earlier reply, so the sink must go by count.
        const int count = static_cast<int>(sp::decodeRecords(payload, buffer));
        if (kind == kRanking) {
            sink_->storeRankingList(buffer.data(), count);
        } else {
            sink_->storeReplayList(buffer.data(), count);
        }
    }
    answer(kind);
}

void WindowsSocketHelper::handleData(const sp::Header& header, std::span<const uint8_t> payload,
                                     bool crcOk) {
    Awaited kind = kKinds;
    switch (header.subtype()) {
    case sp::kRankingList:
        kind = kRanking;
        break;
    case sp::kReplay:
        kind = kReplay;
        break;
    case sp::kOwnRanks:
        kind = kOwnRank;
        break;
    case sp::kReplayList:
        kind = kReplayList;
        break;
    case sp::kUpdateInfo:
        kind = kUpdate;
        break;
    case sp::kFlagBlock:
        kind = kQuery16;
        break;
    default:
        return;  // read, verified and ignored
    }
    damagedReply_.store(!crcOk);
    // A damaged or empty reply still settles its query, so the run does not wait on for data that
    // has already come; the sink gets nothing.
    if (!crcOk || payload.empty() || kind == kQuery16) {
        answer(kind);  // answered with nothing
        return;
    }
    switch (kind) {
    case kRanking:
    case kReplayList:
        handleRecords(kind, payload);
        break;
    case kReplay:
        // Written only in answer to a replay query.
        if (awaited_[kReplay] > 0) {
            sink_->writeReceivedReplay(payload);
            answer(kReplay);
        }
        break;
    case kOwnRank:
        if (const auto ranks = sp::decodeOwnRanks(payload)) {
            if (sink_->keepsLists()) {
                sink_->setOwnRanks(*ranks);
            }
            answer(kOwnRank);
        }
        break;
    case kUpdate:
        // Kept only in answer to the update query.
        if (const auto info = sp::decodeUpdateInfo(payload); info && awaited_[kUpdate] > 0) {
            {
                std::lock_guard lock(updateMutex_);
                updateInfo_ = *info;
            }
            // The flags follow the data: a caller that sees updateAnswered_ set finds updateInfo_
            // and updateAvailable_ already written.
            updateAvailable_.store(info->offersUpdate() ? 1 : 0);
            updateAnswered_.store(true);
            answer(kUpdate);
        }
        break;
    default:
        break;
    }
}

// ---- WindowsSocket -------------------------------------------------------------------------

WindowsSocket::WindowsSocket(ScoreClientOptions options, std::shared_ptr<ScoreClientSink> sink)
    : helper_(std::make_shared<WindowsSocketHelper>(std::move(options), std::move(sink))) {}

// Destroying a std::thread that is still joinable ends the process; stop() leaves it joined or
// detached.
WindowsSocket::~WindowsSocket() { stop(); }

void WindowsSocket::init() {
    if (thread_.joinable()) {
        return;
    }
    // The thread holds its own reference: it may outlive this object.
    thread_ = std::thread([helper = helper_] { helper->threadProc(); });
}

// Only queues: an idle thread starts on the request after wake(), while a run in progress can pick
// it up by itself.
void WindowsSocket::queueRequest(int32_t code, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                                 int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
    helper_->requests_.push(NetworkRequest{code, {a0, a1, a2, a3, a4, a5, a6, a7}});
}

void WindowsSocket::queueRequestFront(int32_t code) {
    helper_->requests_.pushFront(NetworkRequest{code, {}});
}

void WindowsSocket::wake() {
    if (!helper_->requests_.empty()) {
        helper_->workEvent_.set();
    }
}

bool WindowsSocket::settled() const {
    const WindowsSocketHelper& h = *helper_;
    // In state 5 a run ends without sending anything, so requests still queued there must not
    // count as work.
    if (h.quit_.load() || h.state_.load() == 5) {
        return true;
    }
    // running_ goes false before doneEvent_ is set; requests wait until a run
    // took them, so a run still to start counts as work.
    return !h.running_.load() && h.requests_.empty();
}

bool WindowsSocket::waitUntilSettled(uint32_t guardMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(guardMs);
    while (!settled()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // Rounded up: a remainder of 0.4 ms cut to 0 would make the loop spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // Auto-reset: a set left over from an earlier run only costs one
        // more look at settled().
        helper_->doneEvent_.wait(static_cast<uint32_t>(left.count()));
    }
    return true;
}

sp::UpdateInfo WindowsSocket::updateInfo() const {
    std::lock_guard lock(helper_->updateMutex_);
    return helper_->updateInfo_;
}

bool WindowsSocket::stop() {
    if (!thread_.joinable()) {
        return true;
    }
    WindowsSocketHelper& h = *helper_;
    const auto wait = static_cast<uint32_t>(h.options_.timing.stopWaitMs);
    // quit_ is set before the events, so that a thread woken by either finds it true. The two
    // timed waits below each last up to stopWaitMs, so 2000 ms can mean about 4 seconds in all.
    h.quit_.store(true);
    h.quitEvent_.set();
    h.workEvent_.set();
    if (!h.endedEvent_.wait(wait)) {
        // The thread is stuck in a send, a connection attempt or a lookup:
        // every wait on the socket ends now.
        h.abort_.store(1);
        {
            // The lock keeps replaceSocket() from swapping socket_ between the reading of its
            // descriptor and the shutdown.
            std::lock_guard lock(h.socketMutex_);
            platform::net::Connection::shutdownBoth(h.socket_.fd());
        }
        if (!h.endedEvent_.wait(wait)) {
            thread_.detach();  // it holds its own reference and ends by itself
            return false;
        }
    }
    thread_.join();
    return true;
}
