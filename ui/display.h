#pragma once

// Whether Qt has somewhere to show a window: an X11 or Wayland display, or a platform
// named in QT_QPA_PLATFORM or with -platform.
[[nodiscard]] bool hasDisplay(int argc, char** argv);
