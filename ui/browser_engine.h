#pragma once

#include <QUrl>
#include <functional>

class QWebEnginePage;
class QWidget;

// The browser as the window needs it, without Qt WebEngine: the engine lives in a module
// of its own (libcellspot_browser.so) that the window loads after its first paint, so
// that loading Qt WebEngine never holds the window back.
class BrowserEngine {
  public:
    struct Events {
        std::function<void()> loadStarted;
        std::function<void(bool)> loadFinished;
        std::function<void()> renderProcessLost;  // ended abnormally
    };

    BrowserEngine() = default;
    BrowserEngine(const BrowserEngine&) = delete;
    BrowserEngine& operator=(const BrowserEngine&) = delete;
    BrowserEngine(BrowserEngine&&) = delete;
    BrowserEngine& operator=(BrowserEngine&&) = delete;
    virtual ~BrowserEngine() = default;

    // The view; owned by the parent it was made with.
    [[nodiscard]] virtual QWidget* view() const = 0;
    virtual void load(const QUrl& address) = 0;
    virtual void setSilent(bool silent) = 0;
    [[nodiscard]] virtual int suppressedDialogs() const = 0;
    [[nodiscard]] virtual QWebEnginePage* page() const = 0;
    [[nodiscard]] virtual QUrl url() const = 0;
};

// The module's one entry point: a new engine whose view is a child of parent.
using MakeBrowserEngine = BrowserEngine* (*)(QWidget* parent, BrowserEngine::Events events);
inline constexpr const char* kMakeBrowserEngineSymbol = "cellspotMakeBrowserEngine";
