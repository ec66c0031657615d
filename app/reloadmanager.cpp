/*
 * Keeps the list of recently closed documents in memory and in the settings store. The constructor
 * reads the values under the key into Entries. Add changes only the in-memory list, and BuildMenu
 * turns it into menu items. Save, also run by the destructor, writes the list back and deletes the
 * values it no longer uses.
 */
#include "app/reloadmanager.h"

#include "platform/settings/settings.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {

// Index 3 gives the value name "File_3".
std::string ValueName(int index) { return "File_" + std::to_string(index); }

} // namespace

std::string QJReloadManager::DefaultKey() { return std::string(SettingsRootKey) + "/Closed Files"; }

QJReloadManager::QJReloadManager(TSettingsStore& store, std::string key) : Store(store), Key(std::move(key))
{
    TSettings settings(Store);
    // Passing false means a missing key is not created, and the list stays empty.
    if (!settings.OpenKey(Key, false))
        return;
    for (int i = 0; i < MaxFiles; ++i) {
        try {
            if (!settings.ValueExists(ValueName(i)))
                continue;
            std::string path = settings.ReadString(ValueName(i));
            if (!path.empty())
                Entries.push_back(std::move(path));
        } catch (const ESettingsError&) {
            // An unreadable entry is one document fewer in the list.
        }
    }
}

QJReloadManager::~QJReloadManager() { Save(); }

void QJReloadManager::Add(const std::string& path)
{
    std::string entry = path;
    const auto same = std::find(Entries.begin(), Entries.end(), path);
    if (same != Entries.end()) {
        entry = std::move(*same);
        Entries.erase(same);
    }
    // After a match is taken out, at most nine entries remain. Without a match, a full list of ten
    // loses its tenth and oldest entry, so the insert brings it back to ten.
    while (static_cast<int>(Entries.size()) > MaxFiles - 1)
        Entries.erase(Entries.begin() + (MaxFiles - 1));
    Entries.insert(Entries.begin(), std::move(entry));
}

void QJReloadManager::BuildMenu(QMenu* menu, const std::function<void(const QString& path)>& click) const
{
    menu->clear();
    for (size_t i = 0; i < Entries.size(); ++i) {
        const QString path = QString::fromStdString(Entries[i]);
        QString shown = path;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The "&" before the index makes the digit 0 to 9 the item's accelerator.
        QAction* item = menu->addAction(QLatin1Char('&') + QString::number(i) + QLatin1Char(' ') + shown);
        item->setData(path);
        // The lambda keeps its own copies of click and path, so each item still works after the
        // caller's function is gone.
        QObject::connect(item, &QAction::triggered, menu, [click, path] {
            if (click)
                click(path);
        });
    }
    menu->menuAction()->setEnabled(!menu->isEmpty());
}

bool QJReloadManager::Save()
{
    TSettings settings(Store);
    if (!settings.OpenKey(Key, true))
        return false;
    bool ok = true;
    try {
        for (size_t i = 0; i < Entries.size(); ++i)
            settings.WriteString(ValueName(static_cast<int>(i)), Entries[i]);
        // Values past the new end are deleted, so a shorter list does not read back old entries on
        // the next start.
        for (int i = static_cast<int>(Entries.size()); i < MaxFiles; ++i)
            if (settings.ValueExists(ValueName(i)))
                settings.DeleteValue(ValueName(i));
    } catch (const ESettingsError&) {
        ok = false;
    }
    settings.CloseKey();
    Store.Flush();
    return ok;
}
