/*
 * Sets text with quotes, braces and spaces through TSystemClipboard, reads it back unchanged, and
 * checks that clearing Qt's clipboard leaves Text() without a value.
 */
#include "platform/desktop/systemclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(SystemClipboard, RoundTripsPlainText)
{
    TSystemClipboard clip;
    const std::string text = "preset: TestGen { 440.5, \"a b\" }";
    clip.SetText(text);
    ASSERT_TRUE(clip.Text().has_value());
    EXPECT_EQ(*clip.Text(), text);
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(clip.Text().has_value());
}
