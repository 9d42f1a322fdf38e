#pragma once

#include <QWidget>
#include <optional>
#include <string>

// The settings the window starts with.
struct WindowSettings {
    std::u16string sealingKey;
    std::u16string mapBase;
    int gnbBits = 0;  // of a 5G NR cell identity, for the built-in map service
};

// The settings from the environment, or nullopt after a message box has told the user
// which one cannot be used and why; the window then does not start.
[[nodiscard]] std::optional<WindowSettings> readWindowSettings(QWidget* parent = nullptr);
