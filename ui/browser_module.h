#pragma once

#include <QString>
#include <memory>

#include "ui/browser_engine.h"

// Loads the browser module, found beside the program: PROGRAM_FOLDER/../lib/cellspot/modules/
// (/usr/lib/cellspot/modules for /usr/bin/cellspot, build/lib/cellspot/modules in the
// build tree).
struct LoadedEngine {
    std::unique_ptr<BrowserEngine> engine;  // null when the module could not be loaded
    QString error;                          // why not, for a person
};

[[nodiscard]] LoadedEngine loadBrowserEngine(QWidget* parent, BrowserEngine::Events events);
