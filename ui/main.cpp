/*
 * Starts the program in steps that can each end it early: display, command line, settings,
 * database. Only then does the map service start, and the form receives the base address it
 * settled on.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include "celldb/database_check.h"
#include "celldb/database_path.h"
#include "core/installation.h"
#include "ui/display.h"
#include "ui/embedded_service.h"
#include "ui/form1.h"
#include "ui/qt_translations.h"
#include "ui/window_settings.h"

namespace {

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/cellspot-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// --screenshot FILE: save a picture of the window once it is drawn, then quit.
void scheduleScreenshot(Form1& window, const QString& file) {
    constexpr int kSettleMilliseconds = 1500;
    // With the window as context object, the timer is dropped if the window goes first, so the
    // captured reference cannot dangle.
    QTimer::singleShot(kSettleMilliseconds, &window, [&window, file] {
        const bool saved = window.grab().save(file);
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // This comes before QApplication, which aborts the process when it finds no usable platform.
    if (!hasDisplay(argc, argv)) {
        std::fputs(
            "cellspot: no display to show the window on (set DISPLAY, or run it under "
            "xvfb-run)\n",
            stderr);
        return 1;
    }
    const QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CellSpot"));
    QApplication::setWindowIcon(applicationIcon());
    // Declared after app, so it is destroyed first and removes its translators while the
    // application still exists.
    const QtTranslations chinese;

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window and quit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    // Help and unknown options end the process here, before settings or the database are read.
    parser.process(app);

    const auto settings = readWindowSettings();
    if (!settings) {
        return 2;
    }
    // The map service opens the database only on its first request: refused here instead
    // of every page saying its service failed.
    if (const auto problem = cellspot::celldb::databaseProblem(cellspot::celldb::databasePath())) {
        std::fprintf(stderr, "cellspot: %s\n", problem->c_str());
        return 1;
    }
    // Declared before the window, so it outlives it: locals are destroyed in reverse order.
    const EmbeddedService mapService = startEmbeddedService(*settings);
    Form1 window({settings->sealingKey, mapService.mapBase, &cellspot::installationId});
    window.show();
    if (parser.isSet(screenshot)) {
        scheduleScreenshot(window, parser.value(screenshot));
    }
    return QApplication::exec();
}
