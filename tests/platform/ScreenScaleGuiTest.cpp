// The primary screen's scale read through the application's properties (console programs call
// it without linking the picture libraries) gives what the screen itself reports.
#include "platform/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(ScreenScaleGui, MatchesThePrimaryScreen) {
    ASSERT_TRUE(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double expected = screen->devicePixelRatio() * screen->logicalDotsPerInch() / 96.0;
    EXPECT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(platform::PrimaryScreenScale(), expected);
}

} // namespace
