// The recently closed documents, newest first, at most ten, kept in the settings store under one key
// as the string values "File_0" (newest) to "File_9", and the File > Reopen submenu built from them.
// The list holds the documents the user left, not the one open: the main window adds the path of a
// document when another is opened, a new one is started or the program closes.
//
// GUI thread only.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class TSettingsStore;

class QJReloadManager
{
public:
    static constexpr int MaxFiles = 10;
    // The key the main window keeps its list under.
    static std::string DefaultKey();

    // Reads the list from `key` when it exists (creating nothing): the values of indices 0 to 9 in
    // order, a missing or empty one skipped, so the list closes up. The store must outlive the manager.
    QJReloadManager(TSettingsStore& store, std::string key);
    // Writes the list back (Save).
    ~QJReloadManager();
    QJReloadManager(const QJReloadManager&) = delete;
    QJReloadManager& operator=(const QJReloadManager&) = delete;

    // To the front; an entry equal to it (case counts) moves there instead; the eleventh goes.
    void Add(const std::string& path);
    // Replaces the menu's items with one per entry, captioned "&" + index + " " + the path (a "&" in
    // the path doubled so it shows), each calling `click` with its path; the menu is enabled exactly
    // when it has items.
    void BuildMenu(QMenu* menu, const std::function<void(const QString& path)>& click) const;
    // Writes every entry under its index and deletes the values after the last, creating the key;
    // false when the store refuses.
    bool Save();

    const std::vector<std::string>& Files() const { return Entries; }

private:
    TSettingsStore& Store;
    std::string Key;
    std::vector<std::string> Entries; // newest first
};
