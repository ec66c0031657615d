/*
 * TSettings keeps an optional open key, normalises every path before it reaches the store, and
 * turns missing or malformed text into ESettingsError. Numbers go through from_chars and to_chars,
 * so the locale never changes them. TMemorySettingsStore keeps a map from key to a map of name and
 * text, creating every key above a new one as a registry does.
 */
#include "platform/settings/settings.h"

#include <charconv>

// ---- TSettings ----

std::string TSettings::NormalKey(const std::string& path)
{
    // "a\b//c/" gives "a/b/c": empty names between separators are dropped, and a path of
    // separators only gives "".
    std::string out;
    std::string name;
    auto flush = [&] {
        if (!name.empty()) {
            if (!out.empty())
                out += '/';
            out += name;
            name.clear();
        }
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            flush();
        else
            name += c;
    }
    flush();
    return out;
}

bool TSettings::OpenKey(const std::string& path, bool canCreate)
{
    // The open key is cleared first, so a failed open leaves no key open rather than the previous
    // one.
    Current.reset();
    const std::string key = NormalKey(path);
    if (key.empty())
        return false;
    // An existing key is opened without asking the store to create it; CreateKey is tried only
    // when canCreate is set.
    if (!Store.KeyExists(key) && !(canCreate && Store.CreateKey(key)))
        return false;
    Current = key;
    return true;
}

bool TSettings::KeyExists(const std::string& path)
{
    const std::string key = NormalKey(path);
    return !key.empty() && Store.KeyExists(key);
}

const std::string& TSettings::Key() const
{
    if (!Current)
        throw ESettingsError("No settings key is open.");
    return *Current;
}

// With no key open this is false, not an error.
bool TSettings::ValueExists(const std::string& name) { return Current && Store.ReadValue(*Current, name).has_value(); }

std::string TSettings::ReadString(const std::string& name)
{
    const std::optional<std::string> text = Store.ReadValue(Key(), name);
    if (!text)
        throw ESettingsError("The setting \"" + name + "\" is missing under \"" + Key() + "\".");
    return *text;
}

int TSettings::ReadInteger(const std::string& name)
{
    const std::string text = ReadString(name);
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading blanks or "+": "12 " fails because ptr stops before the end, and
    // a number beyond int's range fails with result_out_of_range.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        throw ESettingsError("The setting \"" + name + "\" under \"" + Key() + "\" is not a whole number.");
    return value;
}

bool TSettings::ReadBool(const std::string& name)
{
    const std::string text = ReadString(name);
    // Only these four spellings are accepted; "True" or "yes" raise an error.
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    throw ESettingsError("The setting \"" + name + "\" under \"" + Key() + "\" is not true or false.");
}

void TSettings::WriteString(const std::string& name, const std::string& value)
{
    if (!Store.WriteValue(Key(), name, value))
        throw ESettingsError("The setting \"" + name + "\" under \"" + Key() + "\" cannot be written.");
}

void TSettings::WriteInteger(const std::string& name, int value)
{
    // Sixteen characters hold any 32-bit int; the longest, -2147483648, takes eleven.
    char text[16];
    const auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
    WriteString(name, std::string(text, ptr));
}

void TSettings::WriteBool(const std::string& name, bool value) { WriteString(name, value ? "true" : "false"); }

// False when no key is open or the value was absent.
bool TSettings::DeleteValue(const std::string& name) { return Current && Store.DeleteValue(*Current, name); }

// ---- TMemorySettingsStore ----

bool TMemorySettingsStore::KeyExists(const std::string& key) { return Keys.count(key) != 0; }

bool TMemorySettingsStore::CreateKey(const std::string& key)
{
    if (Keys.count(key))
        return true;
    // An existing key counts as created even when ReadOnly is set, so writes under existing keys
    // still succeed.
    if (ReadOnly)
        return false;
    // Every key above is made as well: "a/b/c" makes "a", "a/b" and then "a/b/c", each with no
    // values.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
        Keys[key.substr(0, slash)];
    Keys[key];
    return true;
}

std::optional<std::string> TMemorySettingsStore::ReadValue(const std::string& key, const std::string& name)
{
    const auto k = Keys.find(key);
    if (k == Keys.end())
        return std::nullopt;
    const auto v = k->second.find(name);
    if (v == k->second.end())
        return std::nullopt;
    return v->second;
}

bool TMemorySettingsStore::WriteValue(const std::string& key, const std::string& name, const std::string& text)
{
    // Creating the key here lets a write make a new key, as the registry does.
    if (!CreateKey(key))
        return false;
    Keys[key][name] = text;
    return true;
}

bool TMemorySettingsStore::DeleteValue(const std::string& key, const std::string& name)
{
    const auto k = Keys.find(key);
    return k != Keys.end() && k->second.erase(name) != 0;
}

std::map<std::string, std::string> TMemorySettingsStore::Values() const
{
    std::map<std::string, std::string> all;
    // Key "a/b" with value "x" gives "a/b/x"; keys without values add nothing.
    for (const auto& [key, values] : Keys)
        for (const auto& [name, text] : values)
            all[key + "/" + name] = text;
    return all;
}
