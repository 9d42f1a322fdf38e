// The window as the program starts it: linked without Qt WebEngine, which comes with the
// browser module once the window has been drawn, and then loads pages.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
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

    // Run by ui.BrowserModuleMissing from a copy of this program in a folder with no
    // modules beside it: in place of the map, the window says why there is none.
    void saysWhyWhenTheBrowserModuleIsMissing() {
        if (qEnvironmentVariableIsEmpty("CELLSPOT_EXPECT_NO_BROWSER_MODULE")) {
            QSKIP("needs a program copied away from its modules");
        }
        Form1 window({u"abcdefg1234", u"http://127.0.0.1:1", [] { return std::u16string(u"0"); }});
        auto* browser = window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"));
        QSignalSpy shown(&window, &Form1::firstShown);
        window.show();
        QTRY_VERIFY(!shown.isEmpty());
        const auto said = [browser] {
            const auto* line = browser->findChild<QLabel*>();
            return line != nullptr ? line->text() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!said().isEmpty(), kLoadTimeout);
        QVERIFY2(said().startsWith(QStringLiteral("地图浏览器无法加载：")), qPrintable(said()));
        QVERIFY2(said().contains(QStringLiteral("libcellspot_browser.so")), qPrintable(said()));
        QVERIFY(!browser->started());
        QVERIFY(!webEngineLoaded());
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
