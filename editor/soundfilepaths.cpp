/*
 * Keeps the sound-file bases as immutable snapshots that the GUI thread publishes and the audio
 * thread reads without locks, and turns stored names into paths and back by trying the document
 * folder, the search folders and the program folder in that order. Publish copies the current
 * snapshot, changes the copy and swaps the atomic pointer. TReading counts a reader in around each
 * load, and FreeRetired drops old snapshots only while that count is zero. The remembered dialog
 * folders and the cached executable path live in the same state object as plain fields used from
 * the GUI thread. TMouseUpFlush is a self-deleting application event filter behind FlushMouseUp.
 */
#include "editor/soundfilepaths.h"

#include "platform/settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// The published bases. The GUI thread owns every snapshot it made; the current one is reached through
// an atomic pointer. Readers count themselves in before they load the pointer, so a snapshot replaced
// while Readers is 0 can no longer be reached by anyone and is freed (see KVCStringProperty for the
// same scheme). The state is made once and never destroyed, so no reader outlives it at exit.
struct TPathState
{
    // Never null: MakeState installs an empty snapshot before anything can read it.
    std::atomic<const TSoundFilePaths*> Current{nullptr};
    std::atomic<int> Readers{0};
    std::vector<std::unique_ptr<const TSoundFilePaths>> Owned; // GUI thread: current and retired

    std::string ExecutablePath;
    // Set by the first ExecutablePath call or by SetExecutablePath; later calls reuse the cached
    // path, and SetExecutablePath overwrites it whenever it runs.
    bool ExecutableKnown = false;

    // Unset means fall back: sound-in and sound-out fall back to the document folder, and that
    // falls back to the home folder.
    std::optional<std::string> DocumentFolder, SoundInFolder, SoundOutFolder;
};

TPathState* MakeState()
{
    auto* s = new TPathState;
    auto first = std::make_unique<const TSoundFilePaths>();
    s->Current.store(first.get());
    s->Owned.push_back(std::move(first));
    return s;
}

// Made at start-up rather than on first use, so the first resolve on the audio thread allocates nothing.
TPathState* const PathState = MakeState();

TPathState& State() { return *PathState; }

void FreeRetired(TPathState& s)
{
    // With only the current snapshot there is nothing to free, and a counted-in reader may still
    // hold a retired pointer, so everything is kept until a later call finds the count at zero.
    if (s.Owned.size() <= 1 || s.Readers.load(std::memory_order_seq_cst) != 0)
        return;
    const TSoundFilePaths* current = s.Current.load(std::memory_order_relaxed);
    // Every snapshot but the current one goes; a reader that counts in after the zero check loads
    // Current, which is this same pointer because only the GUI thread stores it.
    std::erase_if(s.Owned, [current](const std::unique_ptr<const TSoundFilePaths>& p) { return p.get() != current; });
}

// GUI thread: a changed copy of the current bases becomes current.
template <class Change>
void Publish(Change change)
{
    TPathState& s = State();
    // A relaxed load is enough because the GUI thread is the only writer of Current.
    auto next = std::make_unique<TSoundFilePaths>(*s.Current.load(std::memory_order_relaxed));
    change(*next);
    std::unique_ptr<const TSoundFilePaths> frozen(next.release());
    // Stored seq_cst so it is ordered against the readers' seq_cst increment and load: if
    // FreeRetired then sees Readers at 0, any reader that counts in later loads this new pointer,
    // not a retired one.
    s.Current.store(frozen.get(), std::memory_order_seq_cst);
    // The old snapshot stays in Owned next to the new one until FreeRetired can drop it.
    s.Owned.push_back(std::move(frozen));
    FreeRetired(s);
}

class TReading
{
public:
    TReading() : S(State())
    {
        // Counting in before loading is what lets FreeRetired trust a zero count; with the two
        // steps swapped, a reader could hold a pointer the GUI thread has just freed.
        S.Readers.fetch_add(1, std::memory_order_seq_cst);
        Paths = S.Current.load(std::memory_order_seq_cst);
    }
    ~TReading() { S.Readers.fetch_sub(1, std::memory_order_release); }
    // Not copyable, so each counted-in reader counts out exactly once.
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;

    TPathState& S;
    const TSoundFilePaths* Paths;
};

std::string Slashed(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The folder part of a path, "/" included ("" when there is none).
std::string FolderWithSlash(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const std::string& ExecutablePath()
{
    TPathState& s = State();
    if (!s.ExecutableKnown) {
        if (QCoreApplication::instance()) {
            s.ExecutablePath = QCoreApplication::applicationFilePath().toStdString();
        } else {
            std::error_code ec;
            // On failure the error code is set and the path is empty, so the program base becomes
            // "" and both resolving and cutting skip it.
            s.ExecutablePath = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        }
        s.ExecutableKnown = true;
    }
    return s.ExecutablePath;
}

bool IsFile(const char* path)
{
    struct stat st;
    // Any existing non-directory counts as a file; a failed stat counts as none.
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Writes base + name ("\" in the name as "/") into out; false when it does not fit.
bool Compose(std::string_view base, const char* name, size_t nameLength, char* out, size_t size)
{
    // The +1 is the terminator: a 5-byte base and a 5-byte name need a size of at least 11.
    if (base.size() + nameLength + 1 > size)
        return false;
    if (!base.empty())
        std::memcpy(out, base.data(), base.size());
    char* p = out + base.size();
    for (size_t i = 0; i < nameLength; ++i)
        p[i] = name[i] == '\\' ? '/' : name[i];
    p[nameLength] = '\0';
    return true;
}

bool ResolveWith(const TSoundFilePaths& bases, const char* name, char* out, size_t size)
{
    const size_t length = std::strlen(name);
    // An absolute name, with either slash, skips every base and goes straight to the fallback
    // below.
    const bool absolute = name[0] == '/' || name[0] == '\\';
    if (!absolute) {
        auto tryBase = [&](const std::string& base) {
            // A base is passed over when it is empty or when the composed path does not fit, so
            // one long candidate never stops a later, shorter one.
            return !base.empty() && Compose(base, name, length, out, size) && IsFile(out);
        };
        if (tryBase(bases.DocumentDirectory))
            return true;
        for (const std::string& base : bases.Paths)
            if (tryBase(base))
                return true;
        if (tryBase(bases.ProgramDirectory))
            return true;
    }
    // Found nowhere, or absolute: the name itself.
    if (Compose({}, name, length, out, size))
        return true;
    // Even the bare name did not fit, so the caller gets an empty string and false.
    out[0] = '\0';
    return false;
}

const std::string SettingsKey = std::string(SettingsRootKey) + "/SFPaths";

std::string ValueName(size_t index) { return "Path_" + std::to_string(index); }

// Drops empty entries and gives each folder one trailing slash, so Compose and the prefix test in
// MakeSoundFileNameRelative need no separator of their own.
std::vector<std::string> CleanFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> clean;
    for (const std::string& p : paths)
        if (!p.empty())
            clean.push_back(WithTrailingSlash(p));
    return clean;
}

// A path without a folder gives nullopt, which the Get*Folder functions treat as unset and fall
// back from.
std::optional<std::string> FolderOf(const std::string& path)
{
    std::string folder = DirectoryOfPath(path);
    if (folder.empty())
        return std::nullopt;
    return folder;
}

// Swallows the first left-button release it sees, unless a left press comes first; gone after
// 500 ms either way.
class TMouseUpFlush : public QObject
{
public:
    TMouseUpFlush()
    {
        QCoreApplication::instance()->installEventFilter(this);
        // The timer has this object as its context, so it does not fire after the object is gone;
        // Finish runs at most once either way.
        QTimer::singleShot(500, this, [this] { Finish(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (Done)
            return false;
        const QEvent::Type type = e->type();
        if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress ||
            type == QEvent::MouseButtonDblClick) {
            // Any left-button event ends the flush, but only a release is swallowed, so a new
            // press reaches its widget and the release after it is not lost.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                Finish();
                return type == QEvent::MouseButtonRelease;
            }
        }
        // Other buttons and other events pass through untouched.
        return QObject::eventFilter(watched, e);
    }

private:
    void Finish()
    {
        if (Done)
            return;
        Done = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Deferred, because Finish runs from inside this object's own eventFilter or timer
        // callback.
        deleteLater();
    }

    bool Done = false;
};

} // namespace

TSoundFilePaths SoundFilePaths()
{
    TSoundFilePaths copy;
    {
        // The copy is made while counted in, and FreeRetired runs only after this scope ends, so
        // this reader's own count does not hold back the freeing.
        TReading r;
        copy = *r.Paths;
    }
    FreeRetired(State());
    return copy;
}

std::string WithTrailingSlash(const std::string& folder)
{
    if (folder.empty())
        return folder;
    std::string s = folder;
    // Trailing slashes are stripped down to one character: "/a//" becomes "/a/", and "/" or "///"
    // become "/".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    if (s.back() != '/')
        s.push_back('/');
    return s;
}

void SetSoundFileSearchPaths(const std::vector<std::string>& paths)
{
    std::vector<std::string> clean = CleanFolders(paths);
    Publish([&](TSoundFilePaths& p) { p.Paths = std::move(clean); });
}

void SetExecutablePath(const std::string& path)
{
    TPathState& s = State();
    s.ExecutablePath = path;
    s.ExecutableKnown = true;
}

void LoadSoundFilePaths(TSettingsStore& store)
{
    std::vector<std::string> paths;
    TSettings settings(store);
    // When the key cannot be opened the search list becomes empty, but the program folder is still
    // set.
    if (settings.OpenKey(SettingsKey, false)) {
        for (size_t i = 0;; ++i) {
            const std::string name = ValueName(i);
            // Reading stops at the first missing or unreadable index, so with Path_0 and Path_2
            // but no Path_1 only Path_0 is loaded.
            if (!settings.ValueExists(name))
                break;
            try {
                paths.push_back(settings.ReadString(name));
            } catch (const ESettingsError&) {
                break;
            }
        }
        settings.CloseKey();
    }
    std::vector<std::string> clean = CleanFolders(paths);
    const std::string program = FolderWithSlash(ExecutablePath());
    Publish([&](TSoundFilePaths& p) {
        p.Paths = std::move(clean);
        // After loading, a stored name resolves against no document folder until
        // SetSoundFileDocumentDirectory runs again.
        p.DocumentDirectory.clear();
        p.ProgramDirectory = program;
    });
}

bool SaveSoundFilePaths(TSettingsStore& store)
{
    const TSoundFilePaths bases = SoundFilePaths();
    TSettings settings(store);
    if (!settings.OpenKey(SettingsKey, true))
        return false;
    try {
        for (size_t i = 0; i < bases.Paths.size(); ++i)
            settings.WriteString(ValueName(i), bases.Paths[i]);
        // Deleting the tail keeps the indices free of gaps past the list: with three stored and
        // one now, Path_0 is written and Path_1 and Path_2 are deleted, so Load reads no stale
        // folders back.
        for (size_t i = bases.Paths.size(); settings.ValueExists(ValueName(i)); ++i)
            settings.DeleteValue(ValueName(i));
    } catch (const ESettingsError&) {
        // On failure the key is closed but the store is not flushed.
        settings.CloseKey();
        return false;
    }
    settings.CloseKey();
    store.Flush();
    return true;
}

void SetSoundFileDocumentDirectory(const std::string& documentPath)
{
    const std::string folder = FolderWithSlash(documentPath);
    Publish([&](TSoundFilePaths& p) { p.DocumentDirectory = folder; });
}

std::string MakeSoundFileNameRelative(const std::string& name)
{
    if (name.empty())
        return {};
    const std::string path = Slashed(name);
    TReading r;
    auto cut = [&](const std::string& base) {
        // Only the text is compared, byte for byte, and whether the file exists is never checked:
        // with document "/a/b/", "/a/b/x.wav" gives "x.wav", while "/a/b/" itself stays whole
        // because the base must be strictly shorter.
        return !base.empty() && base.size() < path.size() && path.compare(0, base.size(), base) == 0;
    };
    if (cut(r.Paths->DocumentDirectory))
        return path.substr(r.Paths->DocumentDirectory.size());
    for (const std::string& base : r.Paths->Paths)
        if (cut(base))
            return path.substr(base.size());
    if (cut(r.Paths->ProgramDirectory))
        return path.substr(r.Paths->ProgramDirectory.size());
    return path;
}

std::string ResolveSoundFileName(const std::string& name)
{
    if (name.empty() || name[0] == '\0')
        return {};
    const std::string text(name.c_str()); // a C string, as the properties hold it
    TReading r;
    size_t longest = r.Paths->DocumentDirectory.size();
    for (const std::string& base : r.Paths->Paths)
        longest = std::max(longest, base.size());
    longest = std::max(longest, r.Paths->ProgramDirectory.size());
    // Sized for the longest base plus the name and a terminator, so every candidate fits and
    // ResolveWith never fails for lack of room: bases of 12 and 8 bytes with a 5-byte name give 18
    // bytes.
    std::vector<char> buffer(longest + text.size() + 1);
    ResolveWith(*r.Paths, text.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data());
}

bool ResolveSoundFileInto(const char* name, char* out, std::size_t size)
{
    if (!out || size == 0)
        return false;
    // Cleared first, so a null or empty name leaves "" and is reported as success.
    out[0] = '\0';
    if (!name || name[0] == '\0')
        return true;
    TReading r;
    return ResolveWith(*r.Paths, name, out, size);
}

bool SoundFileExists(const std::string& name)
{
    const std::string resolved = ResolveSoundFileName(name);
    // The resolver falls back to the name itself when no base holds the file, so the result must
    // be checked again.
    return !resolved.empty() && IsFile(resolved.c_str());
}

std::string DirectoryOfPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A file in the root keeps "/" rather than "", so it still has a folder.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A path with no "/" unsets the folder rather than storing "", so the getter falls back.
void SetDocumentFolder(const std::string& path) { State().DocumentFolder = FolderOf(path); }
void SetSoundInFolder(const std::string& path) { State().SoundInFolder = FolderOf(path); }
void SetSoundOutFolder(const std::string& path) { State().SoundOutFolder = FolderOf(path); }

std::string GetApplicationFolder() { return DirectoryOfPath(ExecutablePath()); }

std::string GetDocumentFolder()
{
    const TPathState& s = State();
    // Not the program's folder: installed, it is a system folder the user cannot write to.
    return s.DocumentFolder ? *s.DocumentFolder : QDir::cleanPath(QDir::homePath()).toStdString();
}

std::string GetSoundInFolder()
{
    const TPathState& s = State();
    return s.SoundInFolder ? *s.SoundInFolder : GetDocumentFolder();
}

std::string GetSoundOutFolder()
{
    const TPathState& s = State();
    return s.SoundOutFolder ? *s.SoundOutFolder : GetDocumentFolder();
}

void ClearRememberedFolders()
{
    TPathState& s = State();
    s.DocumentFolder.reset();
    s.SoundInFolder.reset();
    s.SoundOutFolder.reset();
}

void FlushMouseUp()
{
    // Without an application no filter is installed; otherwise the object frees itself through
    // Finish.
    if (QCoreApplication::instance())
        new TMouseUpFlush;
}
