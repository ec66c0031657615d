// The studio's document: the whole patch of the main window (tempo, pane layout, contraptions with
// their parameters, presets and editors, cords), its file name, and the ".skh" text it is kept in;
// and the questions about it, asked in message boxes and the file dialogs.
//
// The text, one item per line, CR LF line ends, "." decimals in every locale:
//     .skh 0.5
//     tempo:            TAB tempo in beats per minute
//     visual1:          TAB patcher pane width, TAB 1/0 patcher shown, TAB 1/0 properties shown
//     contraptions:     TAB one contraption record per node, bottom of the z-order first
//     connections:      TAB source name TAB outlet TAB destination name TAB inlet, one per cord
//     end
// The reader also takes "splitter:" (TAB width), the layout of older documents, and skips any other
// section whole. It reads every line on its own, so a damaged line costs only what it holds: the
// rest loads, and one message lists what was left out. A file is replaced only once its new text is
// wholly on the disk, so a failed or interrupted save leaves the old one as it was; and only a
// regular file is replaced (a named pipe or a device is refused).
//
// The document changes the patch only through the patch edits, and reaches the window around it
// only as a DocumentWindow (documentwindow.h): the main window, or nothing but a kept layout
// (standalonedocument.h), so a document is read and written with or without a main window alike.
//
// GUI thread only. Reading attaches processors and makes cords under the engine lock; the main
// window has stopped audio around every read.
#pragma once

#include "app/document.h"

#include <iosfwd>
#include <string>
#include <vector>

class DocumentWindow;
class KVCStringProperty;
class PatchEdits;
class QString;
class QWidget;
class TAudioEngineModule;
struct TSaveTarget;

class SKDocument : public QJDocument
{
public:
    static constexpr double MinTempo = 1.0;
    static constexpr double MaxTempo = 240.0;
    static constexpr double DefaultTempo = 120.0;

    // The text's captions and messages.
    static const char* const Filter;        // the open dialog's
    static const char* const SaveFilter;    // the save dialog's
    static const char* const SaveError;
    static const char* const OpenError;
    static const char* const NotADocument;
    static const char* const NewerVersion;
    static const char* const ReadErrorCaption;

    // All three outlive the document.
    SKDocument(TAudioEngineModule& engine, PatchEdits& edits, DocumentWindow& window);

    bool HasFileName() const override { return !FileName.empty(); }
    // Clears the patcher (every contraption goes), untitled, tempo 120, instance numbers from 1.
    void New() override;
    // Reads `path` (a relative one from the working folder); the document takes its full name only
    // once the file could be opened. The sound-file names inside are resolved against its folder.
    bool Open(const std::string& path) override;
    // From the document's file. A file that cannot be opened leaves everything as it was (false); a
    // file that is no document, or of a newer version, leaves an empty untitled patch (false); a
    // document loads what it can (true).
    bool Read() override;
    // Writes the document's file, or the file its links lead to, through a new file beside it; what
    // is no regular file there (a named pipe, a socket, a device, a folder) is refused with a message
    // and left as it is.
    bool Write() override;
    // The save dialog, then Write under the chosen name, with the sound-file names re-based on the
    // new folder. A name typed without an extension gains the documents' one; "No" to replacing the
    // file of that name goes back to the dialog with it. A failed write leaves the name, the folder
    // and the sound-file names as they were.
    bool SaveAs() override;
    // Modified := true when the patcher or the engine saw a change.
    void UpdateModified() override;
    // Clears the engine's, the patcher's and the document's own flag.
    void ClearModified() override;

    void SetFileName(const std::string& path) { FileName = path; }
    void FreeFileName() { FileName.clear(); }
    const std::string& GetFileName() const { return FileName; }
    // "Untitled", or the file name after its last "/" up to its first "." (the whole name when it
    // begins with the dot).
    std::string GetTitle() const;
    static std::string TitleOf(const std::string& path);

    // The reader and the writer on streams, for the file operations above and for tests.
    // ReadFrom replaces the patch with the text's (the name is kept, untouched); false when the
    // text is refused.
    bool ReadFrom(std::istream& in);
    void WriteTo(std::ostream& out);
    // The document's text as Write puts it on the disk.
    std::string Text();
    // Why the document is not saved as `path`, which is, or leads to, no regular file.
    static std::string NotAFileMessage(const std::string& path, const TSaveTarget& target);

    TAudioEngineModule& Engine;
    PatchEdits& Edits;
    DocumentWindow& Window;

private:
    enum class TReadResult { NotOpened, Refused, Read };
    TReadResult ReadFile();
    void ShowMessage(const char* text, const char* caption);
    // Re-bases the sound-file names of every contraption (parameters and presets) from the current
    // document folder onto the folder of `path`; `undo` gets back what was changed.
    struct TRenamed
    {
        KVCStringProperty* Property;
        std::string Old;
    };
    void RebaseSoundFiles(const std::string& path, std::vector<TRenamed>& undo);

    std::string FileName; // "" while untitled
};

class SKDocumentQueries : public QJDocumentQueries
{
public:
    static const char* const SaveChangesText;
    static const char* const RevertText;

    // `window` owns the boxes and dialogs; null for none.
    explicit SKDocumentQueries(QWidget* window) : Window(window) {}

    bool AskSaveChanges(bool& cancel) override;
    bool ConfirmRevert() override;
    // The open dialog in the remembered document folder, showing documents; then FlushMouseUp.
    std::string ChooseFileToOpen() override;

    QWidget* Window;
};
