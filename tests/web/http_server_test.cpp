// The server's own promises, with a handler whose work takes as long as a test wants.
#include "web/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "../service/raw_client.h"
#include "web/connection_registry.h"
#include "web/thread_slice.h"
#include "web/worker_lane.h"

namespace cellspot::web {
namespace {

// Answers /fast at once; /slow on a worker lane, once the test lets it go. A /slow
// request takes its lane place in the same step as it is counted as handed over.
class HeldHandler final : public RequestHandler {
  public:
    [[nodiscard]] bool acceptsBody(std::string_view /*method*/,
                                   std::string_view /*path*/) const override {
        return false;
    }
    [[nodiscard]] SharedResponse answerAtOnce(const HttpRequest& request) override {
        if (request.path == "/fast") {
            return std::make_shared<const HttpResponse>(
                HttpResponse{200, "text/plain", "fast", {}});
        }
        // A path other than /fast ends here with null, which means no answer yet: the request goes
        // on to its lane and answer() runs there. The count rises before the return, so a thread
        // woken by it may run before the lane place is taken.
        const std::lock_guard lock(mutex_);
        ++handedOver_;
        changed_.notify_all();
        return nullptr;
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        // The wait gives up the mutex, so several lane threads can be held here together and be
        // counted. released_ is never set back, so a request that gets its thread only after
        // release() passes straight through.
        changed_.wait(lock, [this] { return released_; });
        return {200, "text/plain", "slow", {}};
    }

    // held_ counts arrivals and never goes down. The wait has no time limit, so the count must be
    // one the lane can reach: with two lane threads, waiting for 3 before release() would not end.
    void waitUntilHeld(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, count] { return held_ >= count; });
    }
    void waitUntilHandedOver(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, count] { return handedOver_ >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    // One variable serves three conditions: held, handed over and released. Each change therefore
    // wakes all the waiters; waking a single one could pick a thread whose own condition is still
    // false.
    std::condition_variable changed_;
    int held_ = 0;
    int handedOver_ = 0;
    bool released_ = false;
};

TEST(HttpServerTest, AFullLaneTurnsRequestsAwayAndAnswersInMemoryGoOn) {
    HeldHandler handler;
    ServerLimits limits;
    // One loop: the third request has taken its lane place before the fourth is read (on
    // two, the fourth could come first while the third's loop waits for a core).
    limits.threads = 1;
    limits.laneThreads = 2;
    limits.laneCapacity = 3;  // two running, one waiting
    HttpServer server(handler, limits);
    // A true result from bind() means failure. Port 0 lets the system pick a free port, so tests
    // running side by side do not collide, and port() tells the clients which one it was.
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    std::vector<std::thread> slow;
    std::vector<int> statuses(3, 0);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        slow.emplace_back([&server, &statuses, i] {
            httplib::Client client("127.0.0.1", server.port());
            // These requests stay unanswered until release(), so their timeout has to outlast all
            // the checks made in between.
            client.set_read_timeout(10, 0);
            const auto answer = client.Get("/slow");
            // A request that gets no response is kept as -1, which no HTTP status can equal. Each
            // thread writes its own element of a vector that no longer grows, and the elements are
            // read only after the joins, so no lock is needed.
            statuses[i] = answer ? answer->status : -1;
        });
    }
    // Both waits have to pass before the fourth request goes out: two held and three handed over
    // make 2 running + 1 waiting = 3, the lane's capacity. Sent earlier, the fourth could take a
    // place itself and be held instead of refused.
    handler.waitUntilHeld(2);
    handler.waitUntilHandedOver(3);  // the third one waits in the lane

    httplib::Client client("127.0.0.1", server.port());
    // The refusal must come while the lane is still full. Were the request queued instead, nothing
    // would answer it before release() further down, and this short timeout would make the next
    // assertion fail.
    client.set_read_timeout(1, 0);
    const auto refused = client.Get("/slow");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    const auto fast = client.Get("/fast");
    ASSERT_TRUE(fast) << "an answer in memory waits for no lane";
    EXPECT_EQ(fast->body, "fast");

    // The release comes before the joins, because the clients in those threads are waiting for
    // answers that the handler holds back; the other way round, join() would wait until they time
    // out.
    handler.release();
    for (std::thread& thread : slow) {
        thread.join();
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200})) << "the waiting one is answered too";
    server.stop();
}

// Takes a body on every address and answers with its length, at once.
class BodyHandler final : public RequestHandler {
  public:
    [[nodiscard]] bool acceptsBody(std::string_view /*method*/,
                                   std::string_view /*path*/) const override {
        return true;
    }
    [[nodiscard]] SharedResponse answerAtOnce(const HttpRequest& request) override {
        return std::make_shared<const HttpResponse>(
            HttpResponse{200, "text/plain", "got " + std::to_string(request.body.size()), {}});
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override { return {}; }
};

// A server with a BodyHandler on a free loopback port, for one test.
class BodyServer {
  public:
    explicit BodyServer(ServerLimits limits = {}) : server_(handler_, limits) {
        // ASSERT macros return from the function and cannot be used in a constructor, so the
        // result is kept and each test asserts bound() before it connects.
        bound_ = !server_.bind("127.0.0.1", 0);
        server_.start();
    }
    [[nodiscard]] bool bound() const { return bound_; }
    [[nodiscard]] int port() const { return server_.port(); }

  private:
    // The server is constructed with this handler, so the handler is declared first: members are
    // built in the order of declaration and destroyed in reverse, which makes the handler outlive
    // the server.
    BodyHandler handler_;
    HttpServer server_;
    bool bound_ = false;
};

using service::testing_support::RawClient;

int statusOf(const std::string& response) {
    // The prefix is 9 characters long and the status takes the next 3, hence the minimum of 12:
    // "HTTP/1.1 413 ..." gives 413. Empty, cut or foreign text gives 0, which equals no status a
    // test expects. Only the first status line counts, so an interim answer would show as 100.
    return response.starts_with("HTTP/1.1 ") && response.size() >= 12
               ? std::stoi(response.substr(9, 3))
               : 0;
}

// Ends with the blank line that closes the head, so whatever a test appends is read as the chunked
// body, from its first size line on.
constexpr std::string_view kChunkedPost =
    "POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpServerTest, AMalformedChunkedBodyIsAnswered400) {
    BodyServer server;
    ASSERT_TRUE(server.bound());
    struct Case {
        const char* why;
        std::string body;
        int status;
    };
    // Sixteen hex digits fill 64 bits, and leading zeros add nothing to a value. In the fourth row
    // the size 1 covers only the x, so yz stands where the line end belongs; the last row sends
    // the same data with the size 3 and is taken, which ties the refusals to the framing.
    const std::vector<Case> cases = {
        {"a size that overflows 64 bits", "FFFFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n", 400},
        {"a size of many zeros and more", std::string(40, '0') + "1FFFFFFFFFFFFFFFF\r\n", 400},
        {"a size that is no number", "zz\r\nx\r\n0\r\n\r\n", 400},
        {"a chunk longer than its size", "1\r\nxyz\r\n0\r\n\r\n", 400},
        {"a good body, for comparison", "3\r\nxyz\r\n0\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case needs a connection of its own, since the server ends the one on which it
        // answered 400.
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(std::string(kChunkedPost) + c.body);
        const std::string response = client.receive(std::chrono::milliseconds(1'000));
        EXPECT_EQ(statusOf(response), c.status) << response;
        // Once the framing is broken, nobody can tell where this body ends and the next request
        // begins, so the connection cannot be used again and the answer has to say so.
        if (c.status == 400) {
            EXPECT_NE(response.find("Connection: close"), std::string::npos);
        }
    }
}

TEST(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBodyAndNotWhenItIsRefused) {
    ServerLimits limits;
    // The limit lies between the two lengths declared below: 5 is within it and earns the interim
    // answer, while 1000 is over it and is refused from the head alone, as no body byte is ever
    // sent.
    limits.bodyBytes = 100;
    BodyServer server(limits);
    ASSERT_TRUE(server.bound());
    const std::string head =
        "POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: ";

    RawClient taken(server.port());
    taken.send(head + "5\r\n\r\n");
    EXPECT_EQ(taken.receive(std::chrono::milliseconds(500)), "HTTP/1.1 100 Continue\r\n\r\n")
        << "nothing else before the body";
    taken.send("hello");
    const std::string answer = taken.receive(std::chrono::milliseconds(500));
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_TRUE(answer.ends_with("got 5")) << answer;

    RawClient tooLarge(server.port());
    tooLarge.send(head + "1000\r\n\r\n");
    const std::string refused = tooLarge.receive(std::chrono::milliseconds(500));
    EXPECT_EQ(statusOf(refused), 413) << "refused at once, without 100 Continue: " << refused;
    EXPECT_EQ(refused.find("100 Continue"), std::string::npos);
}

TEST(HttpServerTest, AConnectionEndsAfterItsLastAllowedRequest) {
    ServerLimits limits;
    limits.requestsPerConnection = 3;
    BodyServer server(limits);
    ASSERT_TRUE(server.bound());
    RawClient client(server.port());
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.send(request));
        const std::string answer = client.receive(std::chrono::milliseconds(300));
        EXPECT_EQ(statusOf(answer), 200);
        // Counting from 1, the first and second answers promise keep-alive; the third uses up the
        // limit of 3 and announces the close, so a client knows not to send more.
        EXPECT_NE(answer.find(i < 3 ? "Connection: keep-alive" : "Connection: close"),
                  std::string::npos)
            << answer;
    }
    EXPECT_TRUE(client.closedWithin(std::chrono::milliseconds(2'000)))
        << "the connection is closed after the third answer";
}

// Answers at once with the event loop that read the request.
class LoopHandler final : public RequestHandler {
  public:
    [[nodiscard]] bool acceptsBody(std::string_view /*method*/,
                                   std::string_view /*path*/) const override {
        return false;
    }
    [[nodiscard]] SharedResponse answerAtOnce(const HttpRequest& request) override {
        return std::make_shared<const HttpResponse>(
            HttpResponse{200, "text/plain", std::to_string(request.loop), {}});
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override { return {}; }
};

TEST(HttpServerTest, ConnectionsAreSharedByTheLoopsAndNeverChangeLoop) {
    LoopHandler handler;
    ServerLimits limits;
    limits.threads = 2;
    ASSERT_EQ(eventLoops(limits), 2U);
    HttpServer server(handler, limits);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
        // Without keep-alive, a client would open a new connection for each request, and comparing
        // its rounds would say nothing about one connection staying on its loop.
        clients.back()->set_keep_alive(true);
    }
    std::vector<std::string> firstLoop(clients.size());
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            SCOPED_TRACE("client " + std::to_string(i) + ", request " + std::to_string(round));
            const auto answer = clients[i]->Get("/where");
            ASSERT_TRUE(answer);
            // Round 0 records each client's loop and then compares it with itself; rounds 1 and 2
            // are the ones that can catch a move.
            if (round == 0) {
                firstLoop[i] = answer->body;
            }
            EXPECT_EQ(answer->body, firstLoop[i]) << "a connection stays on its loop";
        }
    }
    // The set drops duplicates and order, so the test asks only that both loops were used, not
    // which client landed where.
    const std::set<std::string> loops(firstLoop.begin(), firstLoop.end());
    EXPECT_EQ(loops, (std::set<std::string>{"0", "1"})) << "both loops take connections";
    // hardware_concurrency() may return 0 when the number of cores is unknown, hence the floor of
    // one loop.
    EXPECT_EQ(eventLoops(ServerLimits{}), std::max(1U, std::thread::hardware_concurrency()))
        << "one loop a core unless told";
}

// The event loop that answers a new connection's first request (LoopHandler's answer).
std::string loopOfNewConnection(std::vector<std::unique_ptr<RawClient>>& clients, int port) {
    // The client goes into the caller's vector so that it outlives this call: its connection has
    // to stay open to go on counting for its loop.
    clients.push_back(std::make_unique<RawClient>(port));
    if (!clients.back()->send("GET /where HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
        return "not sent";
    }
    const std::string answer = clients.back()->receiveAnswer();
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST(HttpServerTest, NewConnectionsGoToTheLoopWhoseConnectionsEnded) {
    LoopHandler handler;
    ServerLimits limits;
    limits.threads = 2;
    // loopOfNewConnection() uses up the first request of each connection, so a single further one
    // reaches the limit and makes the server end it.
    limits.requestsPerConnection = 2;
    HttpServer server(handler, limits);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> loops;
    for (int i = 0; i < 4; ++i) {
        loops.push_back(loopOfNewConnection(clients, server.port()));
    }
    // The even split is what the rest builds on: ending both connections of one loop must leave 0
    // there against 2 on the other.
    ASSERT_EQ(std::count(loops.begin(), loops.end(), "0"), 2);
    ASSERT_EQ(std::count(loops.begin(), loops.end(), "1"), 2);
    // Both connections of one loop take their last request and end.
    const std::string ended = loops.front();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (loops[i] == ended) {
            SCOPED_TRACE("client " + std::to_string(i));
            ASSERT_TRUE(clients[i]->send("GET /where HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            // The close is awaited before any new connection is opened, because one that is still
            // open could count for its loop and change where the next one goes.
            EXPECT_TRUE(clients[i]->closedWithin(std::chrono::milliseconds(2'000)));
        }
    }
    // Two is as many as the counts can decide: the loops stand at 0 and 2, then at 1 and 2, and
    // after the second new connection at 2 and 2, where a third would meet a tie.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("new connection " + std::to_string(i));
        EXPECT_EQ(loopOfNewConnection(clients, server.port()), ended)
            << "the loop with fewer connections takes the new ones";
    }
}

TEST(HttpServerTest, ABurstOfConnectionsIsAnsweredWhole) {
    LoopHandler handler;
    ServerLimits limits;
    limits.threads = 2;
    HttpServer server(handler, limits);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    // More than the acceptor takes from the queue in one turn, all waiting at once.
    constexpr int kConnections = 400;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_TRUE(clients.back()->send("GET /where HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    std::array<int, 2> perLoop{};
    // Answers are read only after every request has been sent, and all the clients stay open
    // meanwhile, so no connection ends early and shifts the balance between the loops.
    for (int i = 0; i < kConnections; ++i) {
        SCOPED_TRACE(i);
        const std::string answer = clients[static_cast<std::size_t>(i)]->receiveAnswer();
        ASSERT_EQ(statusOf(answer), 200) << answer;
        // The body is the loop's number, a single digit with two loops, so the last character of
        // the answer is enough to tell them apart.
        ++perLoop.at(answer.back() == '1' ? 1 : 0);
    }
    // Checking one loop covers both: the two counts add up to 400, so 200 on the first leaves 200
    // on the second.
    EXPECT_EQ(perLoop[0], kConnections / 2) << "as many on each loop";
}

// Answers on a lane with the nice value of the lane's thread.
class NicenessHandler final : public RequestHandler {
  public:
    [[nodiscard]] bool acceptsBody(std::string_view /*method*/,
                                   std::string_view /*path*/) const override {
        return false;
    }
    [[nodiscard]] SharedResponse answerAtOnce(const HttpRequest& /*request*/) override {
        return nullptr;
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override {
        return {200, "text/plain", std::to_string(niceness()), {}};
    }

    // Linux keeps a nice value for each thread, so the thread's own id is passed; the process id
    // would give the value of the main thread. It is static so that the test can read its own
    // thread's value the same way.
    static int niceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }
};

// Whether this kernel holds a short slice for a thread that asks (Linux 6.12 and later),
// asked on a thread of its own.
bool kernelHoldsShortSlices() {
    bool held = false;
    // A slice belongs to the thread that asks for it, so asking here leaves the test's own thread
    // as it was, which EveryLoopAsksForTheShortestSlice relies on. The join comes before held is
    // read and keeps the captured reference valid.
    std::thread([&held] { held = askForShortSlice(); }).join();
    return held;
}

TEST(HttpServerTest, LanesRunBelowTheLoopsPriorityUnlessTheLoopsHoldShortSlices) {
    NicenessHandler handler;
    HttpServer server(handler);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    const int lowered = kernelHoldsShortSlices() ? 0 : WorkerLane::kLaneNiceness;
    httplib::Client client("127.0.0.1", server.port());
    for (int i = 0; i < 8; ++i) {  // more than a lane's threads
        SCOPED_TRACE(i);
        const auto answer = client.Get("/work");
        ASSERT_TRUE(answer);
        // The expectation starts from the test thread's own nice value, so it also holds when the
        // tests run at a lowered priority. Linux caps the value at 19, hence the min: a run
        // already at 19 expects 19.
        EXPECT_EQ(std::stoi(answer->body), std::min(NicenessHandler::niceness() + lowered, 19));
    }
}

// Answers at once with the slice of the loop's thread, in microseconds ("none": the kernel
// gives none).
class SliceHandler final : public RequestHandler {
  public:
    [[nodiscard]] bool acceptsBody(std::string_view /*method*/,
                                   std::string_view /*path*/) const override {
        return false;
    }
    [[nodiscard]] SharedResponse answerAtOnce(const HttpRequest& /*request*/) override {
        const auto slice = sliceOfThisThread();
        return std::make_shared<const HttpResponse>(
            HttpResponse{200, "text/plain", slice ? std::to_string(slice->count()) : "none", {}});
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override { return {}; }
};

TEST(HttpServerTest, EveryLoopAsksForTheShortestSlice) {
    if (!kernelHoldsShortSlices()) {
        GTEST_SKIP() << "this kernel gives no thread a slice of its own";
    }
    SliceHandler handler;
    ServerLimits limits;
    limits.threads = 2;
    HttpServer server(handler, limits);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    const auto test = sliceOfThisThread();
    for (int i = 0; i < 2; ++i) {  // a connection on each loop
        SCOPED_TRACE(i);
        httplib::Client client("127.0.0.1", server.port());
        const auto answer = client.Get("/slice");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, std::to_string(kShortSlice.count()));
    }
    // The slice is optional and is dereferenced next, so its presence is asserted first.
    ASSERT_TRUE(test);
    EXPECT_NE(*test, kShortSlice) << "only the loops' threads ask";
}

TEST(ConnectionRegistryTest, ShedsTheLongestWaitingAndNeverABusyOne) {
    // Room for three connections, with a slack of two for shed ones that have yet to close. A shed
    // connection counts as open until release(), so the fourth admission makes 4 open and the
    // fifth 5 = 3 + 2, the most there can be.
    ConnectionRegistry registry(3, 2);
    std::vector<int> shed;
    // Makes the callback that the registry runs to shed a connection. It only notes the number, so
    // the test decides by its own release() calls when a shed connection is gone.
    const auto shedder = [&shed](int which) { return [&shed, which] { shed.push_back(which); }; };
    const auto first = registry.admit(shedder(1));
    const auto second = registry.admit(shedder(2));
    const auto third = registry.admit(shedder(3));
    ASSERT_TRUE(first && second && third);
    // After these two calls the waiting order is third, second, with the first left out as busy.
    // The fourth admission therefore sheds 3 and joins the end of the line, and the fifth sheds 2,
    // since the third is not picked twice.
    registry.busy(*first);      // its request is being answered
    registry.waiting(*second);  // waits again, after the third
    const auto fourth = registry.admit(shedder(4));
    ASSERT_TRUE(fourth);
    EXPECT_EQ(shed, (std::vector<int>{3})) << "the third waited longest";
    const auto fifth = registry.admit(shedder(5));
    ASSERT_TRUE(fifth);
    EXPECT_EQ(shed, (std::vector<int>{3, 2}));
    registry.busy(*fourth);
    registry.busy(*fifth);
    EXPECT_FALSE(registry.admit(shedder(6))) << "over the slack while the shed ones close";
    // Releasing the two shed ones brings the count from 5 down to 3, the first, fourth and fifth.
    // That is within the slack, but a newcomer would still need one to shed, and all three are
    // busy.
    registry.release(*third);
    registry.release(*second);
    EXPECT_FALSE(registry.admit(shedder(7))) << "every open one is busy: nothing to shed";
    // With two left open there is a free place, so the eighth is admitted without shedding and the
    // list stays as it was.
    registry.release(*first);
    EXPECT_TRUE(registry.admit(shedder(8)));
    EXPECT_EQ(shed, (std::vector<int>{3, 2}));
    EXPECT_EQ(registry.open(), 3U);
}

}  // namespace
}  // namespace cellspot::web
