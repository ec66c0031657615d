/*
 * Runs the registry-style TSettings interface over an in-memory store and a QSettings file store,
 * and expects the same results from both. Values are reached only through a key opened with
 * OpenKey. Reads throw ESettingsError when no key is open, when the value is missing or when its
 * text does not fit the type. The file store must keep values across instances, and a read-only
 * memory store refuses new keys.
 */
#include "platform/desktop/qtsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Both back ends pass the same behaviour.
struct StoreCase
{
    const char* Name;
    // Takes the test's temporary folder so the file store's file lives inside it; the memory store
    // ignores it.
    std::function<std::unique_ptr<TSettingsStore>(const QTemporaryDir&)> Make;
};

const StoreCase Stores[] = {
    {"memory", [](const QTemporaryDir&) { return std::make_unique<TMemorySettingsStore>(); }},
    {"qsettings",
     [](const QTemporaryDir& dir) {
         return std::make_unique<TQtSettingsStore>(dir.filePath("settings.conf").toStdString());
     }},
};

} // namespace

TEST(Settings, RegistrySemanticsOnEveryStore)
{
    for (const StoreCase& c : Stores) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto store = c.Make(dir);
        TSettings reg(*store);

        // The key is given with backslashes and a leading separator, and CurrentKey shows it kept
        // as a slash path without that leading separator.
        const std::string key = std::string("\\") + SettingsRootKey + "\\OutStream";
        EXPECT_FALSE(reg.KeyExists(key));
        EXPECT_FALSE(reg.OpenKey(key, false));
        EXPECT_THROW(reg.ReadInteger("DeviceID"), ESettingsError); // no key open
        ASSERT_TRUE(reg.OpenKey(key, true));
        EXPECT_EQ(*reg.CurrentKey(), "Software/Fallowmere/Skellidorn/0.7/OutStream");
        reg.WriteInteger("DeviceID", 2);
        reg.WriteInteger("Negative", -32768);
        reg.WriteBool("Maximized", true);
        const std::string tricky = "/home/me/My Sounds, old; =x@y \"q\" \\ ä";
        reg.WriteString("Path_0", tricky);
        reg.WriteString("Number text", "12abc");
        reg.CloseKey();

        // A trailing slash and a bare ancestor path both count as existing keys.
        EXPECT_TRUE(reg.KeyExists("Software/Fallowmere/Skellidorn/0.7/OutStream/"));
        EXPECT_TRUE(reg.KeyExists("Software/Fallowmere"));
        ASSERT_TRUE(reg.OpenKey("Software/Fallowmere/Skellidorn/0.7/OutStream", false));
        EXPECT_EQ(reg.ReadInteger("DeviceID"), 2);
        EXPECT_EQ(reg.ReadInteger("Negative"), -32768);
        EXPECT_TRUE(reg.ReadBool("Maximized"));
        EXPECT_EQ(reg.ReadString("Path_0"), tricky);
        // An integer reads back as its decimal text, while text with trailing letters such as
        // "12abc" is not read as a number.
        EXPECT_EQ(reg.ReadString("DeviceID"), "2");
        EXPECT_TRUE(reg.ValueExists("DeviceID"));
        EXPECT_FALSE(reg.ValueExists("BufferSize"));
        EXPECT_THROW(reg.ReadInteger("BufferSize"), ESettingsError); // missing
        EXPECT_THROW(reg.ReadInteger("Number text"), ESettingsError); // not a number
        EXPECT_THROW(reg.ReadBool("Path_0"), ESettingsError);
        EXPECT_TRUE(reg.DeleteValue("DeviceID"));
        EXPECT_FALSE(reg.DeleteValue("DeviceID"));
        EXPECT_FALSE(reg.ValueExists("DeviceID"));
        store->Flush();
    }
}

TEST(Settings, AQSettingsFileKeepsValuesAcrossStores)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("kept.conf").toStdString();
    {
        TQtSettingsStore store(file);
        TSettings reg(store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/InStream", true));
        reg.WriteInteger("BufferSize", 32768);
    }
    TQtSettingsStore again(file);
    TSettings reg(again);
    ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/InStream", false));
    EXPECT_EQ(reg.ReadInteger("BufferSize"), 32768);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("BufferSize=32768"));
}

TEST(Settings, AMemoryKeyMayExistWithoutValuesAndAReadOnlyStoreRefusesNewKeys)
{
    TMemorySettingsStore store;
    TSettings reg(store);
    ASSERT_TRUE(reg.OpenKey("A/B", true));
    reg.CloseKey();
    EXPECT_TRUE(reg.OpenKey("A/B", false));
    EXPECT_FALSE(reg.ValueExists("x"));
    store.ReadOnly = true;
    // This failed OpenKey also drops the key opened before it, which is why the write below
    // throws; an existing key still opens even with create requested.
    EXPECT_FALSE(reg.OpenKey("A/C", true));
    EXPECT_THROW(reg.WriteInteger("x", 1), ESettingsError); // no key open
    EXPECT_TRUE(reg.OpenKey("A/B", true));
}
