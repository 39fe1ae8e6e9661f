// The core home holds the node passwords and the controller secret: the folder is 0700 and every file
// the client writes there is created 0600, whatever the process's umask and whatever mode an older file
// at the same path had.

#include "platform/private_files.h"
#include "proxy/core_config_loader.h"
#include "proxy/desktop_core_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace app::test {
namespace {

#ifndef Q_OS_WIN

int posixModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// With umask 0, any file or folder created without an explicit mode would be readable by everyone.
class CoreHomeModesTest : public AppTest {
protected:
    void SetUp() override { previousMask = ::umask(0); }
    void TearDown() override { ::umask(previousMask); }

    // An older, open core home with an open configuration in it, as an earlier version left it.
    void leaveAnOpenCoreHome()
    {
        ASSERT_TRUE(QDir().mkpath(folders.coreHome()));
        ASSERT_EQ(::chmod(QFile::encodeName(folders.coreHome()).constData(), 0755), 0);
        QFile old(folders.coreHome() + QStringLiteral("/config.yaml"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("secret: old\n");
        old.close();
        ASSERT_EQ(::chmod(QFile::encodeName(old.fileName()).constData(), 0644), 0);
    }

    mode_t previousMask = 0;
};

TEST_F(CoreHomeModesTest, TheCoreHomeIsMadePrivateWhetherNewOrLeftOpen)
{
    QDir(folders.coreHome()).removeRecursively();
    EXPECT_EQ(DesktopCoreService::coreHomeDir(), folders.coreHome());
    EXPECT_EQ(posixModeOf(folders.coreHome()), 0700);

    leaveAnOpenCoreHome();
    EXPECT_EQ(posixModeOf(folders.coreHome()), 0755);
    DesktopCoreService::coreHomeDir();
    EXPECT_EQ(posixModeOf(folders.coreHome()), 0700);
}

TEST_F(CoreHomeModesTest, TheConfigurationIsWrittenOwnerOnlyAndReplacesAnOpenOne)
{
    leaveAnOpenCoreHome();
    CoreConfigLoader::saveConfigFile(QStringLiteral("secret: new\nproxies: []\n"));
    const QString path = CoreConfigLoader::configFilePath();
    EXPECT_EQ(posixModeOf(folders.coreHome()), 0700);
    EXPECT_EQ(posixModeOf(path), 0600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("secret: new\nproxies: []\n"));
    // Nothing of the write is left beside it.
    EXPECT_EQ(QDir(folders.coreHome()).entryList(QDir::Files), QStringList{QStringLiteral("config.yaml")});
}

TEST_F(CoreHomeModesTest, PrivateWritesAndNewFiles)
{
    const QString folder = folders.root() + QStringLiteral("/a/b");
    ASSERT_TRUE(PrivateFiles::makeFolder(folder));
    EXPECT_EQ(posixModeOf(folder), 0700);

    // Whole files: new, and over an open one.
    const QString whole = folder + QStringLiteral("/whole.yaml");
    PrivateFiles::writeFile(whole, "one");
    EXPECT_EQ(posixModeOf(whole), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(whole).constData(), 0666), 0);
    PrivateFiles::writeFile(whole, QByteArray(100000, 'x'));
    EXPECT_EQ(posixModeOf(whole), 0600);
    EXPECT_EQ(QFileInfo(whole).size(), 100000);

    // Streamed files (downloads): an open file left at the path is replaced, not reused.
    const QString streamed = folder + QStringLiteral("/download.tmp");
    {
        QFile old(streamed);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(streamed).constData(), 0644), 0);
    QFile file(streamed);
    ASSERT_TRUE(PrivateFiles::openNew(file));
    file.write("new");
    file.close();
    EXPECT_EQ(posixModeOf(streamed), 0600);

    // A write that cannot happen leaves the target as it was and says why.
    EXPECT_THROW(PrivateFiles::writeFile(folders.root() + QStringLiteral("/missing/x.yaml"), "x"), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(folders.root() + QStringLiteral("/missing")));
}

#endif

}  // namespace
}  // namespace app::test
