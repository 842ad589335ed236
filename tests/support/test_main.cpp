#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // Headless unless the caller chose another platform, on a screen the main
    // window fits (Qt's own headless screen is 800 x 600).
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (!platform || std::string_view(platform) == "offscreen")
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OSTREL_TEST_SCREEN, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
