#include "app/Application.h"

#include <gtest/gtest.h>

// Every test executable runs with the program's own application object (and so its error
// display) on the offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    KovoraApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
