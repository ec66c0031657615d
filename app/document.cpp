/*
 * Implements the document commands over the two interfaces. Each command that replaces the
 * document first settles unsaved changes through SaveChanges, and the modified flag is cleared
 * only after the step that reads or writes the file succeeded.
 */
#include "app/document.h"

bool QJDocumentController::SaveChanges()
{
    // Other sources of change are merged first, so an unmodified document asks nothing.
    Document->UpdateModified();
    if (!Document->Modified)
        return true;
    bool cancel = false;
    const bool save = Queries->AskSaveChanges(cancel);
    if (cancel)
        return false;
    // No gives true without saving; Yes gives the save's result, so a failed save stops the
    // caller.
    return !save || Save();
}

bool QJDocumentController::New()
{
    // Checked before SaveChanges, which uses both without checking.
    if (!Document || !Queries || !SaveChanges())
        return false;
    Document->New();
    Document->ClearModified();
    return true;
}

bool QJDocumentController::OpenPath(const std::string& path)
{
    if (!SaveChanges() || !Document->Open(path))
        return false;
    Document->ClearModified();
    return true;
}

bool QJDocumentController::Open()
{
    if (!Document || !Queries)
        return false;
    const std::string path = Queries->ChooseFileToOpen();
    return !path.empty() && OpenPath(path);
}

bool QJDocumentController::OpenFile(const std::string& path)
{
    if (!Document || !Queries || path.empty())
        return false;
    return OpenPath(path);
}

bool QJDocumentController::Save()
{
    if (!Document)
        return false;
    // Without a file name the save becomes Save As, and its cancel counts as a failure.
    if (Document->HasFileName() ? !Document->Write() : !Document->SaveAs())
        return false;
    Document->ClearModified();
    return true;
}

bool QJDocumentController::SaveAs()
{
    if (!Document || !Document->SaveAs())
        return false;
    Document->ClearModified();
    return true;
}

bool QJDocumentController::Revert()
{
    if (!Document || !Queries || !Document->HasFileName() || !Queries->ConfirmRevert())
        return false;
    if (!Document->Read())
        return false;
    Document->ClearModified();
    return true;
}

bool QJDocumentController::CanClose()
{
    // With nothing to ask, closing goes on.
    if (!Document || !Queries)
        return true;
    return SaveChanges();
}
