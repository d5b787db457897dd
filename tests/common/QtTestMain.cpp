// GoogleTest entry point with a QApplication, so widget and painting code can run.
// Unit tests use the offscreen platform unless the caller chose one (the GUI tests run under Xvfb).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_SOURCE_DIR"))
        qputenv("VISTREL_SOURCE_DIR", VISTREL_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("VISTREL_BINARY_DIR"))
        qputenv("VISTREL_BINARY_DIR", VISTREL_DEFAULT_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
