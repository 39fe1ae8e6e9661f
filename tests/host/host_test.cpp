/*
 * Runs the real pendrix program with a temporary home and no visible window, and judges it from
 * outside by its run time, exit code and standard error.
 */
#include "common/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QProcessEnvironment offscreenEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return env;
}

}  // namespace

TEST(Host, LoadsTheModuleAndKeepsRunningItsWindow)
{
    QTemporaryDir home;
    QProcess host;
    host.setProcessEnvironment(offscreenEnvironment(home.path()));
    host.start(app::test::binDir() + QStringLiteral("/pendrix"), {});
    ASSERT_TRUE(host.waitForStarted(5000));
    // Still running after start-up: the module was loaded and runs the event loop.
    EXPECT_FALSE(host.waitForFinished(3000)) << host.readAllStandardError().toStdString();
    host.kill();
    host.waitForFinished(3000);
    // The message of the check above reads standard error only when that check fails, so after a
    // good run the whole error output is still unread here.
    EXPECT_FALSE(host.readAllStandardError().contains("cannot load"));
}

TEST(Host, ExitsWithAnErrorWhenTheModuleIsMissing)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("pendrix"));
    // Only the program is copied, so the new folder holds no data/app.so. QFile::copy() carries
    // the permissions over, which keeps the copy executable.
    ASSERT_TRUE(QFile::copy(app::test::binDir() + QStringLiteral("/pendrix"), copy));
    QProcess host;
    host.setProcessEnvironment(offscreenEnvironment(dir.path()));
    host.start(copy, {});
    ASSERT_TRUE(host.waitForFinished(10000));
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_TRUE(host.readAllStandardError().contains("[Host] cannot load data/app.so"));
}
