#pragma once

#include <QUrl>
#include <memory>

#include "ui/browser_engine.h"

class QWebEngineView;
class SilentPage;

// The browser engine over a Qt WebEngine view and a silent page.
class WebEngineBrowser : public BrowserEngine {
  public:
    WebEngineBrowser(QWidget* parent, Events events);

    [[nodiscard]] QWidget* view() const override;
    void load(const QUrl& address) override;
    void setSilent(bool silent) override;
    [[nodiscard]] int suppressedDialogs() const override;
    [[nodiscard]] QWebEnginePage* page() const override;
    [[nodiscard]] QUrl url() const override;

  private:
    QWebEngineView* view_;  // owned through Qt parenting, as is page_
    SilentPage* page_;
    // The origin of the addresses the window loads (its map service's): its pages alone may
    // write to the clipboard, so their 复制 buttons work and no other site's script can.
    std::shared_ptr<QUrl> serviceOrigin_ = std::make_shared<QUrl>();
};
