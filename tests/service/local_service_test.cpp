// The window's choice of map service: its own on the usual port, the CellSpot service
// with the same key already there, or its own on a free port when anything else holds it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "service/health_check.h"
#include "service/local_service.h"
#include "service/proof_key.h"
#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::kKey;
using testing_support::kProofKey;
using testing_support::ServiceFixture;

// A program that accepts connections on a free loopback port and never answers.
class SilentListener {
  public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname then reads back which
    // one it was. Accept is never called: after listen the kernel completes connections by itself,
    // up to the backlog, so a client connects normally and then waits for an answer that does not
    // come.
    SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::listen(socket_, 16) == 0;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        port_ = ntohs(address.sin_port);
    }
    // The destructor closes the descriptor, so a copy would close the same number a second time,
    // perhaps after another socket had been given it. One object therefore owns it for life.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    SilentListener(SilentListener&&) = delete;
    SilentListener& operator=(SilentListener&&) = delete;
    ~SilentListener() { ::close(socket_); }
    [[nodiscard]] int port() const { return port_; }
    // The constructor reports a failed bind or listen through this flag rather than by throwing.
    // The tests assert it before using the port, as a refused connection would otherwise pass for
    // silence.
    [[nodiscard]] bool bound() const { return bound_; }

  private:
    int socket_;
    bool bound_ = false;
    int port_ = 0;
};

class LocalServiceTest : public ServiceFixture {
  protected:
    // With no argument this gives the fixture's proof key and the database file its service
    // answers from, so a service made from it counts as the same one in the tests below. A test
    // changes one part, the key here or databasePath afterwards, to see that part alone decide.
    ServiceConfig config(std::u16string proofKey = kProofKey) {
        ServiceConfig config{kKey, dir_->file("cells.sqlite"), parseTileSource("")};
        config.proofKey = std::move(proofKey);
        return config;
    }
};

TEST_F(LocalServiceTest, HealthProvesTheKeyAndNothingElseDoes) {
    // A challenge of five characters is refused with 400, while the one of sixteen below is
    // answered.
    const auto bad = get("/health?challenge=short");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    const auto good = get("/health?challenge=abcdefgh12345678");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    const auto answer = nlohmann::json::parse(good->body);
    EXPECT_EQ(answer["port"], service_->port()) << "the proof names the port it answers for";
    const std::string proof = answer["proof"];
    // Opened with the proof key, the proof holds a fixed prefix, the caller's challenge and the
    // port. For port 40123 it would read cellspot-health:abcdefgh12345678:40123, so a proof made
    // for another challenge or another port does not match.
    EXPECT_EQ(
        uc_authcode(fromUtf8(proof).text, kDecodeOperation, kProofKey),
        u"cellspot-health:abcdefgh12345678:" + fromUtf8(std::to_string(service_->port())).text);

    EXPECT_TRUE(isOurServiceOn(service_->port(), kProofKey));
    EXPECT_FALSE(isOurServiceOn(service_->port(), u"another key"));

    // A forger knows the built-in sealing key (and any program can seal with it), but not
    // this user's proof key.
    ServiceConfig forged = config(kKey);
    // This service runs the same code and answers /health too, but its proof is made with kKey in
    // place of kProofKey.
    MapService forger(std::move(forged));
    // bind gives back something false on success, hence ASSERT_FALSE. Port 0 asks for a free port,
    // so port() has to be read after binding.
    ASSERT_FALSE(forger.bind({"127.0.0.1", 0}));
    forger.start();
    EXPECT_FALSE(isOurServiceOn(forger.port(), kProofKey));
    MapService keyless(config(u""));
    ASSERT_FALSE(keyless.bind({"127.0.0.1", 0}));
    keyless.start();
    EXPECT_FALSE(isOurServiceOn(keyless.port(), kProofKey)) << "no key, no proof";
    // The connection succeeds here and no byte ever comes back, so the check has to give up
    // waiting by itself for this test to end.
    const SilentListener silent;
    ASSERT_TRUE(silent.bound());
    EXPECT_FALSE(isOurServiceOn(silent.port(), kProofKey)) << "silence is no proof";
}

// A program on a port of its own that passes /health on to the service on another port,
// and its answer back, word for word.
class HealthRelay {
  public:
    // The target is captured by value because the handler runs later, on the server's threads,
    // when the constructor's argument is gone. The port is stored before the thread starts, so
    // port() can be read without a lock. If binding fails it is not positive, which the test
    // asserts against.
    explicit HealthRelay(int target) {
        server_.Get("/health",
                    [target](const httplib::Request& request, httplib::Response& response) {
                        httplib::Client client("127.0.0.1", target);
                        const std::string challenge = request.get_param_value("challenge");
                        if (const auto answer = client.Get("/health?challenge=" + challenge)) {
                            response.status = answer->status;
                            response.set_content(answer->body, "application/json");
                        }
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound, it already listens: connections wait for the thread to take them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    HealthRelay(const HealthRelay&) = delete;
    HealthRelay& operator=(const HealthRelay&) = delete;
    HealthRelay(HealthRelay&&) = delete;
    HealthRelay& operator=(HealthRelay&&) = delete;
    // stop makes listen_after_bind return, and join then waits for the thread. The join cannot be
    // left out: destroying a thread that is still joinable ends the program, and the thread uses
    // server_ through this.
    ~HealthRelay() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] int port() const { return port_; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(LocalServiceTest, AProofRelayedFromAnotherPortFails) {
    // Two services of this user: the window asks one port, a relay there asks the other.
    MapService second(config());
    ASSERT_FALSE(second.bind({"127.0.0.1", 0}));
    second.start();
    ASSERT_TRUE(isOurServiceOn(second.port(), kProofKey));
    // Both directions are tried. If the relay sits on 40002 and its target on 40001, the proof
    // passed back names 40001, while the window asked 40002.
    for (const int target : {service_->port(), second.port()}) {
        SCOPED_TRACE(target);
        const HealthRelay relay(target);
        ASSERT_GT(relay.port(), 0);
        httplib::Client client("127.0.0.1", relay.port());
        // Asking through the relay by hand first shows that it works, so the refusal below comes
        // from the proof and not from a dead relay.
        const auto relayed = client.Get("/health?challenge=abcdefgh12345678");
        ASSERT_TRUE(relayed && relayed->status == 200) << "the relay passes the answer on";
        EXPECT_FALSE(isOurServiceOn(relay.port(), kProofKey));
    }
}

TEST_F(LocalServiceTest, UsesTheSameKeysServiceOrServesElsewhere) {
    // A null service means that nothing was started and the port belongs to the service already
    // running there. Otherwise the result owns a service of its own, whose port is the one to use.
    const LocalService shared = startLocalService(config(), service_->port());
    EXPECT_EQ(shared.service, nullptr) << shared.notice;
    EXPECT_EQ(shared.port, service_->port());

    // The program on the port is a real map service, yet under another proof key it is treated
    // like any stranger.
    const LocalService otherKey =
        startLocalService(config(u"another user's key"), service_->port());
    ASSERT_NE(otherKey.service, nullptr);
    EXPECT_NE(otherKey.port, service_->port());
    EXPECT_NE(otherKey.notice.find("held by another program"), std::string::npos);

    const SilentListener silent;
    ASSERT_TRUE(silent.bound());
    const LocalService elsewhere = startLocalService(config(), silent.port());
    ASSERT_NE(elsewhere.service, nullptr);
    EXPECT_EQ(elsewhere.port, elsewhere.service->port());
    // Fetching a page shows that the replacement service is really serving, not just bound to a
    // port.
    const auto page = get("/help", *elsewhere.service);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(LocalServiceTest, AServiceOfAnotherDatabaseIsNotUsed) {
    struct Case {
        const char* name;
        std::string database;
        bool shared;
    };
    const std::string same = dir_->file("cells.sqlite");
    const std::vector<Case> cases = {
        {"the same file", same, true},
        {"the same file by another spelling", dir_->file("./db/../cells.sqlite"), true},
        {"another file", dir_->file("other.sqlite"), false},
    };
    // The second spelling goes through db and back out, and the system resolves that path only if
    // db exists. The folder must be made before the loop opens anything.
    std::filesystem::create_directories(dir_->file("db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceConfig other = config();
        other.databasePath = c.database;
        // The key matches in every case, so the database's identity alone decides. The path is
        // compared by the file it leads to, not by its spelling.
        EXPECT_EQ(checkServiceOn(service_->port(), kProofKey, databaseIdentity(c.database)),
                  c.shared ? ServiceOnPort::SameDatabase : ServiceOnPort::AnotherDatabase);
        const LocalService local = startLocalService(other, service_->port());
        EXPECT_EQ(local.service == nullptr, c.shared) << local.notice;
        if (!c.shared) {
            EXPECT_NE(local.port, service_->port());
            EXPECT_NE(local.notice.find("answers from another database"), std::string::npos)
                << local.notice;
        }
    }
}

TEST(ProofKeyTest, MadeOnceForThisUserAloneAndRefusedWhenOthersMayReadIt) {
    const celldb::testing_support::TempDir dir;
    const std::string path = dir.file("config/cellspot/service-key");
    const auto first = loadProofKey(path);
    // The variant holds the key as a u16string or the reason for failure as a string. The text
    // after the assertion is evaluated only on failure, when the string is the one held, so
    // std::get does not throw there.
    ASSERT_TRUE(std::holds_alternative<std::u16string>(first)) << std::get<std::string>(first);
    EXPECT_EQ(std::get<std::u16string>(first).size(), 64U);
    // Masking with perms::all keeps the nine permission bits, which must come to 0600: the owner
    // may read and write, and nobody else may do anything.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(loadProofKey(path), first) << "the same key on every start";

    // The content is still the valid key, so the refusal that follows is due to the mode alone.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    const auto readable = loadProofKey(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(readable));
    EXPECT_NE(std::get<std::string>(readable).find("may be read or changed by others"),
              std::string::npos);
    std::filesystem::remove(path);
    dir.write("config/cellspot/service-key", "not a key\n");
    // A newly written file takes its mode from the umask. Setting 0600 leaves the bad content as
    // the one reason to refuse.
    std::filesystem::permissions(path, std::filesystem::perms(0600));
    EXPECT_TRUE(std::holds_alternative<std::string>(loadProofKey(path)));
}

TEST(ProofKeyTest, ItsFolderIsTheUsersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        // A new directory each round makes loadProofKey create both folders again under the mask
        // being tried. It is made before the mask changes, so its own mode is unaffected.
        const celldb::testing_support::TempDir dir;
        // The umask belongs to the whole process, so it is put back right after the call, before
        // any check. With mask 0 a plain mkdir asking for 0777 would leave the folder open to all,
        // while 077 would hide that mistake.
        const mode_t previous = ::umask(mask);
        const auto key = loadProofKey(dir.file("config/cellspot/service-key"));
        ::umask(previous);
        EXPECT_TRUE(std::holds_alternative<std::u16string>(key));
        for (const char* folder : {"config", "config/cellspot"}) {
            SCOPED_TRACE(folder);
            // owner_all is 0700, expected of the outer folder as well as the inner one: whoever
            // may write to the outer one could swap the inner one for another.
            EXPECT_EQ(std::filesystem::status(dir.file(folder)).permissions() &
                          std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
        }
    }
}

}  // namespace
}  // namespace cellspot::service
