#include "web_browser.h"

#include <QUrl>

#include "ui/silent_page.h"

WebBrowser::WebBrowser(QWidget* parent) : QWebEngineView(parent), page_(new SilentPage(this)) {
    setPage(page_);
    // The view itself refuses focus and passes it to its inner widget; taking focus
    // puts it in the window's tab order, from where the inner widget gets it.
    setFocusPolicy(Qt::StrongFocus);
    connect(page_, &QWebEnginePage::loadStarted, this, &WebBrowser::DownloadBegin);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status != QWebEnginePage::NormalTerminationStatus) {
                    qWarning("The map page's render process ended (exit code %d)", exitCode);
                    emit renderProcessLost();
                }
            });
}

void WebBrowser::Navigate(const QString& address) {
    lastAddress_ = address;
    load(QUrl(address));
}

bool WebBrowser::Silent() const {
    return page_->isSilent();
}

void WebBrowser::setSilent(bool silent) {
    page_->setSilent(silent);
}

int WebBrowser::suppressedDialogs() const {
    return page_->suppressedDialogs();
}
