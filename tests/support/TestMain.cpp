// Main of every test program: sandboxed environment first, then an offscreen application
// object so that tests of timers, events and widgets have one.
#include "TestEnv.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qbtest::SetUpSandbox();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    qbtest::TearDownSandbox();
    return rc;
}
