#include "shell_open.h"

#include <QDesktopServices>

void openWithShell(const QUrl& address) {
    QDesktopServices::openUrl(address);
}
