// The settings store of the current user, with the semantics of a registry: keys are paths of names
// ("Software/Fallowmere/Skellidorn/0.7/OutStream"; "\" also separates), each key holds named values;
// reading a value that is missing or does not parse is an error, writing creates the key.
//
// The registry semantics and the in-memory store for tests live here, without Qt, so that the engine
// can read and write its device settings through whatever store its owner gives it; the user's
// QSettings file is the back end in platform/desktop/qtsettings.h. Values are kept as text; numbers
// are written and read with "." whatever the locale.
//
// Threads: the user-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A failed read: a missing value, or one that is not of the kind asked for.
class ESettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The back end: text values under keys. Key paths reach it normalised ("a/b/c", no empty names).
class TSettingsStore
{
public:
    virtual ~TSettingsStore() = default;
    virtual bool KeyExists(const std::string& key) = 0;
    // Makes the key (and the keys above it); false when the store cannot.
    virtual bool CreateKey(const std::string& key) = 0;
    virtual std::optional<std::string> ReadValue(const std::string& key, const std::string& name) = 0;
    virtual bool WriteValue(const std::string& key, const std::string& name, const std::string& text) = 0;
    virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;
    // Writes what is pending to the medium.
    virtual void Flush() {}
};

// Keys and values in memory, for tests. A key exists once created, with or without values.
class TMemorySettingsStore : public TSettingsStore
{
public:
    bool KeyExists(const std::string& key) override;
    bool CreateKey(const std::string& key) override;
    std::optional<std::string> ReadValue(const std::string& key, const std::string& name) override;
    bool WriteValue(const std::string& key, const std::string& name, const std::string& text) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;

    // Every value, as "key/name" -> text.
    std::map<std::string, std::string> Values() const;
    // When set, CreateKey fails for every key that does not exist yet (a store that refuses writes).
    bool ReadOnly = false;

private:
    std::map<std::string, std::map<std::string, std::string>> Keys;
};

// The key path below which the studio keeps its settings.
inline constexpr const char* SettingsRootKey = "Software/Fallowmere/Skellidorn/0.7";

// A registry-like cursor on a store: open a key, then read and write its values.
class TSettings
{
public:
    explicit TSettings(TSettingsStore& store) : Store(store) {}

    // Opens `path` (creating it when `canCreate`); false, with no key open, when it does not exist or
    // cannot be made.
    bool OpenKey(const std::string& path, bool canCreate);
    void CloseKey() { Current.reset(); }
    bool KeyExists(const std::string& path);
    const std::optional<std::string>& CurrentKey() const { return Current; }

    bool ValueExists(const std::string& name);
    // Raise ESettingsError when no key is open, the value is missing or it is not of that kind.
    int ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);
    std::string ReadString(const std::string& name);
    // Raise ESettingsError when no key is open or the store refuses.
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);
    bool DeleteValue(const std::string& name);

    // "a\b/c/" -> "a/b/c".
    static std::string NormalKey(const std::string& path);

private:
    const std::string& Key() const;
    TSettingsStore& Store;
    std::optional<std::string> Current;
};
