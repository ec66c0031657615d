// The settings store over QSettings: the user's file in the XDG config folder (organisation
// "Fallowmere", application "Skellidorn"), or any INI file named by the caller.
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/settings/settings.h"

#include <memory>
#include <string>

// A QSettings file. A key exists while it holds a value or a key below it (QSettings keeps no empty
// groups), so creating a key is a promise that values will follow.
class TQtSettingsStore : public TSettingsStore
{
public:
    // The user's store: Fallowmere/Skellidorn in the XDG config folder.
    TQtSettingsStore();
    // An INI file of the caller's choosing (tests use a temporary folder).
    explicit TQtSettingsStore(const std::string& fileName);
    ~TQtSettingsStore() override;

    bool KeyExists(const std::string& key) override;
    bool CreateKey(const std::string& key) override;
    std::optional<std::string> ReadValue(const std::string& key, const std::string& name) override;
    bool WriteValue(const std::string& key, const std::string& name, const std::string& text) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;
    void Flush() override;

private:
    struct Impl;
    std::unique_ptr<Impl> D;
};

// The store of the running program (TQtSettingsStore of the user), made on first use.
TSettingsStore& UserSettingsStore();
