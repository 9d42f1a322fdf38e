// How soon the CellSpot window is on screen after launch, linked as the program is (the
// window and the map service, with Qt WebEngine left to the browser module):
//   cellspot  the window as it starts: the browser module is loaded after the first paint
//   eager     the browser loaded and made before the window is shown, as it used to be
// Prints the time of the window's first paint.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>

#include "first_paint.h"
#include "ui/form1.h"
#include "ui/web_browser.h"

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    const QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode != QStringLiteral("cellspot") && mode != QStringLiteral("eager")) {
        std::fputs("usage: cellspot_bench_window_start cellspot|eager\n", stderr);
        return 2;
    }
    Form1 window({u"abcdefg1234", u"http://127.0.0.1:8437", [] { return std::u16string(u"0"); }});
    if (mode == QStringLiteral("eager")) {
        window.findChild<WebBrowser*>(QStringLiteral("WebBrowser1"))->start();
    }
    const FirstPaint probe(&window);
    window.show();
    return QApplication::exec();
}
