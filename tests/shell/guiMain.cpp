// GoogleTest main for the window tests: one QApplication on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (velmora::runtimeStart(argv[0]) != 0) return 1;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
