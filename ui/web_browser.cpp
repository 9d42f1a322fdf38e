#include "web_browser.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/browser_module.h"

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by its Qt parent
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Focus goes to the view once there is one; until then the frame takes it.
    setFocusPolicy(Qt::StrongFocus);
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::start() {
    if (tried_) {
        return;
    }
    tried_ = true;
    BrowserEngine::Events events{[this] { emit DownloadBegin(); },
                                 [this](bool ok) { emit loadFinished(ok); },
                                 [this] { emit renderProcessLost(); }};
    LoadedEngine loaded = loadBrowserEngine(this, std::move(events));
    if (!loaded.engine) {
        showLoadError(loaded.error);
        return;
    }
    engine_ = std::move(loaded.engine);
    engine_->setSilent(silent_);
    QWidget* view = engine_->view();
    // The view itself refuses focus and passes it to its inner widget; taking focus
    // puts it in the window's tab order, from where the inner widget gets it.
    view->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(view);
    layout()->addWidget(view);
    if (!lastAddress_.isEmpty()) {
        engine_->load(QUrl(lastAddress_));
    }
}

void WebBrowser::showLoadError(const QString& error) {
    qWarning("The map browser cannot be loaded: %s", qPrintable(error));
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by its Qt parent
    auto* line = new QLabel(QStringLiteral("地图浏览器无法加载：") + error, this);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    layout()->addWidget(line);
}

void WebBrowser::Navigate(const QString& address) {
    lastAddress_ = address;
    if (engine_) {
        engine_->load(QUrl(address));
    }
}

bool WebBrowser::Silent() const {
    return silent_;
}

void WebBrowser::setSilent(bool silent) {
    silent_ = silent;
    if (engine_) {
        engine_->setSilent(silent);
    }
}

int WebBrowser::suppressedDialogs() const {
    return engine_ ? engine_->suppressedDialogs() : 0;
}

QWebEnginePage* WebBrowser::page() const {
    return engine_ ? engine_->page() : nullptr;
}

QUrl WebBrowser::url() const {
    return engine_ ? engine_->url() : QUrl();
}
