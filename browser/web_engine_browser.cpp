/*
 * Runs a QWebEngineView with a SilentPage behind the BrowserEngine interface and passes the page's
 * load and crash signals to the window's handlers. load() remembers the origin of the last http or
 * https address, and both load() and the urlChanged handler compare the current address with it to
 * switch script access to the clipboard on or off. The constructor connects everything before the
 * first load.
 */
#include "web_engine_browser.h"

#include <QWebEngineSettings>
#include <QWebEngineView>

#include "browser/silent_page.h"

namespace {

// Scheme, host and port of an address.
QUrl originOf(const QUrl& address) {
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                            QUrl::RemoveFragment);
}

// Clipboard writes from script for the service's own pages only.
void allowClipboardFor(QWebEnginePage* page, const QUrl& address, const QUrl& serviceOrigin) {
    // Without the isEmpty test, an empty address would equal an origin not yet set and be given
    // the clipboard.
    const bool own = !serviceOrigin.isEmpty() && originOf(address) == serviceOrigin;
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, own);
}

}  // namespace

WebEngineBrowser::WebEngineBrowser(QWidget* parent, Events events)
    // NOLINTBEGIN(cppcoreguidelines-owning-memory): owned by their Qt parents
    : view_(new QWebEngineView(parent)), page_(new SilentPage(view_)) {
    // NOLINTEND(cppcoreguidelines-owning-memory)
    view_->setPage(page_);
    allowClipboardFor(page_, {}, {});
    // Follows links and redirects that do not pass through load(). The lambda shares the QUrl that
    // load() overwrites, so it compares with the newest origin, and holding the shared_ptr keeps
    // that valid even if the view outlives this object.
    QObject::connect(page_, &QWebEnginePage::urlChanged, view_,
                     [page = page_, origin = serviceOrigin_](const QUrl& address) {
                         allowClipboardFor(page, address, *origin);
                     });
    QObject::connect(page_, &QWebEnginePage::loadStarted, view_,
                     [started = std::move(events.loadStarted)] { started(); });
    QObject::connect(page_, &QWebEnginePage::loadFinished, view_,
                     [finished = std::move(events.loadFinished)](bool ok) { finished(ok); });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, view_,
                     [lost = std::move(events.renderProcessLost)](
                         QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         // A normal end of the process is not reported as a loss.
                         if (status != QWebEnginePage::NormalTerminationStatus) {
                             qWarning("The map page's render process ended (exit code %d)",
                                      exitCode);
                             lost();
                         }
                     });
}

QWidget* WebEngineBrowser::view() const {
    return view_;
}

void WebEngineBrowser::load(const QUrl& address) {
    // The window loads about:blank and its map service's addresses; only the service's count.
    if (address.scheme() == QStringLiteral("http") || address.scheme() == QStringLiteral("https")) {
        *serviceOrigin_ = originOf(address);
    }
    // For about:blank the remembered origin stays, but the comparison fails, so access goes off
    // until a service page is loaded again.
    allowClipboardFor(page_, address, *serviceOrigin_);
    view_->load(address);
}

void WebEngineBrowser::setSilent(bool silent) {
    page_->setSilent(silent);
}

int WebEngineBrowser::suppressedDialogs() const {
    return page_->suppressedDialogs();
}

QWebEnginePage* WebEngineBrowser::page() const {
    return page_;
}

QUrl WebEngineBrowser::url() const {
    return view_->url();
}

// C linkage keeps the name unmangled, so it can be looked up by that name in a loaded module. The
// caller receives a plain new object, while its view belongs to parent.
extern "C" Q_DECL_EXPORT BrowserEngine* cellspotMakeBrowserEngine(QWidget* parent,
                                                                  BrowserEngine::Events events) {
    return new WebEngineBrowser(parent, std::move(events));
}
