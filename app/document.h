// A small document framework: an abstract document with a modified flag, the questions put to the
// user about it, and the controller that implements New, Open, Save, Save As, Revert and the close
// test once, in terms of those two. The studio's document and questions are in skdocument.h.
//
// A save reports whether it reached the disk, and every command that saves honours that answer: a
// save that failed counts as a cancelled one, so nothing is closed or replaced over it.
//
// GUI thread only.
#pragma once

#include <string>

class QJDocument
{
public:
    virtual ~QJDocument() = default;

    virtual bool HasFileName() const = 0;
    // An empty untitled patch.
    virtual void New() = 0;
    // Reads the file at `path` into the document; false (the message shown) when it was not read.
    virtual bool Open(const std::string& path) = 0;
    // Replaces the current patch with the file's; false when nothing could be read.
    virtual bool Read() = 0;
    // Writes the document's file; false (the message shown) when it was not written.
    virtual bool Write() = 0;
    // Asks for a file name and writes there; false when cancelled or not written.
    virtual bool SaveAs() = 0;
    // Merges the other sources of change into Modified.
    virtual void UpdateModified() {}
    virtual void ClearModified() { Modified = false; }

    bool Modified = false;
};

class QJDocumentQueries
{
public:
    virtual ~QJDocumentQueries() = default;
    // Save the changes? True for Yes; false for No, and for Cancel with `cancel` set.
    virtual bool AskSaveChanges(bool& cancel) = 0;
    // Discard every change since the last save? True for Yes.
    virtual bool ConfirmRevert() = 0;
    // The document to open, or "" when the user cancelled.
    virtual std::string ChooseFileToOpen() = 0;
};

class QJDocumentController
{
public:
    // Neither is owned; either may be null, and then every command answers false.
    QJDocumentController(QJDocumentQueries* queries, QJDocument* document) : Queries(queries), Document(document) {}

    bool New();
    // Asks for the file first: a cancelled choice asks nothing more.
    bool Open();
    // As Open, for a known path (the recent list and the command line); false for "".
    bool OpenFile(const std::string& path);
    bool Save();
    bool SaveAs();
    // Only for a document with a file name, and only when the user confirms.
    bool Revert();
    // The save-changes question; false when the user cancelled or the save failed.
    bool CanClose();

    QJDocumentQueries* const Queries;
    QJDocument* const Document;

private:
    // Asks whether to save a modified document and saves it when told to; false means stop.
    bool SaveChanges();
    bool OpenPath(const std::string& path);
};
