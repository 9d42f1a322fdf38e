#pragma once

#include <QUrl>

// Opens an address in the user's default web browser, as the desktop's "open" does;
// whether a browser took it.
bool openWithShell(const QUrl& address);
