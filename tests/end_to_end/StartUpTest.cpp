// The application as a shell starts it: its own process, built from the real main().
#include "WindowFixture.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Whether the process `pid` ignores `signal`, as its /proc status says.
bool ignores(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1U;
        }
    }
    return false;
}

// Past a file-size limit a write then fails with EFBIG, which the writers clean up after,
// instead of SIGXFSZ ending the process with a partial file behind.
TEST(StartUp, TheFileSizeSignalIsIgnored) {
    ASSERT_FALSE(ignores(QCoreApplication::applicationPid(), SIGXFSZ)) << "nothing to inherit";
    QProcess dravik;
    dravik.start(QStringLiteral(DRAVIK_EXECUTABLE), {});
    ASSERT_TRUE(dravik.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return ignores(dravik.processId(), SIGXFSZ); }));
    dravik.kill();
    dravik.waitForFinished();
}

} // namespace
