// A document without a main window: a patcher panel of its own that is never shown, the patch edits
// over it, the layout kept as read, the document, its questions and its controller. Documents are
// read and written here as in the studio, where no window is wanted (the export benchmark, the
// document tests, the fuzzer).
//
// GUI thread only; needs a QApplication (the panel is a widget). The engine outlives it.
#pragma once

#include "app/document.h"
#include "app/documentwindow.h"
#include "app/patchedits.h"
#include "app/skdocument.h"
#include "controls/QJPatcherPanel.h"

class TAudioEngineModule;

class StandaloneDocument
{
public:
    explicit StandaloneDocument(TAudioEngineModule& engine);
    // The patch goes through the panel's events, as the main window's does: every contraption is
    // deleted and the graph keeps no cord of it.
    ~StandaloneDocument();
    StandaloneDocument(const StandaloneDocument&) = delete;
    StandaloneDocument& operator=(const StandaloneDocument&) = delete;

    QJPatcherPanel Panel;
    PatchEdits Edits;
    KeptLayout Layout;
    SKDocument Document;
    SKDocumentQueries Queries;
    QJDocumentController Controller;
};
