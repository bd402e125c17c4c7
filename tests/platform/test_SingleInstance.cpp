// The single-instance guard: one holder at a time, and a lock left by a dead process is taken over.
#include "platform/SingleInstance.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds)
{
    QTemporaryDir folder;
    {
        TSingleInstance first("QuenbyArts-KIVFP", folder.path());
        EXPECT_TRUE(first.IsFirst());
        TSingleInstance second("QuenbyArts-KIVFP", folder.path());
        EXPECT_FALSE(second.IsFirst());
    }
    TSingleInstance again("QuenbyArts-KIVFP", folder.path());
    EXPECT_TRUE(again.IsFirst());
}

TEST(SingleInstance, StaleLockOfADeadProcessIsTakenOver)
{
    QTemporaryDir folder;
    // The lock file format: pid, application name, host name; pid 999999 does not run.
    QFile stale(folder.filePath("QuenbyArts-KIVFP.lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\nvistrel\n");
    stale.write(QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    TSingleInstance guard("QuenbyArts-KIVFP", folder.path());
    EXPECT_TRUE(guard.IsFirst());
}
