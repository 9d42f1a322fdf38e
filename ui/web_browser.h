#pragma once

#include <QString>
#include <QWebEngineView>

class SilentPage;

// The embedded browser as the window uses it: Navigate, the Silent property and the
// DownloadBegin event, over a Qt WebEngine view. A renderer that dies leaves the view
// blank but usable: the next Navigate starts a new one.
class WebBrowser : public QWebEngineView {
    Q_OBJECT

  public:
    explicit WebBrowser(QWidget* parent = nullptr);

    // Starts loading address and returns at once.
    void Navigate(const QString& address);

    [[nodiscard]] bool Silent() const;
    void setSilent(bool silent);

    // The address of the last Navigate, as given.
    [[nodiscard]] QString lastAddress() const { return lastAddress_; }
    [[nodiscard]] int suppressedDialogs() const;

  signals:
    // A download (a page load) begins, before any of its content arrives.
    void DownloadBegin();
    // The page's render process ended abnormally.
    void renderProcessLost();

  private:
    SilentPage* page_;  // owned through Qt parenting
    QString lastAddress_;
};
