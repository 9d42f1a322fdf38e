#include "web_browser.h"

#include <QVBoxLayout>
#include <QWebEngineView>

#include "ui/silent_page.h"

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by its Qt parent
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Focus goes to the view once there is one; until then the frame takes it.
    setFocusPolicy(Qt::StrongFocus);
}

void WebBrowser::start() {
    if (view_ != nullptr) {
        return;
    }
    // NOLINTBEGIN(cppcoreguidelines-owning-memory): owned by their Qt parents
    view_ = new QWebEngineView(this);
    page_ = new SilentPage(view_);
    // NOLINTEND(cppcoreguidelines-owning-memory)
    page_->setSilent(silent_);
    view_->setPage(page_);
    // The view itself refuses focus and passes it to its inner widget; taking focus
    // puts it in the window's tab order, from where the inner widget gets it.
    view_->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(view_);
    layout()->addWidget(view_);
    connect(page_, &QWebEnginePage::loadStarted, this, &WebBrowser::DownloadBegin);
    connect(page_, &QWebEnginePage::loadFinished, this, &WebBrowser::loadFinished);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status != QWebEnginePage::NormalTerminationStatus) {
                    qWarning("The map page's render process ended (exit code %d)", exitCode);
                    emit renderProcessLost();
                }
            });
    if (!lastAddress_.isEmpty()) {
        view_->load(QUrl(lastAddress_));
    }
}

void WebBrowser::Navigate(const QString& address) {
    lastAddress_ = address;
    if (view_ != nullptr) {
        view_->load(QUrl(address));
    }
}

bool WebBrowser::Silent() const {
    return silent_;
}

void WebBrowser::setSilent(bool silent) {
    silent_ = silent;
    if (page_ != nullptr) {
        page_->setSilent(silent);
    }
}

int WebBrowser::suppressedDialogs() const {
    return page_ != nullptr ? page_->suppressedDialogs() : 0;
}

QWebEnginePage* WebBrowser::page() const {
    return page_;
}

QUrl WebBrowser::url() const {
    return view_ != nullptr ? view_->url() : QUrl();
}
