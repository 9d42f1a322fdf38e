// The server's own promises, with a handler whose work takes as long as a test wants.
#include "web/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "web/connection_registry.h"

namespace cellspot::web {
namespace {

// Answers /fast at once; /slow on a worker lane, once the test lets it go.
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
        return nullptr;
    }
    [[nodiscard]] std::size_t laneOf(const HttpRequest& /*request*/) const override { return 0; }
    [[nodiscard]] HttpResponse answer(const HttpRequest& /*request*/) override {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return {200, "text/plain", "slow", {}};
    }

    void waitUntilHeld(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, count] { return held_ >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

TEST(HttpServerTest, AFullLaneTurnsRequestsAwayAndAnswersInMemoryGoOn) {
    HeldHandler handler;
    ServerLimits limits;
    limits.laneThreads = 2;
    limits.laneCapacity = 3;  // two running, one waiting
    HttpServer server(handler, limits);
    ASSERT_FALSE(server.bind("127.0.0.1", 0));
    server.start();
    std::vector<std::thread> slow;
    std::vector<int> statuses(3, 0);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        slow.emplace_back([&server, &statuses, i] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(10, 0);
            const auto answer = client.Get("/slow");
            statuses[i] = answer ? answer->status : -1;
        });
    }
    handler.waitUntilHeld(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the third one waits

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(1, 0);
    const auto refused = client.Get("/slow");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    const auto fast = client.Get("/fast");
    ASSERT_TRUE(fast) << "an answer in memory waits for no lane";
    EXPECT_EQ(fast->body, "fast");

    handler.release();
    for (std::thread& thread : slow) {
        thread.join();
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200})) << "the waiting one is answered too";
    server.stop();
}

TEST(ConnectionRegistryTest, ShedsTheLongestWaitingAndNeverABusyOne) {
    ConnectionRegistry registry(3, 2);
    std::vector<int> shed;
    const auto shedder = [&shed](int which) { return [&shed, which] { shed.push_back(which); }; };
    const auto first = registry.admit(shedder(1));
    const auto second = registry.admit(shedder(2));
    const auto third = registry.admit(shedder(3));
    ASSERT_TRUE(first && second && third);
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
    registry.release(*third);
    registry.release(*second);
    EXPECT_FALSE(registry.admit(shedder(7))) << "every open one is busy: nothing to shed";
    registry.release(*first);
    EXPECT_TRUE(registry.admit(shedder(8)));
    EXPECT_EQ(shed, (std::vector<int>{3, 2}));
    EXPECT_EQ(registry.open(), 3U);
}

}  // namespace
}  // namespace cellspot::web
