/*
 * Builds each member after the ones it is given, and empties the patch through the edits on
 * destruction.
 */
#include "app/standalonedocument.h"

StandaloneDocument::StandaloneDocument(TAudioEngineModule& engine)
    : Edits(engine, Panel), Document(engine, Edits, Layout), Queries(nullptr), Controller(&Queries, &Document)
{
    Edits.HandlePanelEvents();
}

StandaloneDocument::~StandaloneDocument() { Edits.Clear(); }
