// What a document asks of the window around its patch, besides the patch edits: the tempo it shows,
// the panes' layout (read from the document and written back to it), the caption and the transport
// controls after a new name or a new patch, and the widget that message boxes belong to. The main
// window is one; without a window, KeptLayout keeps what was read.
//
// GUI thread only.
#pragma once

#include <algorithm>
#include <climits>

class QWidget;

// The panes as a document stores them.
struct DocumentLayout
{
    int PatcherWidth = 180; // the patcher pane's width in pixels
    bool PatcherShown = true;
    bool PropertiesShown = true;
};

class DocumentWindow
{
public:
    virtual ~DocumentWindow() = default;

    // The panes as they stand, for the writer.
    virtual DocumentLayout Layout() const = 0;
    // The reader's settings, each at once, in the document's order: the tempo shown in the tempo
    // field (the document sets the clock itself); the width, clamped to what the panes allow; a pane
    // shown or hidden as the View menu's item does it.
    virtual void ShowTempo(double bpm) = 0;
    virtual void SetPatcherWidth(long long width) = 0;
    virtual void SetPatcherShown(bool shown) = 0;
    virtual void SetPropertiesShown(bool shown) = 0;
    // After the document's name changed; after a new patch.
    virtual void UpdateCaption() = 0;
    virtual void UpdateTransportControls() = 0;
    // The window that message boxes and dialogs belong to, and that holds still while a document is
    // read; null when there is none.
    virtual QWidget* Widget() = 0;
};

// No window: the layout is kept as it was read, for writing it back, and the tempo as shown.
class KeptLayout : public DocumentWindow
{
public:
    DocumentLayout Layout() const override { return Kept; }
    void ShowTempo(double bpm) override { Tempo = bpm; }
    // No pane to fit into: a width is kept within 0 .. INT_MAX.
    void SetPatcherWidth(long long width) override
    {
        Kept.PatcherWidth = static_cast<int>(std::clamp<long long>(width, 0, INT_MAX));
    }
    void SetPatcherShown(bool shown) override { Kept.PatcherShown = shown; }
    void SetPropertiesShown(bool shown) override { Kept.PropertiesShown = shown; }
    void UpdateCaption() override {}
    void UpdateTransportControls() override {}
    QWidget* Widget() override { return nullptr; }

    DocumentLayout Kept;
    double Tempo = 120.0;
};
