// The service against clients that try to exhaust it: trickling headers, many ranges,
// endless bodies, huge headers, other host names.
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::RawClient;
using testing_support::ServiceFixture;
using testing_support::statusOf;

// A line of this process's status (the service runs in it) in MiB: VmHWM is the peak
// resident memory, VmRSS the present one.
long statusMiB(std::string_view field) {
    // The kernel writes a line such as "VmRSS:   51200 kB". What follows the field goes to stol,
    // which skips the blanks and stops before the unit, and 51200 / 1024 gives 50. The field must
    // include its colon.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return std::stol(line.substr(field.size())) / 1024;
        }
    }
    // No line began with the field, or the file could not be opened.
    return -1;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The two
// conditions are nested because a preprocessor without __has_feature could not parse its use in
// the same #if.
#define CELLSPOT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CELLSPOT_UNDER_ASAN)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// What an attack may add to the service's memory at its peak (5 to 40 MiB here; under
// AddressSanitizer, whose allocations are larger and whose freed memory waits in
// quarantine, up to about 100): against the working state, measured in the same run, so
// that it holds whatever else this process and machine carry.
constexpr long kAttackMiB = kUnderSanitizer ? 200 : 80;

void expectBoundedMemory(long addedPeakMiB) {
    EXPECT_LT(addedPeakMiB, kAttackMiB);
}

// A new client gets its page within a second, every time.
void expectNewClientsServed(int port, int times) {
    // A failed ASSERT leaves this helper at the first client not served, but the calling test goes
    // on.
    for (int i = 0; i < times; ++i) {
        httplib::Client client("127.0.0.1", port);
        // Connecting and reading have a limit of one second each; the second argument is
        // microseconds.
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(1, 0);
        const auto page = client.Get("/help");
        ASSERT_TRUE(page) << "a new client got nothing within a second (try " << i << ")";
        EXPECT_EQ(page->status, 200);
    }
}

// The service and its test clients share one process, so the memory measured here includes what
// the clients hold as well.
class HostileClientTest : public ServiceFixture {
  protected:
    // The service in its working state (a page served, so the place boundaries are read),
    // then the peak reset to it: the tests measure what the attacks add.
    static void SetUpTestSuite() {
        ServiceFixture::SetUpTestSuite();
        ASSERT_TRUE(ServiceFixture::get(mapPath(fromUtf8(cellRequest("0", "4321", "777")).text)));
        // Writing 5 to clear_refs makes Linux lower the peak, VmHWM, to the present resident size.
        // The temporary stream closes at the end of this statement, so the reset is done before
        // the next line reads memory.
        std::ofstream("/proc/self/clear_refs") << "5";
        baselineMiB_ = statusMiB("VmRSS:");
    }

    // Each test's peak counts from where it starts: the peak is reset to the working state
    // then, and both are read in the test.
    void SetUp() override {
        std::ofstream("/proc/self/clear_refs") << "5";
        baselineMiB_ = statusMiB("VmRSS:");
    }

    // The peak since the last reset less the working state: a peak of 130 MiB over a baseline of
    // 90 gives 40. Both are cut to whole MiB first, so the difference can be off by almost one.
    static long addedPeakMiB() { return statusMiB("VmHWM:") - baselineMiB_; }

    static inline long baselineMiB_ = 0;

    static std::string hostHeader() {
        return "Host: 127.0.0.1:" + std::to_string(service_->port()) + "\r\n";
    }
    // Hides the fixture's get, which is why tests here call that one as ServiceFixture::get. Extra
    // headers must each end in CRLF. Connection: close makes the service end the connection after
    // its answer.
    static std::string get(const std::string& path, const std::string& headers = "") {
        return "GET " + path + " HTTP/1.1\r\n" + hostHeader() + "Connection: close\r\n" + headers +
               "\r\n";
    }
};

TEST_F(HostileClientTest, TricklingClientsDoNotShutOthersOut) {
    std::vector<std::unique_ptr<RawClient>> tricklers;
    // Each of these connections holds an unfinished request from here on: G now, then E and T in
    // the loop below, with a pause before each.
    for (int i = 0; i < 300; ++i) {
        tricklers.push_back(std::make_unique<RawClient>(service_->port()));
        ASSERT_TRUE(tricklers.back()->connected());
        tricklers.back()->send("G");
    }
    for (const char* next : {"E", "T"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto& trickler : tricklers) {
            trickler->send(next);
        }
        // Asked while all the unfinished requests are still open, once after each further letter.
        httplib::Client client("127.0.0.1", service_->port());
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(1, 0);
        const auto page = client.Get("/help");
        ASSERT_TRUE(page) << "a new client got nothing within a second";
        EXPECT_EQ(page->status, 200);
    }
    // A trickler is cut off at its request's deadline, whatever it sends meanwhile.
    RawClient late(service_->port());
    late.send("GET / HTTP/1.1\r\n");
    bool closed = false;
    // Each round sends one more header line and waits up to a second for the close. The deadline
    // must therefore strike within about eight seconds, and the steady sending must not put it
    // off.
    for (int second = 0; second < 8 && !closed; ++second) {
        late.send("X-Slow: 1\r\n");
        closed = late.closedWithin(std::chrono::milliseconds(1'000));
    }
    EXPECT_TRUE(closed) << "a request still unfinished after its deadline is cut off";
    expectBoundedMemory(addedPeakMiB());
}

TEST_F(HostileClientTest, ACrowdOfIdleAndTricklingClientsCannotShutOthersOut) {
    // From the window's own address and from others, half of them trickling a request.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 4'000; ++i) {
        // The last argument runs from 1 to 6. Even values of i give 1, 3 and 5, so the clients
        // that begin a request and the idle ones never share a value.
        crowd.push_back(std::make_unique<RawClient>(service_->port(), 1 + i % 6));
        ASSERT_TRUE(crowd.back()->connected()) << i;
        if (i % 2 == 0) {
            crowd.back()->send("GET /help HTTP/1.1\r\nX-Slow: ");
        }
    }
    // The crowd is still in scope, so its connections stay open on the client side while the new
    // clients ask.
    expectNewClientsServed(service_->port(), 20);
    expectBoundedMemory(addedPeakMiB());
}

TEST_F(HostileClientTest, AFullServiceShedsTheConnectionsThatWaitedLongest) {
    // A service of its own with a low limit, so that it fills up with few connections and the
    // shared one keeps its settings.
    ServiceConfig config{testing_support::kKey, dir_->file("cells.sqlite"), parseTileSource("")};
    config.limits.maxConnections = 50;
    MapService small(std::move(config));
    ASSERT_FALSE(small.bind({"127.0.0.1", 0}));
    small.start();
    std::vector<std::unique_ptr<RawClient>> crowd;
    // Two hundred connections against a limit of 50: at least 150 must be dropped before the new
    // clients even come.
    for (int i = 0; i < 200; ++i) {
        crowd.push_back(std::make_unique<RawClient>(small.port()));
        ASSERT_TRUE(crowd.back()->connected());
    }
    // These ten need room as well, and they come before the check of the oldest connection, which
    // must be closed by then.
    expectNewClientsServed(small.port(), 10);
    EXPECT_TRUE(crowd.front()->closedWithin(std::chrono::milliseconds(1'000)))
        << "the connection that waited longest made room";
    // The newest stays while older ones wait: it is still answered.
    ASSERT_TRUE(crowd.back()->send("GET /help HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(small.port()) + "\r\nConnection: close\r\n\r\n"));
    // Ten clients have come since this connection was opened, which is still well inside the limit
    // of 50, so dropping by age must have spared it.
    EXPECT_TRUE(crowd.back()->receive().starts_with("HTTP/1.1 200 "))
        << "the newest connection was closed";
}

TEST_F(HostileClientTest, ClientsThatPipelineAndNeverReadHoldLittleMemory) {
    // Fetched once before memory is measured, so that anything the first request for the asset
    // loads counts as working state and not as the clients' doing.
    ASSERT_EQ(ServiceFixture::get("/basemap/provinces.json")->status, 200);
    std::string pipelined;
    // None of the fifty requests asks for the connection to close, so all of them may be answered
    // on the same one.
    for (int i = 0; i < 50; ++i) {
        pipelined += "GET /basemap/provinces.json HTTP/1.1\r\n" + hostHeader() + "\r\n";
    }
    const long working = statusMiB("VmRSS:");
    {
        // The block ends the readers' lives: their connections close at its brace, and the check
        // below of memory coming back depends on that.
        std::vector<std::unique_ptr<RawClient>> readers;
        for (int i = 0; i < 1'000; ++i) {
            readers.push_back(std::make_unique<RawClient>(service_->port(), 2 + i % 4));
            readers.back()->send(pipelined);
        }
        // Once each has its answers coming, the service holds what they do not read.
        for (std::size_t i = 0; i < readers.size(); ++i) {
            ASSERT_TRUE(readers[i]->answeredWithin(std::chrono::seconds(30))) << i;
        }
        // Compares the present memory, not the peak, since what matters is how much is held while
        // the answers lie unread.
        EXPECT_LT(statusMiB("VmRSS:") - working, kAttackMiB) << "while they wait";
        expectNewClientsServed(service_->port(), 3);
    }
    if (!kUnderSanitizer) {  // its quarantine keeps freed memory on purpose
        // Memory comes back as their connections end; the deadline only guards the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Freed memory returns gradually, so this polls until less than 30 MiB remains above the
        // working state. The check after the loop decides, whether it ended by success or by the
        // deadline.
        while (statusMiB("VmRSS:") - working >= 30 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_LT(statusMiB("VmRSS:") - working, 30) << "once they have gone";
    }
}

TEST_F(HostileClientTest, ManyRangesGetTheAssetOnceWhole) {
    const auto whole = ServiceFixture::get("/assets/leaflet/leaflet.js");
    ASSERT_TRUE(whole);
    // Gives one range more than count, all covering the whole asset: ranges(2) is
    // "bytes=0-,0-,0-".
    const auto ranges = [](int count) {
        std::string header = "Range: bytes=0-";
        for (int i = 0; i < count; ++i) {
            header += ",0-";
        }
        return header + "\r\n";
    };
    RawClient many(service_->port());
    // Each added range takes 3 bytes, so this header line is 15 + 2,700 * 3 + 2 = 8,117 bytes and
    // must still be accepted; the one with 10,000 is 30,017 bytes and must not.
    many.send(get("/assets/leaflet/leaflet.js", ranges(2'700)));
    const std::string response = many.receive();
    EXPECT_EQ(statusOf(response), 200);
    // The spare 1,000 bytes are for the response's headers, as the raw response holds them along
    // with the body.
    EXPECT_LT(response.size(), whole->body.size() + 1'000) << "the asset once, not once a range";
    EXPECT_EQ(response.find("multipart/byteranges"), std::string::npos);

    RawClient tooMany(service_->port());
    tooMany.send(get("/assets/leaflet/leaflet.js", ranges(10'000)));
    EXPECT_EQ(statusOf(tooMany.receive()), 431) << "a header over its limit is refused";
    expectBoundedMemory(addedPeakMiB());
}

TEST_F(HostileClientTest, BodiesAreRefusedBeforeTheyAreRead) {
    struct Case {
        const char* why;
        std::string head;
        int status;
    };
    const std::string host = hostHeader();
    // The bodies are announced but not sent in full, so an answer proves that the service did not
    // wait for them. The chunk size 100000 is hexadecimal, 1,048,576 bytes, of which 70,000 at
    // most follow. An empty body on a page's address is no body to refuse, so that post gets 405
    // for its method.
    const std::vector<Case> cases = {
        {"a body on a page", "GET /help HTTP/1.1\r\n" + host + "Content-Length: 500000000\r\n\r\n",
         413},
        {"a chunked body on a page",
         "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n100000\r\n", 413},
        {"an oversized geolocation request",
         "POST /v1/geolocate HTTP/1.1\r\n" + host + "Content-Length: 500000000\r\n\r\n{", 413},
        {"an endless chunked geolocation request",
         "POST /v1/geolocate HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" +
             std::string(70'000, ' '),
         413},
        {"a post to a page", "POST /help HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405},
        {"another method", "DELETE / HTTP/1.1\r\n" + host + "\r\n", 405},
        {"a malformed request", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        RawClient client(service_->port());
        client.send(c.head);
        EXPECT_EQ(statusOf(client.receive()), c.status) << c.why;
    }
    expectBoundedMemory(addedPeakMiB());
}

TEST_F(HostileClientTest, RequestsHttpForbidsAreRefused) {
    const std::string host = hostHeader();
    const std::string post = "POST /v1/geolocate HTTP/1.1\r\n" + host;
    // Ends the header section, then gives an empty chunked body and a complete second request. A
    // service that took the body as chunked and kept the connection would answer that GET too.
    const std::string smuggled = "\r\n\r\n0\r\n\r\nGET /help HTTP/1.1\r\n" + host + "\r\n";
    struct Case {
        const char* why;
        std::string request;
        int status;
    };
    // A coding the service does not handle gives 501, and chunked anywhere but last gives 400. Two
    // Transfer-Encoding fields count as one list, so splitting them changes nothing.
    const std::vector<Case> cases = {
        {"HTTP/1.1 without Host", "GET /help HTTP/1.1\r\n\r\n", 400},
        {"an empty Host", "GET /help HTTP/1.1\r\nHost: \r\n\r\n", 400},
        {"two Hosts", "GET /help HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"an unknown coding", post + "Transfer-Encoding: xchunked" + smuggled, 501},
        {"chunked, then another", post + "Transfer-Encoding: chunked, identity" + smuggled, 400},
        {"another, then chunked", post + "Transfer-Encoding: gzip, chunked" + smuggled, 501},
        {"chunked in two fields, not last",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity" + smuggled, 400},
        {"HTTP/1.0 may leave Host out", "GET /help HTTP/1.0\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        RawClient client(service_->port());
        client.send(c.request);
        const std::string response = client.receive(std::chrono::milliseconds(500));
        EXPECT_EQ(statusOf(response), c.status) << c.why;
        // The leading newline skips the first status line, which starts the response, so a match
        // can only be a second answer.
        EXPECT_EQ(response.find("\nHTTP/1.1 "), std::string::npos)
            << c.why << ": nothing after the first answer is read as a request";
    }
}

TEST_F(HostileClientTest, AnEarlyRefusalReachesAClientThatIsStillSending) {
    const std::string head =
        "POST /v1/geolocate HTTP/1.1\r\n" + hostHeader() + "Content-Length: 500000000\r\n\r\n";
    // Far less than the announced 500,000,000 bytes, yet enough to be still arriving when the
    // refusal is written. Closing a TCP socket with unread data sends a reset, which can discard
    // an answer the client has not read.
    const std::string body(512UL * 1024, 'x');
    // Whether a reset overtakes the answer depends on timing, so one success would prove little.
    for (int i = 0; i < 30; ++i) {
        RawClient client(service_->port());
        client.send(head + body);
        EXPECT_EQ(statusOf(client.receive(std::chrono::milliseconds(3'000))), 413)
            << "try " << i << ": the answer was lost to a reset";
    }
}

TEST_F(HostileClientTest, AnswersOnlyToItsOwnHostNames) {
    const std::string port = std::to_string(service_->port());
    struct Case {
        std::string host;
        int status;
    };
    // Names match without regard to case, but the port must be the service's own: a wrong one is
    // refused, and so is leaving it out.
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},       {"LOCALHOST:" + port, 200},
        {"[::1]:" + port, 200},     {"rebound.example:" + port, 421}, {"127.0.0.1:1", 421},
        {"127.0.0.1", 421},
    };
    for (const Case& c : cases) {
        RawClient client(service_->port());
        client.send("GET /api/cell?mnc=0&lac=4321&cellid=777 HTTP/1.1\r\nHost: " + c.host +
                    "\r\nConnection: close\r\n\r\n");
        const std::string response = client.receive();
        EXPECT_EQ(statusOf(response), c.status) << c.host;
        if (c.status == 421) {
            // The refusal keeps the API's format, so a script can parse it.
            EXPECT_NE(response.find("application/json"), std::string::npos);
            EXPECT_EQ(response.find(dir_->file("")), std::string::npos) << "no file paths";
        }
    }
}

TEST_F(HostileClientTest, HeadAndKeepAliveFollowHttp) {
    RawClient client(service_->port());
    // Both requests go out in one send, and only the second asks to close, so the first answer
    // must leave the connection open.
    client.send("GET /help HTTP/1.1\r\n" + hostHeader() + "\r\nHEAD /help HTTP/1.1\r\n" +
                hostHeader() + "Connection: close\r\n\r\n");
    const std::string both = client.receive(std::chrono::milliseconds(500));
    // Searching from 1 passes over the status line at 0 and finds the start of the HEAD answer.
    const std::size_t second = both.find("HTTP/1.1", 1);
    ASSERT_NE(second, std::string::npos) << "two answers on one connection";
    const std::string head = both.substr(second);
    EXPECT_EQ(statusOf(head), 200);
    const std::size_t length = both.find("Content-Length: ");
    const std::size_t headLength = head.find("Content-Length: ");
    ASSERT_NE(headLength, std::string::npos);
    // The header's name, colon and blank take 16 of the 24 characters, which leaves 8 for the
    // digits and what follows them. The first match in both belongs to the GET answer.
    EXPECT_EQ(both.substr(length, 24), head.substr(headLength, 24)) << "the same length";
    // The second answer is the last thing received, so ending in the blank line after its headers
    // means that no body followed.
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "and no body";
}

TEST_F(HostileClientTest, APortIsNeverShared) {
    MapService second(
        ServiceConfig{testing_support::kKey, dir_->file("cells.sqlite"), parseTileSource("")});
    // If both sockets set SO_REUSEPORT, Linux would let them share the port and split connections
    // between them. The second bind must fail instead, and say why.
    const auto error = second.bind({"127.0.0.1", service_->port()});
    ASSERT_TRUE(error.has_value()) << "a second service on a busy port";
    EXPECT_NE(error->find("in use"), std::string::npos) << *error;
}

}  // namespace
}  // namespace cellspot::service
