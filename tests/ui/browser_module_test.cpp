// The window as the program starts it: linked without Qt WebEngine, which comes with the
// browser module once the window has been drawn, and then loads pages.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "ui/form1.h"
#include "ui/web_browser.h"

namespace {

constexpr int kLoadTimeout = 60000;

bool webEngineLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

}  // namespace

class BrowserModuleTest : public QObject {
    Q_OBJECT

  private slots:
    void webEngineComesAfterTheFirstPaintAndLoadsPages() {
        QVERIFY(!webEngineLoaded());
        Form1 window({u"abcdefg1234", u"http://127.0.0.1:1", [] { return std::u16string(u"0"); }});
        auto* browser = window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"));
        QSignalSpy shown(&window, &Form1::firstShown);
        QSignalSpy finished(browser, &WebBrowser::loadFinished);
        window.show();
        QTRY_VERIFY(!shown.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(browser->started(), kLoadTimeout);
        QVERIFY(webEngineLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeout);  // about:blank
        finished.clear();
        browser->show();
        browser->Navigate(QStringLiteral("data:text/html,<body style='background:%2300ff00'>"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeout);
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        QCOMPARE(browser->url().scheme(), QStringLiteral("data"));
        // The page is drawn in the window, not only loaded.
        const auto centre = [browser] {
            return browser->grab().toImage().pixelColor(browser->width() / 2,
                                                        browser->height() / 2);
        };
        QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0, 255, 0), kLoadTimeout);
    }
};

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    const QApplication app(argc, argv);
    BrowserModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_module_test.moc"
