#pragma once

#include <QString>
#include <QUrl>

// The text a link label shows for an address: its host, and its port only when the
// address names one ("maps.example.com", "127.0.0.1:8437", "[::1]:8437"). User names
// and passwords in the address are never shown.
[[nodiscard]] QString hostLabel(const QUrl& address);
