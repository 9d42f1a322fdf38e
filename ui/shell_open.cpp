/*
 * Passes the address to the desktop and returns Qt's answer.
 */
#include "shell_open.h"

#include <QDesktopServices>

bool openWithShell(const QUrl& address) {
    return QDesktopServices::openUrl(address);
}
