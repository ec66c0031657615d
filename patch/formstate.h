// The record of where a contraption's node stands and where its editor form stands, and whether the
// form is open; written into every contraption record of a document so that a loaded patch reopens
// the same editors at the same places. The form exists only while it is shown.
//
// GUI thread only.
#pragma once

#include <iosfwd>

class TSkellingContraption;
class TEditorForm;

class TContraptionFormState
{
public:
    explicit TContraptionFormState(TSkellingContraption* contraption) : Contraption(contraption) {}
    // Deletes the open form, if any, which closes it.
    virtual ~TContraptionFormState();
    TContraptionFormState(const TContraptionFormState&) = delete;
    TContraptionFormState& operator=(const TContraptionFormState&) = delete;

    // Opens the editor (the maker creates it) or, when it is open, reloads and shows it again.
    void ShowForm();
    // Called only by the form's destructor: forgets the form and marks the contraption changed.
    void FormDestroyed();
    bool FormOpen() const { return Form != nullptr; }

    // Left and top of the patcher node; copied from the node just before a document is written.
    int NodeX = 0;
    int NodeY = 0;
    TSkellingContraption* Contraption; // the owner, not owned here
    TEditorForm* Form = nullptr;       // owned; null while closed
    // The form's place in the properties pane's content coordinates, kept while it is closed.
    int FormTop = 0;
    int FormLeft = 0;
};

// "{ NodeX NodeY T|F Z Z FormTop FormLeft Z Z Z Z  }"; the live position of an open form.
std::ostream& WriteFormState(std::ostream& os, TContraptionFormState& state);
// Reads the record (any white space between its tokens; placeholders are any one character each)
// and opens the editor when the flag is "T". Checks nothing else: a bad token fails the stream.
std::istream& ReadFormState(std::istream& is, TContraptionFormState& state);
