#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "ui/browser_engine.h"

class QWebEnginePage;

// The embedded browser as the window uses it: Navigate, the Silent property and the
// DownloadBegin event. The engine (Qt WebEngine, in a module of its own, which takes most
// of a second to load and start) is made by start(), so that the window can be shown
// first; until then Navigate only remembers the address. A renderer that dies leaves the
// view blank but usable: the next Navigate starts a new one. A module that cannot be
// loaded leaves a line saying why in place of the view.
class WebBrowser : public QWidget {
    Q_OBJECT

  public:
    explicit WebBrowser(QWidget* parent = nullptr);
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;
    WebBrowser(WebBrowser&&) = delete;
    WebBrowser& operator=(WebBrowser&&) = delete;
    ~WebBrowser() override;

    // Makes the view and loads the last address given to Navigate; once only.
    void start();
    [[nodiscard]] bool started() const { return engine_ != nullptr; }

    // Starts loading address and returns at once (after start(); before, it is kept).
    void Navigate(const QString& address);

    [[nodiscard]] bool Silent() const;
    void setSilent(bool silent);

    // The address of the last Navigate, as given.
    [[nodiscard]] QString lastAddress() const { return lastAddress_; }
    [[nodiscard]] int suppressedDialogs() const;
    // The page and its address; nullptr and empty before start().
    [[nodiscard]] QWebEnginePage* page() const;
    [[nodiscard]] QUrl url() const;

  signals:
    // A download (a page load) begins, before any of its content arrives.
    void DownloadBegin();
    // A page load ended, well or not.
    void loadFinished(bool ok);
    // The page's render process ended abnormally.
    void renderProcessLost();

  private:
    void showLoadError(const QString& error);

    std::unique_ptr<BrowserEngine> engine_;
    bool tried_ = false;
    bool silent_ = false;
    QString lastAddress_;
};
