// Sound-file names as documents store them: relative to the first base folder that holds the file
// (the document's folder, the user's search folders, the program's folder), resolved against the same
// bases when loaded. Also the folders the file dialogs open in, FlushMouseUp, and the directory dialog.
//
// Linux rules: "/" separates ("\" in a stored name is read as "/"); names compare case-sensitively;
// every base ends with "/", so "/a/b/" is no prefix of "/a/bc/x.wav"; an absolute stored name
// resolves as itself first.
//
// Threads: everything runs on the GUI thread except ResolveSoundFileInto, which processors call on the
// audio thread. The bases are published as an immutable snapshot that is never freed under a reader,
// so a resolve on the audio thread neither waits nor allocates while the settings change the list.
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
// Replaces the search folders (the settings dialog's Apply); each gets a trailing "/" if it lacks one.
void SetSoundFileSearchPaths(const std::vector<std::string>& paths);

// "Software/Fallowmere/Skellidorn/0.7/SFPaths", values "Path_0", "Path_1", ... without gaps.
void LoadSoundFilePaths(TSettingsStore& store);
void SaveSoundFilePaths(TSettingsStore& store);

// The document folder := the path up to and including its last "/".
void SetSoundFileDocumentDirectory(const std::string& documentPath);

// The name cut after the first base (document, search folders, program) that is strictly shorter
// than it and a prefix of it; a copy of the name when none is; "" for "".
std::string MakeSoundFileNameRelative(const std::string& name);
// The first existing file of: the name itself when absolute, document + name, each search folder +
// name, program + name; else the name unchanged; "" for "".
std::string ResolveSoundFileName(const std::string& name);
// The same into the caller's buffer, allocating nothing and never waiting (audio thread). Returns
// false, with `out` holding "", when the result does not fit in `size` bytes (terminator included).
bool ResolveSoundFileInto(const char* name, char* out, std::size_t size);
bool SoundFileExists(const std::string& name);

// The path cut at its last "/" (the "/" removed); "" when it has none.
std::string DirectoryOfPath(const std::string& path);

// The folders the file dialogs open in.
void SetDocumentFolder(const std::string& path);
void SetSoundInFolder(const std::string& path);
void SetSoundOutFolder(const std::string& path);
std::string GetDocumentFolder();  // the document folder, else the program's
std::string GetSoundInFolder();   // its own, else the document folder, else the program's
std::string GetSoundOutFolder();  // likewise

// After a file dialog closed with OK: swallows the one left-button release that may still be on its
// way to the window underneath, waiting at most 500 ms, without a busy wait.
void FlushMouseUp();
