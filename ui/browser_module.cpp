#include "browser_module.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own modules set the context that every OpenGL context shares with through these.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

QString modulePath() {
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../lib/cellspot/modules/libcellspot_browser.so");
}

// Qt WebEngine draws through an OpenGL context shared with the windows', which Qt makes
// as the application starts when asked to (Qt::AA_ShareOpenGLContexts) and the window
// would wait for. It is made here instead, as Qt makes it, just before the engine loads
// (Qt WebEngine asks for the context, not for the attribute).
void shareGraphicsContext() {
    if (QOpenGLContext::globalShareContext() != nullptr) {
        return;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the application
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

}  // namespace

LoadedEngine loadBrowserEngine(QWidget* parent, BrowserEngine::Events events) {
    shareGraphicsContext();
    // Never unloaded: Qt WebEngine keeps threads and objects for the life of the program.
    QLibrary module(modulePath());
    const auto make = reinterpret_cast<MakeBrowserEngine>(module.resolve(kMakeBrowserEngineSymbol));
    if (make == nullptr) {
        return {nullptr, module.errorString()};
    }
    return {std::unique_ptr<BrowserEngine>(make(parent, std::move(events))), QString()};
}
