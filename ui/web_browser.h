#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEnginePage;
class QWebEngineView;
class SilentPage;

// The embedded browser as the window uses it: Navigate, the Silent property and the
// DownloadBegin event, over a Qt WebEngine view. The view (and with it Qt WebEngine,
// which takes most of a second to start) is made by start(), so that the window can be
// shown first; until then Navigate only remembers the address. A renderer that dies
// leaves the view blank but usable: the next Navigate starts a new one.
class WebBrowser : public QWidget {
    Q_OBJECT

  public:
    explicit WebBrowser(QWidget* parent = nullptr);

    // Makes the view and loads the last address given to Navigate; once only.
    void start();
    [[nodiscard]] bool started() const { return view_ != nullptr; }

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
    QWebEngineView* view_ = nullptr;  // owned through Qt parenting, as is page_
    SilentPage* page_ = nullptr;
    bool silent_ = false;
    QString lastAddress_;
};
