#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cellspot::service::testing_support {

// The addresses that are not on 127.0.0.1 (data: addresses never leave the page).
inline std::vector<std::string> outsideLoopback(const std::vector<std::string>& urls) {
    std::vector<std::string> outside;
    for (const std::string& url : urls) {
        if (!url.starts_with("http://127.0.0.1:") && !url.starts_with("data:")) {
            outside.push_back(url);
        }
    }
    return outside;
}

// A loopback port that no one listens on, for chromedriver.
inline int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Headless Chromium driven through ChromeDriver's WebDriver protocol: one browser session
// whose page the test can load, run scripts in and click.
class WebDriver {
  public:
    // Starts chromedriver on `driverPort` and a browser with the extra arguments.
    WebDriver(int driverPort, const std::vector<std::string>& browserArguments)
        : client_("127.0.0.1", driverPort) {
        driver_ = ::fork();
        if (driver_ == 0) {
            const std::string port = "--port=" + std::to_string(driverPort);
            ::execl("/usr/bin/chromedriver", "chromedriver", port.c_str(), "--log-level=OFF",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        client_.set_read_timeout(60, 0);
        waitUntilReady();
        nlohmann::json arguments = {"--headless",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-domain-reliability",
                                    "--no-pings",
                                    "--window-size=1000,700"};
        if (::geteuid() == 0) {
            arguments.push_back("--no-sandbox");  // Chromium's sandbox refuses root
        }
        for (const std::string& argument : browserArguments) {
            arguments.push_back(argument);
        }
        const nlohmann::json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"browserName", "chrome"},
                {"goog:loggingPrefs", {{"performance", "ALL"}}},
                {"goog:chromeOptions", {{"binary", "/usr/bin/chromium"}, {"args", arguments}}}}}}}};
        session_ = call("/session", capabilities)["value"]["sessionId"];
    }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;
    ~WebDriver() {
        if (!session_.empty()) {
            (void)client_.Delete("/session/" + session_);
        }
        ::kill(driver_, SIGTERM);
        ::waitpid(driver_, nullptr, 0);
    }

    void open(const std::string& url) { (void)call(sessionPath("/url"), {{"url", url}}); }

    // Sets the size of the browser's window, in CSS pixels.
    void resize(int width, int height) {
        (void)call(sessionPath("/window/rect"), {{"width", width}, {"height", height}});
    }

    // A mouse click at a point of the page's viewport, as a person would make it: whatever
    // lies on top there takes it.
    void clickAt(int x, int y) {
        const nlohmann::json pointer = {
            {"type", "pointer"},
            {"id", "mouse"},
            {"parameters", {{"pointerType", "mouse"}}},
            {"actions",
             {{{"type", "pointerMove"}, {"x", x}, {"y", y}, {"origin", "viewport"}},
              {{"type", "pointerDown"}, {"button", 0}},
              {{"type", "pointerUp"}, {"button", 0}}}}};
        (void)call(sessionPath("/actions"), {{"actions", {pointer}}});
    }

    // The script's return value (the body of a function).
    nlohmann::json run(const std::string& script) {
        return call(sessionPath("/execute/sync"),
                    {{"script", script}, {"args", nlohmann::json::array()}})["value"];
    }

    // Runs `script` until it returns true or `seconds` pass; whether it did.
    bool waitFor(const std::string& script, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (run(script) == true) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Every address the page asked for so far (its network log: documents, scripts,
    // fetches, images), including those that failed.
    std::vector<std::string> requestedUrls() {
        const nlohmann::json entries =
            call(sessionPath("/se/log"), {{"type", "performance"}})["value"];
        for (const auto& entry : entries) {
            const nlohmann::json event = nlohmann::json::parse(entry["message"].get<std::string>());
            if (event["message"]["method"] == "Network.requestWillBeSent") {
                urls_.push_back(event["message"]["params"]["request"]["url"]);
            }
        }
        return urls_;
    }

    // Every address the page asked for up to now. The network log is in order: once a
    // marker fetched now shows in it, everything asked for before it does too.
    std::vector<std::string> requestedUrlsUpToNow() {
        const std::string marker = "/requests-up-to-now-" + std::to_string(++markers_);
        run("fetch('" + marker + "').catch(function () {}); return true;");
        const auto isMarker = [&marker](const std::string& url) { return url.ends_with(marker); };
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::vector<std::string> urls = requestedUrls();
            if (std::erase_if(urls, isMarker) > 0) {
                return urls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the page's network log never showed " + marker);
    }

  private:
    void waitUntilReady() {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (const auto status = client_.Get("/status"); status && status->status == 200) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("chromedriver did not start");
    }

    std::string sessionPath(const std::string& path) const { return "/session/" + session_ + path; }

    // Every command used here is a POST with a JSON body.
    nlohmann::json call(const std::string& path, const nlohmann::json& body) {
        const auto result = client_.Post(path, body.dump(), "application/json");
        if (!result) {
            throw std::runtime_error("no answer from chromedriver to " + path);
        }
        nlohmann::json answer = nlohmann::json::parse(result->body);
        if (result->status != 200) {
            throw std::runtime_error("chromedriver refused " + path + ": " + result->body);
        }
        return answer;
    }

    pid_t driver_ = -1;
    httplib::Client client_;
    std::string session_;
    std::vector<std::string> urls_;
    int markers_ = 0;
};

}  // namespace cellspot::service::testing_support
