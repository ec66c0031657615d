/*
 * Opens, forgets and records a contraption's editor form. ShowForm creates the form through the
 * contraption's maker on first use, and FormDestroyed, called from the form's destructor, clears
 * the pointer again. WriteFormState and ReadFormState turn the node and form positions and the
 * open flag into one braced text record and back. Reading ends by reopening the form when the
 * record says it was open.
 */
#include "patch/formstate.h"

#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/maker.h"

#include <istream>
#include <limits>
#include <ostream>

TContraptionFormState::~TContraptionFormState()
{
    // Copying to a local first: the delete reaches FormDestroyed, which nulls the member while the
    // form is being torn down.
    if (TEditorForm* form = Form) {
        // The form's destructor calls FormDestroyed, which forgets it.
        delete form;
        Form = nullptr;
    }
}

void TContraptionFormState::ShowForm()
{
    if (!Form) {
        // The maker may return null, and then nothing is marked changed; a new form marks the
        // contraption changed.
        Form = Contraption->Maker->CreateForm(Contraption);
        if (Form) {
            Form->SetCaption(Contraption->Name);
            Contraption->MarkChanged(true);
        }
    }
    if (!Form)
        return; // a module type without an editor
    Form->UpdateControls();
    Form->ShowInPane();
}

void TContraptionFormState::FormDestroyed()
{
    Form = nullptr;
    Contraption->MarkChanged(true);
}

std::ostream& WriteFormState(std::ostream& os, TContraptionFormState& state)
{
    // Done before FormTop and FormLeft are written, so an open form's record carries its current
    // place.
    if (state.Form)
        state.Form->SaveFormPosition();
    os.write("{ ", 2);
    KVText::WriteInt(os, state.NodeX);
    os.put(' ');
    KVText::WriteInt(os, state.NodeY);
    // Both literals are exactly seven characters, the spaces around the flag and placeholders
    // included.
    os.write(state.Form ? " T Z Z " : " F Z Z ", 7);
    KVText::WriteInt(os, state.FormTop);
    os.put(' ');
    KVText::WriteInt(os, state.FormLeft);
    os.write(" Z Z Z Z ", 9);
    os.write(" }", 2);
    return os;
}

namespace {

bool ReadInt(std::istream& is, int& value)
{
    long long v = 0;
    if (!KVText::ReadInt(is, v))
        return false;
    // A value outside int fails the stream like a bad token, leaving the field unchanged.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        is.setstate(std::ios::failbit);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

std::istream& ReadFormState(std::istream& is, TContraptionFormState& state)
{
    char c = 0;
    char open = 0;
    KVText::TakeChar(is, c); // the brace
    ReadInt(is, state.NodeX);
    ReadInt(is, state.NodeY);
    KVText::TakeChar(is, open);
    KVText::TakeChar(is, c);
    KVText::TakeChar(is, c);
    ReadInt(is, state.FormTop);
    ReadInt(is, state.FormLeft);
    for (int i = 0; i < 5; ++i)
        KVText::TakeChar(is, c); // four placeholders and the closing brace
    // The flag alone decides, as read: a later bad token does not keep a form closed.
    if (open == 'T')
        state.ShowForm();
    return is;
}
