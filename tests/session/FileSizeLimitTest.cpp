// The program under a file size limit: a write past the limit must fail (EFBIG), not end the
// program. Its start-up writes GStreamer's registry, which a fresh registry path forces.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

TEST(FileSizeLimit, TheProgramStartsAndKeepsRunningWhenAWriteGoesPastTheLimit)
{
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("GST_REGISTRY_1_0", dir.filePath("registry.bin"));
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] {
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(VISTREL_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const bool ended = program.waitForFinished(3000);
    EXPECT_FALSE(ended && program.exitStatus() == QProcess::CrashExit)
        << "the program was ended by a signal (exit code " << program.exitCode() << ")";
    program.kill();
    program.waitForFinished(3000);
}

}  // namespace
