// How soon a window is on screen after launch, and how soon a located cell's map page is
// drawn. Modes (one per process, so each start is a cold one):
//   plain     a plain Qt Widgets window of the same size: the anchor
//   webview   a bare Qt WebEngine view shown at once
//   cellspot  the CellSpot window (the browser starts after the first paint)
//   eager     the CellSpot window with its browser made before it is shown
//   locate N  the CellSpot window with the built-in service: N Locates, each timed from the
//             click until the page, its basemap and its place line are drawn
// The start modes print the wall-clock time of the first paint in nanoseconds since the
// epoch; the script subtracts its own launch time.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "service/map_service.h"
#include "ui/form1.h"
#include "ui/web_browser.h"

namespace {

const std::u16string kKey = u"abcdefg1234";

long long nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Prints the time of the widget's first paint, then quits.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) { window->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("%lld\n", nowNanoseconds());
                QApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

int plainWindow() {
    QWidget window;
    window.resize(809, 457);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("MNC")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("马上定位")));
    const FirstPaint probe(&window);
    window.show();
    return QApplication::exec();
}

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

// `eager`: the browser made before the window is shown, as the window used to do it.
int cellspotWindow(bool eager) {
    Form1 window({kKey, u"http://127.0.0.1:8437", [] { return std::u16string(u"0"); }});
    if (eager) {
        window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"))->start();
    }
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
    if (mode == QStringLiteral("plain")) {
        return plainWindow();
    }
    if (mode == QStringLiteral("webview")) {
        return bareWebView();
    }
    if (mode == QStringLiteral("cellspot") || mode == QStringLiteral("eager")) {
        return cellspotWindow(mode == QStringLiteral("eager"));
    }
    if (mode == QStringLiteral("locate")) {
        return locateTimes(argc > 2 ? std::atoi(argv[2]) : 10);
    }
    std::fputs("usage: cellspot_bench_window plain|webview|cellspot|eager|locate [N]\n", stderr);
    return 2;
}
