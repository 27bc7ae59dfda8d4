/*
 * Checks that the GUI tests run on Qt's offscreen platform, with no display.
 */
#include <gtest/gtest.h>

#include <QApplication>

TEST(GuiSuite, RunsOffscreen) { EXPECT_EQ(QGuiApplication::platformName(), "offscreen"); }
