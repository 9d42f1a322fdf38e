#pragma once

#include <unistd.h>

#include <QApplication>
#include <QTest>

// Runs a QtTest object in an application set up for Qt WebEngine: offscreen unless a
// display is given, and without Chromium's sandbox when running as root, which it refuses.
template <typename TestObject>
int runWebEngineTest(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QApplication app(argc, argv);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}
