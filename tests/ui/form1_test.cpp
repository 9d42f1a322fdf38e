#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <csignal>

#include "core/authcode.h"
#include "core/unescape.h"
#include "modal_closer.h"
#include "ui/address_label.h"
#include "ui/form1.h"
#include "ui/link_label.h"
#include "ui/qt_translations.h"
#include "ui/web_browser.h"
#include "ui/window_settings.h"
#include "web_engine_test_main.h"

namespace {

const QString kKey = QStringLiteral("abcdefg1234");
const QString kInstallation = QStringLiteral("ea09bb364ef1bffd889e76b7a59035fc");
// Nothing listens on port 9 (discard) here, so map loads fail fast and stay local.
const QString kMapBase = QStringLiteral("http://127.0.0.1:9");
constexpr int kLoadTimeout = 20000;

// Records addresses that the desktop's "open" would have opened.
class OpenedAddresses : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Form1> window_;

    template <typename T>
    T* child(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            qFatal("no child %s", name);
        }
        return widget;
    }
    QLineEdit* text(const char* name) { return child<QLineEdit>(name); }
    WebBrowser* browser() { return child<WebBrowser>("WebBrowser1"); }
    QLabel* picture() { return child<QLabel>("Picture1"); }

    void type(const QString& mnc, const QString& lac, const QString& cellId,
              const QString& operatorText) {
        text("Text3")->setText(mnc);
        text("Text2")->setText(lac);
        text("Text1")->setText(cellId);
        child<QComboBox>("Combo1")->setCurrentText(operatorText);
    }

    void pressLocate() { QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton); }

    static QString openedRequest(const QString& address) {
        const QRegularExpression form(
            QStringLiteral("^(.*)/mapv3/\\?p=([^&]+)&t(\\d+(\\.\\d+)?)$"));
        const QRegularExpressionMatch match = form.match(address);
        if (!match.hasMatch()) {
            return QStringLiteral("<address of the wrong form: %1>").arg(address);
        }
        const auto unescaped = cellspot::UnEnscape(match.captured(2).toStdU16String());
        const std::u16string token = std::get<std::u16string>(unescaped);
        const std::u16string opened =
            cellspot::uc_authcode(token, cellspot::kDecodeOperation, kKey.toStdU16String());
        return QString::fromStdU16String(opened);
    }

  private slots:
    void init() {
        window_ = std::make_unique<Form1>(
            cellspot::LocateContext{kKey.toStdU16String(), kMapBase.toStdU16String(),
                                    [] { return kInstallation.toStdU16String(); }});
        QSignalSpy blankFinished(browser(), &WebBrowser::loadFinished);
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Form_Load's about:blank is the first download; silent mode follows it. Waiting
        // for its end keeps it out of the load signals each test watches.
        QTRY_VERIFY_WITH_TIMEOUT(!blankFinished.isEmpty(), kLoadTimeout);
        QVERIFY(browser()->Silent());
    }

    void cleanup() { window_.reset(); }

    void initialState() {
        QCOMPARE(text("Text1")->text(), QString());
        QCOMPARE(text("Text2")->text(), QString());
        QCOMPARE(text("Text3")->text(), QStringLiteral("0"));
        auto* combo = child<QComboBox>("Combo1");
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->currentText(), QStringLiteral("移动"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("移动"));
        QCOMPARE(combo->itemText(1), QStringLiteral("联通"));
        QCOMPARE(combo->itemText(2), QStringLiteral("电信"));
        QVERIFY(picture()->isVisible());
        QVERIFY(!browser()->isVisible());
        QCOMPARE(browser()->lastAddress(), QStringLiteral("about:blank"));
        QCOMPARE(QApplication::focusWidget(), text("Text1"));
        QCOMPARE(child<QPushButton>("Command1")->text(), QStringLiteral("马上定位"));
        QCOMPARE(child<QGroupBox>("Frame1")->title(), QStringLiteral("定位地图"));
        QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Cellid码"));
        QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Lac码"));
        QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("MNC"));
    }

    void layoutAndWindowSettings() {
        QCOMPARE(window_->size(), QSize(840, 559));
        QCOMPARE(window_->minimumSize(), window_->maximumSize());
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QCOMPARE(text("Text1")->geometry(), QRect(312, 16, 73, 25));
        QCOMPARE(child<QComboBox>("Combo1")->geometry(), QRect(408, 16, 57, 20));
        QCOMPARE(child<QGroupBox>("Frame1")->geometry(), QRect(8, 64, 825, 489));
        QCOMPARE(picture()->geometry(), QRect(8, 24, 809, 457));
        QCOMPARE(browser()->geometry(), picture()->geometry());
        QCOMPARE(picture()->pixmap().size(), QSize(806, 456));
        QVERIFY(!picture()->hasScaledContents());
        QCOMPARE(window_->font().pointSize(), 9);
        QVERIFY(child<QPushButton>("Command1")->font().bold());
        QVERIFY(!text("Text1")->font().bold());
        for (const char* name : {"Label3", "Label4"}) {
            auto* label = child<LinkLabel>(name);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(!label->text().isEmpty());
        }
    }

    void hostLabelShowsAPortOnlyWhenGiven_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label");
        QTest::newRow("built-in") << "http://127.0.0.1:8437/"
                                  << "127.0.0.1:8437";
        QTest::newRow("no port") << "https://maps.example.com/"
                                 << "maps.example.com";
        QTest::newRow("default port given") << "http://maps.example.com:80/"
                                            << "maps.example.com:80";
        QTest::newRow("IPv6") << "http://[::1]:8437/"
                              << "[::1]:8437";
        QTest::newRow("credentials hidden") << "https://user:secret@maps.example.com/"
                                            << "maps.example.com";
    }

    void hostLabelShowsAPortOnlyWhenGiven() {
        QFETCH(QString, address);
        QFETCH(QString, label);
        QCOMPARE(hostLabel(QUrl(address)), label);
    }

    void unusableSettingsStopTheStart_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("sealing key") << QByteArray("CELLSPOT_SEALING_KEY");
        QTest::newRow("map base") << QByteArray("CELLSPOT_MAP_BASE");
    }

    void unusableSettingsStopTheStart() {
        QFETCH(QByteArray, variable);
        qputenv(variable.constData(), QByteArray("private\xff\xfekey"));
        const ModalCloser closer;
        const auto settings = readWindowSettings();
        qunsetenv(variable.constData());
        QVERIFY(!settings.has_value());
        QCOMPARE(closer.seen().size(), 1);
        QVERIFY(closer.seen().first().text.contains(QString::fromLatin1(variable)));
        QVERIFY(closer.seen().first().text.contains(QStringLiteral("UTF-8")));
        QVERIFY2(!closer.seen().first().text.contains(QStringLiteral("private")),
                 "the value itself is never shown");
        QVERIFY(readWindowSettings().has_value());
    }

    void inputErrors_data() {
        QTest::addColumn<QString>("mnc");
        QTest::addColumn<QString>("lac");
        QTest::addColumn<QString>("cellId");
        QTest::addColumn<QString>("message");
        QTest::newRow("MNC checked first") << "abc"
                                           << ""
                                           << ""
                                           << "您输入的MNC不正确，请重新输入!";
        QTest::newRow("empty MNC") << ""
                                   << "1"
                                   << "1"
                                   << "您输入的MNC不正确，请重新输入!";
        QTest::newRow("Cell ID before LAC") << "460"
                                            << ""
                                            << ""
                                            << "您输入的Cellid不正确，请重新输入!";
        QTest::newRow("LAC last") << "460"
                                  << "x1"
                                  << "12345"
                                  << "您输入的Lac不正确，请重新输入!";
    }

    void inputErrors() {
        QFETCH(QString, mnc);
        QFETCH(QString, lac);
        QFETCH(QString, cellId);
        QFETCH(QString, message);
        type(mnc, lac, cellId, QStringLiteral("联通"));
        text("Text2")->setFocus();
        const ModalCloser closer;
        pressLocate();
        QTRY_COMPARE(closer.seen().size(), 1);
        const ModalCloser::Seen& box = closer.seen().front();
        QCOMPARE(box.title, QStringLiteral("系统提醒"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(box.hasOkButton);
        QVERIFY(box.modal);
        // Nothing else changed.
        QCOMPARE(text("Text3")->text(), mnc);
        QCOMPARE(text("Text2")->text(), lac);
        QCOMPARE(text("Text1")->text(), cellId);
        QVERIFY(picture()->isVisible());
        QVERIFY(!browser()->isVisible());
        QCOMPARE(browser()->lastAddress(), QStringLiteral("about:blank"));
    }

    void enterAndEscPressNothing() {
        type(QStringLiteral("0"), QStringLiteral("4321"), QStringLiteral("12345"),
             QStringLiteral("移动"));
        const ModalCloser closer;
        for (const char* name : {"Text1", "Text2", "Text3"}) {
            text(name)->setFocus();
            QTest::keyClick(text(name), Qt::Key_Return);
            QTest::keyClick(text(name), Qt::Key_Enter);
            QTest::keyClick(text(name), Qt::Key_Escape);
        }
        QTest::keyClick(child<QComboBox>("Combo1"), Qt::Key_Return);
        // A key that opened a box or a page would have done so by the time the events it
        // posted are handled.
        QCoreApplication::processEvents();
        QVERIFY(closer.seen().isEmpty());
        QVERIFY(picture()->isVisible());
        QCOMPARE(browser()->lastAddress(), QStringLiteral("about:blank"));
        QVERIFY(window_->isVisible());
    }

    void locateShowsTheMapForGood() {
        type(QStringLiteral(" 0 "), QStringLiteral("4321 "), QStringLiteral(" 12345 "),
             QStringLiteral("联通"));
        pressLocate();
        QVERIFY(!picture()->isVisible());
        QVERIFY(browser()->isVisible());
        const QString first = browser()->lastAddress();
        QVERIFY2(first.startsWith(kMapBase + QStringLiteral("/mapv3/?p=")), qPrintable(first));
        QCOMPARE(openedRequest(first), QStringLiteral("12345,4321,2,%1, 0 ").arg(kInstallation));

        // A later input error leaves the map in place; a later Locate navigates anew.
        type(QStringLiteral("x"), QString(), QString(), QStringLiteral("电信"));
        {
            const ModalCloser closer;
            pressLocate();
            QTRY_COMPARE(closer.seen().size(), 1);
        }
        QVERIFY(browser()->isVisible());
        QCOMPARE(browser()->lastAddress(), first);
        type(QStringLiteral("1"), QStringLiteral("0x10E1"), QStringLiteral("99"),
             QStringLiteral("电信"));
        pressLocate();
        QVERIFY(browser()->lastAddress() != first);
        QCOMPARE(openedRequest(browser()->lastAddress()),
                 QStringLiteral("99,0x10E1,3,%1,1").arg(kInstallation));
        QVERIFY(!picture()->isVisible());
    }

    void browserIsNotSilentUntilTheWindowMakesIt() {
        WebBrowser standalone;
        QVERIFY(!standalone.Silent());
        QSignalSpy begun(&standalone, &WebBrowser::DownloadBegin);
        standalone.Navigate(QStringLiteral("about:blank"));
        QVERIFY(!standalone.started());  // the address waits for the view
        QVERIFY(standalone.page() == nullptr);
        standalone.start();
        QTRY_VERIFY_WITH_TIMEOUT(!begun.isEmpty(), kLoadTimeout);
        QVERIFY(!standalone.Silent());
        QCOMPARE(standalone.lastAddress(), QStringLiteral("about:blank"));
    }

    void silentPagesOpenNoDialog() {
        QVERIFY(browser()->Silent());
        const ModalCloser closer;
        QSignalSpy finished(browser(), &WebBrowser::loadFinished);
        browser()->page()->setHtml(
            QStringLiteral("<html><body><script>alert('boom'); confirm('sure?'); prompt('name?');"
                           "</script><p>page</p></body></html>"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(browser()->suppressedDialogs(), 3, kLoadTimeout);
        QVERIFY(closer.seen().isEmpty());
    }

    void tabOrderOfThePlaceholderState() {
        const QStringList expected = {QStringLiteral("Text2"),  QStringLiteral("Command1"),
                                      QStringLiteral("Combo1"), QStringLiteral("Picture1"),
                                      QStringLiteral("Text3"),  QStringLiteral("Text1")};
        text("Text1")->setFocus();
        for (const QString& name : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            QCOMPARE(focus->objectName(), name);
        }
    }

    void browserFollowsCommand1InTheFocusChain() {
        // The view hands focus to its inner render widget, which takes its place.
        QWidget* next = child<QPushButton>("Command1")->nextInFocusChain();
        QVERIFY(next != nullptr);
        QVERIFY2(next == browser() || browser()->isAncestorOf(next),
                 qPrintable(next->objectName() + QStringLiteral(" follows Command1")));
        while (next == browser() || browser()->isAncestorOf(next)) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next->objectName(), QStringLiteral("Combo1"));
    }

    void linkLabelsOpenOurAddressesAndChangeNothing() {
        OpenedAddresses opened;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");
        type(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("联通"));
        text("Text2")->setFocus();
        QTest::mouseClick(child<LinkLabel>("Label3"), Qt::LeftButton);
        QTest::mouseClick(child<LinkLabel>("Label4"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls.at(0), window_->supportAddress());
        QCOMPARE(opened.urls.at(1), window_->webAddress());
        QCOMPARE(text("Text2")->text(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), text("Text2"));
        QVERIFY(picture()->isVisible());
    }

    void qtsOwnTextsAreChinese() {
        const QtTranslations chinese;
        QVERIFY2(chinese.installed().contains(QStringLiteral("qtwebengine_zh_CN")),
                 "install qt6-translations-l10n");
        // The browser's context menu.
        QCOMPARE(QCoreApplication::translate("RenderViewContextMenuQt", "Copy"),
                 QStringLiteral("复制"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    }

    void aLinkNoBrowserTakesShowsItsAddress() {
        // The offscreen platform has no browser to hand a link to.
        const ModalCloser closer;
        QTest::mouseClick(child<LinkLabel>("Label3"), Qt::LeftButton);
        QTRY_COMPARE(closer.seen().size(), 1);
        QVERIFY(closer.seen().first().text.contains(window_->supportAddress().toString()));
        QVERIFY(closer.seen().first().text.contains(QStringLiteral("无法启动浏览器")));
    }

    void locateWorksAfterTheRendererDies() {
        QSignalSpy finished(browser(), &WebBrowser::loadFinished);
        browser()->page()->setHtml(QStringLiteral("<p>first</p>"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLoadTimeout);
        const qint64 pid = browser()->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QSignalSpy lost(browser(), &WebBrowser::renderProcessLost);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), kLoadTimeout);

        type(QStringLiteral("0"), QStringLiteral("4321"), QStringLiteral("12345"),
             QStringLiteral("移动"));
        pressLocate();
        QVERIFY(browser()->isVisible());
        QVERIFY(browser()->lastAddress().startsWith(kMapBase));
        finished.clear();
        browser()->page()->setHtml(QStringLiteral("<p>again</p>"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().at(0).toBool(),
                                 kLoadTimeout);
    }
};

int main(int argc, char** argv) {
    return runWebEngineTest<Form1Test>(argc, argv);
}

#include "form1_test.moc"
