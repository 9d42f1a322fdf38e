// How soon a window is on screen after launch, and how soon a located cell's map page is
// drawn. Modes (one per process, so each start is a cold one):
//   webview   a bare Qt WebEngine view shown at once
//   locate N  the CellSpot window with the built-in service: N Locates, each timed from the
//             click until the page, its basemap and its place line are drawn
// The webview mode prints the time of its first paint (see first_paint.h); the plain
// anchor and the CellSpot window are programs of their own, linked as they would be.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "first_paint.h"
#include "service/map_service.h"
#include "ui/form1.h"
#include "ui/web_browser.h"

namespace {

const std::u16string kKey = u"abcdefg1234";

// The view fills a plain window, as in an application; the window's paint is timed.
int bareWebView() {
    QWidget window;
    window.resize(809, 457);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QWebEngineView;
    layout->addWidget(view);
    view->load(QUrl(QStringLiteral("about:blank")));
    const FirstPaint probe(&window);
    window.show();
    return QApplication::exec();
}

// Whether the page shows its basemap and its place line (asked of the page itself).
bool pageDrawn(QWebEnginePage* page) {
    bool answered = false;
    bool drawn = false;
    page->runJavaScript(
        QStringLiteral(
            "(function () { var m = document.getElementById('map');"
            " return !window.cellspotBenchOldPage && !!(m && m.dataset.basemap === 'drawn' &&"
            " document.querySelector('.place') &&"
            " document.querySelector('.leaflet-marker-icon')); })()"),
        [&](const QVariant& result) {
            drawn = result.toBool();
            answered = true;
        });
    while (!answered) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return drawn;
}

int locateTimes(int count) {
    const QTemporaryDir dir;
    cellspot::service::MapService service(
        {kKey, dir.filePath(QStringLiteral("cells.sqlite")).toStdString(),
         cellspot::service::parseTileSource(cellspot::service::kDefaultTiles)});
    (void)service.bind({"127.0.0.1", 0});
    service.start();
    const std::u16string base =
        u"http://127.0.0.1:" + QString::number(service.port()).toStdU16String();
    Form1 window({kKey, base, [] { return std::u16string(u"0"); }});
    window.show();
    auto* browser = window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"));
    if (!QTest::qWaitFor([browser] { return browser->started() && !browser->url().isEmpty(); },
                         10000)) {
        std::fputs("the browser did not start\n", stderr);
        return 1;
    }
    QTest::qWait(2000);  // a person takes longer than this to type a cell
    const char* cells[] = {"12345", "12346", "12347", "23456", "999"};
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        window.findChild<QLineEdit*>(QStringLiteral("Text3"))->setText(QStringLiteral("0"));
        window.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("4321"));
        window.findChild<QLineEdit*>(QStringLiteral("Text1"))
            ->setText(QString::fromLatin1(cells[i % 5]));
        // The page on screen is marked, so that only the new one counts as drawn.
        browser->page()->runJavaScript(QStringLiteral("window.cellspotBenchOldPage = true;"));
        QTest::qWait(50);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        QTest::qWait(5);
        while (!pageDrawn(browser->page()) && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::printf("locate %d: %.1f ms\n", i + 1, times.back());
        QTest::qWait(200);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.1f ms, worst %.1f ms over %d Locates\n", times[times.size() / 2],
                times.back(), count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QStringLiteral("webview")) {
        return bareWebView();
    }
    if (mode == QStringLiteral("locate")) {
        return locateTimes(argc > 2 ? std::atoi(argv[2]) : 10);
    }
    std::fputs("usage: cellspot_bench_window webview|locate [N]\n", stderr);
    return 2;
}
