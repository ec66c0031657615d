// The recent-documents list: newest first, no exact repeats, at most ten; read from and written back
// to the settings store as "File_0" .. "File_9" without gaps; and the Reopen submenu built from it.
#include "app/reloadmanager.h"
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <map>
#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;
// Every test reads and writes under the manager's own default key, so the prefix that Stored
// strips is the one the manager writes under.
const std::string Key = QJReloadManager::DefaultKey();

// Gathers only the store's values under Key, with the "Key/" prefix cut off, so "<Key>/File_3"
// comes back as "File_3"; rfind from position 0 is a prefix test, and names outside the key are
// skipped.
std::map<std::string, std::string> Stored(const TMemorySettingsStore& store)
{
    std::map<std::string, std::string> values;
    for (const auto& [name, text] : store.Values())
        if (name.rfind(Key + "/", 0) == 0)
            values[name.substr(Key.size() + 1)] = text;
    return values;
}

TEST(ReloadManager, AddsToTheFrontMovesARepeatUpAndKeepsTen)
{
    struct Case
    {
        const char* what;
        Paths start;
        std::string add;
        Paths expect;
    } cases[] = {
        {"into an empty list", {}, "/a.skh", {"/a.skh"}},
        {"newest first", {"/a.skh"}, "/b.skh", {"/b.skh", "/a.skh"}},
        {"a repeat moves to the front, once", {"/c", "/b", "/a"}, "/a", {"/a", "/c", "/b"}},
        {"the front again changes nothing", {"/c", "/b"}, "/c", {"/c", "/b"}},
        {"letter case makes another path", {"/songs/A.skh"}, "/songs/a.skh", {"/songs/a.skh", "/songs/A.skh"}},
        {"an eleventh drops the oldest",
         {"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2", "/1", "/0"},
         "/10",
         {"/10", "/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2", "/1"}},
        {"a repeat in a full list drops nothing",
         {"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2", "/1", "/0"},
         "/0",
         {"/0", "/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2", "/1"}},
    };
    // A fresh store for each case, so no case sees entries another one saved.
    for (const Case& c : cases) {
        TMemorySettingsStore store;
        QJReloadManager recent(store, Key);
        // Adding from the back makes the last one added the newest, so the list equals start; the
        // ASSERT checks that before the add under test.
        for (auto it = c.start.rbegin(); it != c.start.rend(); ++it)
            recent.Add(*it);
        ASSERT_EQ(recent.Files(), c.start) << c.what;
        recent.Add(c.add);
        EXPECT_EQ(recent.Files(), c.expect) << c.what;
    }
}

TEST(ReloadManager, LoadsTheValuesThatExistAndWritesThemBackWithoutGaps)
{
    TMemorySettingsStore store;
    TSettings settings(store);
    // Opened with creation on, because the store starts with no key at all.
    ASSERT_TRUE(settings.OpenKey(Key, true));
    settings.WriteString("File_0", "/songs/zero.skh");
    settings.WriteString("File_2", "/songs/two.skh");
    settings.WriteString("File_4", ""); // an empty entry is no document
    settings.WriteString("File_10", "/beyond.skh"); // past the ten
    settings.CloseKey();
    {
        // Leaving this scope destroys the manager, and the values checked below show that it
        // writes the list back then: the two entries move to File_0 and File_1, and File_2 and
        // File_4 are gone.
        QJReloadManager recent(store, Key);
        EXPECT_EQ(recent.Files(), (Paths{"/songs/zero.skh", "/songs/two.skh"}));
    }
    auto values = Stored(store);
    EXPECT_EQ(values["File_0"], "/songs/zero.skh");
    EXPECT_EQ(values["File_1"], "/songs/two.skh");
    EXPECT_EQ(values.count("File_2"), 0u);
    EXPECT_EQ(values.count("File_4"), 0u);
    EXPECT_EQ(values["File_10"], "/beyond.skh") << "only the ten indices are the list's";

    // Fewer entries than were stored: the values after the last go.
    {
        // This manager loads the two entries and adds one, giving three; Save writes File_0 to
        // File_2, so File_3 must be absent.
        QJReloadManager recent(store, Key);
        recent.Add("/new.skh");
        EXPECT_TRUE(recent.Save());
    }
    values = Stored(store);
    EXPECT_EQ(values["File_0"], "/new.skh");
    EXPECT_EQ(values["File_1"], "/songs/zero.skh");
    EXPECT_EQ(values["File_2"], "/songs/two.skh");
    EXPECT_EQ(values.count("File_3"), 0u);
}

TEST(ReloadManager, AMissingKeyIsAnEmptyListAndIsMadeOnlyWhenWritten)
{
    TMemorySettingsStore store;
    {
        QJReloadManager recent(store, Key);
        EXPECT_TRUE(recent.Files().empty());
        EXPECT_FALSE(store.KeyExists(Key)) << "reading creates nothing";
    }
    // The destructor wrote the empty list, so the key exists now, although reading alone made
    // nothing.
    EXPECT_TRUE(store.KeyExists(Key));

    // A store that refuses: Save says so, and the destructor does not throw.
    TMemorySettingsStore readOnly;
    // With the store refusing writes, Save returns false; this manager's destructor also runs
    // against that store when the test ends.
    readOnly.ReadOnly = true;
    QJReloadManager recent(readOnly, Key);
    recent.Add("/a.skh");
    EXPECT_FALSE(recent.Save());
}

TEST(ReloadManager, TheReopenMenuNumbersTheEntriesAndOpensTheOneChosen)
{
    TMemorySettingsStore store;
    QJReloadManager recent(store, Key);
    QMenu parent;
    QMenu* reopen = parent.addMenu("&Reopen");
    std::vector<QString> opened;
    auto click = [&](const QString& path) { opened.push_back(path); };

    // An empty list leaves the submenu with no items and disables the parent's Reopen action.
    recent.BuildMenu(reopen, click);
    EXPECT_TRUE(reopen->actions().isEmpty());
    EXPECT_FALSE(reopen->menuAction()->isEnabled()) << "an empty list: Reopen disabled";

    recent.Add("/songs/old.skh");
    recent.Add("/songs/rock&roll.skh");
    recent.BuildMenu(reopen, click);
    // Built twice, the menu must hold two items, not four, since each build drops the previous
    // items.
    recent.BuildMenu(reopen, click); // rebuilt at every opening: the old items go
    ASSERT_EQ(reopen->actions().size(), 2);
    EXPECT_TRUE(reopen->menuAction()->isEnabled());
    // The path added last is newest, so it takes index 0; its ampersand is doubled so that it
    // shows as text.
    EXPECT_EQ(reopen->actions()[0]->text(), "&0 /songs/rock&&roll.skh") << "0 is the access key; & shows as &";
    EXPECT_EQ(reopen->actions()[1]->text(), "&1 /songs/old.skh");
    // Each item hands its path to click unescaped, in the order triggered.
    reopen->actions()[0]->trigger();
    reopen->actions()[1]->trigger();
    EXPECT_EQ(opened, (std::vector<QString>{"/songs/rock&roll.skh", "/songs/old.skh"}));
}

} // namespace
