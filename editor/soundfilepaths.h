// Sound-file names as documents store them: relative to the first base folder that holds the file
// (the document's folder, the user's search folders, the program's folder), resolved against the same
// bases when loaded. Also the folders the file dialogs open in, FlushMouseUp, and the directory dialog.
//
// Linux rules: "/" separates ("\" in a stored name is read as "/"); names compare case-sensitively, as
// the file system does (a prefix that matches only when case is ignored names another folder); every
// base ends with "/", so "/a/b/" is no prefix of "/a/bc/x.wav"; an absolute stored name resolves as
// itself only.
//
// Threads: everything runs on the GUI thread except ResolveSoundFileInto, which processors call on the
// audio thread. The GUI thread publishes the bases as an immutable snapshot; a reader counts itself in
// before it loads the snapshot and out when done, and the GUI thread frees a replaced snapshot only
// when no reader is counted in, so a resolve on the audio thread neither waits nor allocates, and never
// sees a freed list, while the settings change the search folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TSettingsStore;

// The search folders and the two fixed bases.
struct TSoundFilePaths
{
    std::vector<std::string> Paths;  // the user's search folders, in order, each ending with "/"
    std::string DocumentDirectory;   // the current document's folder with its "/", empty when none
    std::string ProgramDirectory;    // the executable's folder with its "/"
};

// A copy of the current bases (GUI thread).
TSoundFilePaths SoundFilePaths();
// Replaces the search folders (the settings dialog's Apply), in order; each gets a trailing "/" if it
// lacks one, and empty entries are dropped.
void SetSoundFileSearchPaths(const std::vector<std::string>& paths);
// The folder with exactly one trailing "/" ("" stays ""); how the search list shows a chosen folder.
std::string WithTrailingSlash(const std::string& folder);

// The executable whose folder is the program's base and the application folder; by default the
// running program's. Tests point it elsewhere.
void SetExecutablePath(const std::string& path);

// Key "Software/Fallowmere/Skellidorn/0.7/SFPaths", string values "Path_0", "Path_1", ... without
// gaps. Loading replaces the search folders with the values up to the first missing index, takes the
// program's folder from the executable and forgets the document's folder; it creates no key.
void LoadSoundFilePaths(TSettingsStore& store);
// Writes every search folder under its index and deletes the values of the indices after the last.
// False when the store refuses.
bool SaveSoundFilePaths(TSettingsStore& store);

// The document folder := the path up to and including its last "/" ("" when it has none).
void SetSoundFileDocumentDirectory(const std::string& documentPath);

// The name cut after the first base (document, search folders, program) that is strictly shorter
// than it and a prefix of it; a copy of the name when none is; "" for "".
std::string MakeSoundFileNameRelative(const std::string& name);
// The first existing file of: the name itself when absolute; else document + name, each search
// folder + name, program + name. When none exists, the name as read ("\" as "/"); "" for "".
std::string ResolveSoundFileName(const std::string& name);
// The same into the caller's buffer (PATH_MAX bytes will do), allocating nothing and never waiting
// (audio thread). Returns false, with `out` holding "", when the result does not fit in `size` bytes
// (terminator included); a candidate that does not fit is passed over.
bool ResolveSoundFileInto(const char* name, char* out, std::size_t size);
bool SoundFileExists(const std::string& name);

// The path cut at its last "/" (the "/" removed, but "/" itself for a file in the root); "" when it
// has none.
std::string DirectoryOfPath(const std::string& path);

// The folders the file dialogs open in. Each setter keeps DirectoryOfPath(path); a path without a
// folder leaves that folder unset.
void SetDocumentFolder(const std::string& path);
void SetSoundInFolder(const std::string& path);
void SetSoundOutFolder(const std::string& path);
std::string GetDocumentFolder();  // the document folder, else the user's home folder
std::string GetSoundInFolder();   // its own, else the document folder, else the home folder
std::string GetSoundOutFolder();  // likewise
// The executable's folder, without trailing "/".
std::string GetApplicationFolder();
// Forgets the document, sound-in and sound-out folders (tests).
void ClearRememberedFolders();

// After a file dialog closed with OK: the one left-button release that may still be on its way to the
// window underneath is swallowed when it arrives within 500 ms, unless a left press comes first. It
// returns at once; nothing waits or spins.
void FlushMouseUp();
