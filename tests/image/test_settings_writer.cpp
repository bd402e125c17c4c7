// The settings writer: what it writes is read back, and a store that cannot be written is told once,
// with the file's name, whatever stands in the way.
#include "image/SettingsWriter.h"
#include "image/common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(SettingsWriter, WritesAndRemovesKeysInTheirGroup)
{
    {
        TSettingsWriter writer("WriterTest");
        writer.Set("Number", 7);
        writer.Set("Gone", "x");
        EXPECT_TRUE(writer.Commit());
    }
    TSettingsWriter("WriterTest").Remove("Gone");
    EXPECT_EQ(ReadSettingInt("WriterTest", "Number", 0, 0, 10), 7);
    EXPECT_EQ(ReadSettingString("WriterTest", "Gone", "none"), "none");
    QSettings("Talvor", "Vistrel").remove("WriterTest");
}

// The store's file or its folder blocked by something of the other kind: every write fails, the first
// failure is told with the file's name, the later ones are not repeated, and nothing throws.
TEST(SettingsWriter, AStoreThatCannotBeWrittenIsToldOnce)
{
    const QString file = QSettings("Talvor", "Vistrel").fileName();
    const QString folder = QFileInfo(file).path();
    struct TCase {
        const char* Name;
        std::function<void()> Block, Unblock;
    };
    const std::vector<TCase> cases = {
        {"the file is a folder",
         [&] {
             QFile::remove(file);
             QDir().mkpath(file);
         },
         [&] { QDir(file).removeRecursively(); }},
        {"the folder is a file",
         [&] {
             QDir(folder).removeRecursively();
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [&] {
             QFile::remove(folder);
             QDir().mkpath(folder);
         }},
        // A section header left open: the store reads nothing of it and will not write over it.
        {"the file is damaged",
         [&] {
             QFile damaged(file);
             ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
             damaged.write("[WriterTest\nValue=0\n");
         },
         [&] { QFile::remove(file); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> told;
        SetSettingsFailureReporter([&](const std::string& Message) { told.push_back(Message); });
        c.Block();
        TSettingsWriter first("WriterTest");
        first.Set("Value", 1);
        EXPECT_FALSE(first.Commit());
        {
            TSettingsWriter second("WriterTest");
            second.Set("Value", 2);
        }
        c.Unblock();
        SetSettingsFailureReporter({});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(file.toStdString()), std::string::npos) << told[0];
        const bool damaged = std::string(c.Name) == "the file is damaged";
        EXPECT_EQ(told[0].find("the file is damaged") != std::string::npos, damaged) << told[0];
        EXPECT_EQ(told[0].find("cannot be written") != std::string::npos, !damaged) << told[0];
        TSettingsWriter after("WriterTest");
        after.Set("Value", 3);
        EXPECT_TRUE(after.Commit());
        QSettings("Talvor", "Vistrel").remove("WriterTest");
    }
}

} // namespace
