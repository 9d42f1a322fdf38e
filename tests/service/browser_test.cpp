// Loads a map page in a real browser (headless Chromium) and reads the rendered page.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::ServiceFixture;

// The test checks this path before renderedDom starts it, so a missing browser fails with an
// install hint instead of an empty page.
constexpr const char* kChromium = "/usr/bin/chromium";

// The DOM after the page's scripts ran, as Chromium dumps it.
std::string renderedDom(const std::string& url, const std::string& profile) {
    // The virtual time budget lets the page's timers run through 5000 ms of virtual time before
    // the dump, so what the scripts draw is in the DOM.
    std::string command = std::string(kChromium) +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --virtual-time-budget=5000 --window-size=809,457"
                          " --user-data-dir=" +
                          profile;
    if (geteuid() == 0) {
        command += " --no-sandbox";  // Chromium's sandbox refuses root
    }
    // The quotes keep the shell from taking the & between query parameters as its own operator, so
    // a URL holding a single quote must not be passed.
    command += " --dump-dom '" + url + "' 2>/dev/null";
    // pclose closes the stream and waits for Chromium on leaving the function; it is not called
    // when popen gave null, and the result is then an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string dom;
    std::array<char, 4096> chunk{};
    // A line longer than 4095 characters arrives in several pieces, which the appending joins
    // again.
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) {
        dom += chunk.data();
    }
    return dom;
}

class BrowserTest : public ServiceFixture {};

TEST_F(BrowserTest, MapPageRendersTheMarkerAndCoordinates) {
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << "install the chromium package";
    const std::string url = "http://127.0.0.1:" + std::to_string(service_->port()) +
                            mapPath(fromUtf8(cellRequest("0", "4321", "777")).text);
    // A profile in the test's own directory keeps the run apart from the user's Chromium settings
    // and cache.
    const std::string dom = renderedDom(url, dir_->file("chromium-profile"));
    EXPECT_NE(dom.find("cell-dot"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("stroke=\"#1e63b5\""), std::string::npos) << "the accuracy circle";
    EXPECT_NE(dom.find("fill=\"#6b7280\""), std::string::npos) << "the GSM cell next to it";
    EXPECT_NE(dom.find("39.909230, 116.397428"), std::string::npos);
    EXPECT_NE(dom.find("39.910634, 116.403672"), std::string::npos);
}

}  // namespace
}  // namespace cellspot::service
