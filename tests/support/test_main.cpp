// Test programs' entry: every test runs with an application object on the offscreen platform,
// whether CTest runs one test per process or the whole program runs at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where tests find the sources and the built programs.
    if (qEnvironmentVariableIsEmpty("PESAGEM_SOURCE_DIR"))
        qputenv("PESAGEM_SOURCE_DIR", PESAGEM_SOURCE_DIR_PATH);
    if (qEnvironmentVariableIsEmpty("PESAGEM_BINARY_DIR"))
        qputenv("PESAGEM_BINARY_DIR", PESAGEM_BINARY_DIR_PATH);
    // Qt wants a private runtime folder; a service or CI account often has none.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QByteArray("/tmp/pesagem-runtime-") + QByteArray::number(getuid());
        if (mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", dir);
    }
    // The technician's log of windows and tools run by tests stays out of the user's own.
    if (qEnvironmentVariableIsEmpty("PESAGEM_LOG_DIR"))
        qputenv("PESAGEM_LOG_DIR",
                QByteArray("/tmp/pesagem-test-log-") + QByteArray::number(getuid()));
    // The station's state folder (serial settings, default label files) of tests: in the build
    // tree, not the user's own.
    if (qEnvironmentVariableIsEmpty("XDG_STATE_HOME"))
        qputenv("XDG_STATE_HOME", PESAGEM_BINARY_DIR_PATH "/test-state");
    // The station key and Qt's own settings of programs run by tests stay out of the user's.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        const QByteArray dir =
            QByteArray("/tmp/pesagem-test-config-") + QByteArray::number(getuid());
        if (mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) qputenv("XDG_CONFIG_HOME", dir);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
