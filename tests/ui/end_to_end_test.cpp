// The whole path on one machine: the window seals a lookup, the embedded browser loads
// the map address from our map service, and the page shows the cell.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include "service/map_service.h"
#include "ui/form1.h"
#include "ui/web_browser.h"
#include "web_engine_test_main.h"

namespace {
const std::u16string kKey = u"abcdefg1234";
constexpr int kLoadTimeout = 30000;
}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void locateShowsTheServicePageForTheCell() {
        // No database file yet: the service answers from the bundled sample cells.
        const QTemporaryDir dir;
        cellspot::service::MapService mapService(
            {kKey, dir.filePath(QStringLiteral("cells.sqlite")).toStdString(),
             cellspot::service::parseTileSource("")});
        QVERIFY(!mapService.bind({"127.0.0.1", 0}).has_value());
        mapService.start();
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(mapService.port());

        Form1 window({kKey, base.toStdU16String(),
                      [] { return std::u16string(u"ea09bb364ef1bffd889e76b7a59035fc"); }});
        auto* browser = window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"));
        QVERIFY(browser != nullptr);
        QSignalSpy blankFinished(browser, &WebBrowser::loadFinished);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The map load is told apart from the start-up about:blank by waiting that one out.
        QTRY_VERIFY_WITH_TIMEOUT(!blankFinished.isEmpty(), kLoadTimeout);
        QVERIFY(browser->Silent());

        window.findChild<QLineEdit*>(QStringLiteral("Text3"))->setText(QStringLiteral("0"));
        window.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("4321"));
        window.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("12345"));
        QSignalSpy finished(browser, &WebBrowser::loadFinished);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeout);
        QVERIFY(finished.last().at(0).toBool());
        QVERIFY(browser->url().toString().startsWith(base + QStringLiteral("/mapv3/?p=")));

        QString text;
        browser->page()->toPlainText([&text](const QString& plain) { text = plain; });
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), kLoadTimeout);
        // In the window the details are folded under the summary line.
        QVERIFY2(text.contains(QStringLiteral("中国移动 (460-00)")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("30.260454, 120.208647")));

        bool hasMarker = false;
        bool answered = false;
        browser->page()->runJavaScript(
            QStringLiteral("document.querySelectorAll('.cell-dot').length"),
            [&](const QVariant& count) {
                hasMarker = count.toInt() > 0;
                answered = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kLoadTimeout);
        QVERIFY(hasMarker);

        // The GCJ-02 row's 复制, clicked as a user does, puts its text on Qt's clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QRect button;
        QString value;
        answered = false;
        browser->page()->runJavaScript(
            QStringLiteral("(function () {"
                           "  var rows = document.querySelectorAll('tr');"
                           "  for (var i = 0; i < rows.length; ++i) {"
                           "    var th = rows[i].querySelector('th');"
                           "    var b = rows[i].querySelector('button.copy');"
                           "    if (th && b && th.textContent.indexOf('GCJ-02') >= 0) {"
                           "      var d = rows[i].closest('details'); if (d) { d.open = true; }"
                           "      b.scrollIntoView();"
                           "      var r = b.getBoundingClientRect();"
                           "      return [r.left, r.top, r.width, r.height, b.dataset.copy];"
                           "    }"
                           "  }"
                           "  return null;"
                           "})()"),
            [&](const QVariant& found) {
                const QVariantList parts = found.toList();
                if (parts.size() == 5) {
                    button = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(),
                                   parts[3].toInt());
                    value = parts[4].toString();
                }
                answered = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kLoadTimeout);
        QVERIFY2(!value.isEmpty(), "the page has a GCJ-02 row with a 复制 button");
        QWidget* view = browser->focusProxy();
        QVERIFY(view != nullptr);
        // Qt WebEngine takes input on the view's inner widget, its focus proxy.
        QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
        QTest::mouseClick(target, Qt::LeftButton, {}, button.center());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), value, kLoadTimeout);
        mapService.stop();
    }
};

int main(int argc, char** argv) {
    return runWebEngineTest<EndToEndTest>(argc, argv);
}

#include "end_to_end_test.moc"
