#pragma once

#include <QUrl>

// Opens an address in the user's default web browser, as the desktop's "open" does.
// The outcome is not reported: a link that cannot be opened changes nothing here.
void openWithShell(const QUrl& address);
