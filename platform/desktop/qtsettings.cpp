/*
 * Adapts TSettingsStore to one QSettings INI file: a key path is a QSettings group and a value is
 * "key/name", always stored as a string. Impl keeps QSettings out of the header. Pending changes
 * are synced by Flush and again at destruction.
 */
#include "platform/desktop/qtsettings.h"

#include <QSettings>
#include <QString>

// ---- TQtSettingsStore ----

struct TQtSettingsStore::Impl
{
    std::unique_ptr<QSettings> Settings;
};

namespace {
QString Path(const std::string& key, const std::string& name)
{
    // ("a/b", "Rate") gives "a/b/Rate".
    return QString::fromStdString(key) + QLatin1Char('/') + QString::fromStdString(name);
}
} // namespace

TQtSettingsStore::TQtSettingsStore() : D(std::make_unique<Impl>())
{
    D->Settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Fallowmere", "Skellidorn");
}

TQtSettingsStore::TQtSettingsStore(const std::string& fileName) : D(std::make_unique<Impl>())
{
    D->Settings = std::make_unique<QSettings>(QString::fromStdString(fileName), QSettings::IniFormat);
}

TQtSettingsStore::~TQtSettingsStore() { D->Settings->sync(); }

bool TQtSettingsStore::KeyExists(const std::string& key)
{
    QSettings& s = *D->Settings;
    s.beginGroup(QString::fromStdString(key));
    // A group holding nothing reads as missing, so a key that was only created exists once its
    // first value is written.
    const bool exists = !s.allKeys().isEmpty();
    s.endGroup();
    return exists;
}

// Makes nothing: it only reports whether the file can be written, and the group appears with the
// first WriteValue.
bool TQtSettingsStore::CreateKey(const std::string&) { return D->Settings->isWritable(); }

std::optional<std::string> TQtSettingsStore::ReadValue(const std::string& key, const std::string& name)
{
    const QVariant v = D->Settings->value(Path(key, name));
    if (!v.isValid())
        return std::nullopt;
    return v.toString().toStdString();
}

bool TQtSettingsStore::WriteValue(const std::string& key, const std::string& name, const std::string& text)
{
    if (!D->Settings->isWritable())
        return false;
    D->Settings->setValue(Path(key, name), QString::fromStdString(text));
    return true;
}

bool TQtSettingsStore::DeleteValue(const std::string& key, const std::string& name)
{
    const QString path = Path(key, name);
    // False when the value is absent, so deleting the same value twice gives false the second
    // time.
    if (!D->Settings->contains(path))
        return false;
    D->Settings->remove(path);
    return true;
}

void TQtSettingsStore::Flush() { D->Settings->sync(); }

TSettingsStore& UserSettingsStore()
{
    // Made on the first call and destroyed at program exit, when its destructor syncs the file.
    static TQtSettingsStore store;
    return store;
}
