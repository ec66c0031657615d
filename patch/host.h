// What the patch model needs from the program around it, as small interfaces: the engine that owns
// the graph (its patch-changed flag and its lock), the clipboard, and a module's editor form. The
// engine, the main window and the editor base implement them; tests implement them with fakes.
#pragma once

#include <optional>
#include <string>

class KVDynSigContext;

// The clipboard's plain text.
class TTextClipboard
{
public:
    virtual ~TTextClipboard() = default;
    // The clipboard's text, or nothing when it holds no text.
    virtual std::optional<std::string> Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

// The audio engine as the contraptions, makers and stages see it.
//
// The engine lock guards the graph: the GUI thread holds it around every structural change, the
// audio thread while it runs a block. It is not counted: taking it twice is harmless and one release
// frees it, and stopping a stream may release it, so callers never wrap code that can stop a stream
// in a scoped guard.
class TEngineHost
{
public:
    virtual ~TEngineHost() = default;

    // Set by every change inside a module's editor; the document merges it into its modified flag.
    virtual void SetPatchChanged(bool changed) = 0;
    virtual bool PatchChanged() const = 0;

    virtual void LockEngine() = 0;
    virtual void UnlockEngine() = 0;

    // The engine's one signal graph.
    virtual KVDynSigContext* SignalContext() = 0;

    virtual TTextClipboard& Clipboard() = 0;
};

// A module's editor form as its contraption's form state sees it. The editor base derives from it;
// the form's destructor calls TContraptionFormState::FormDestroyed.
class TEditorForm
{
public:
    virtual ~TEditorForm() = default;
    // Reloads every control from the processor's properties.
    virtual void UpdateControls() = 0;
    // Copies the form's live position into the form state (FormTop, FormLeft).
    virtual void SaveFormPosition() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Places the form in the properties pane at its stored position, shows it and scrolls the pane
    // so that it is in view.
    virtual void ShowInPane() = 0;
};
