/*
 * A contraption's lifetime, its twenty preset slots, clipboard exchange of presets, and its
 * document record. The constructor registers with the maker and builds every preset over the
 * processor's property table. The destructor undoes this in reverse order. Slot operations check
 * the slot first and keep CurrentPreset in step. Clipboard text has the form "preset: <maker name>
 * <preset text>". A paste is taken only when the maker name matches and the whole preset text
 * reads.
 */
#include "patch/contraption.h"

#include "patch/host.h"
#include "patch/maker.h"
#include "patch/processor.h"
#include "patch/textscan.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace {

// Valid slots are 0 .. PresetCount - 1, that is 0 .. 19.
bool ValidSlot(int slot) { return slot >= 0 && slot < TSkellingContraption::PresetCount; }

// The maker name of a clipboard preset text, which starts at the ninth character and ends at the
// first space (or at `limit`); npos for the space's position when there is none.
std::string ClipboardName(const std::string& text, size_t limit, size_t& space)
{
    // The name starts after the eight characters of "preset: ". For example, "preset: S2Mixer 0.5"
    // finds the space at 15 and gives "S2Mixer".
    const std::string head = text.substr(0, limit);
    space = head.find(' ', 8);
    return head.substr(8, space == std::string::npos ? std::string::npos : space - 8);
}

} // namespace

TSkellingContraption::TSkellingContraption(TEngineHost* engine, TContraptionMaker* maker, KVSignalProcessor* processor,
                                           const char* name, bool ownsProcessor)
    : Engine(engine), Maker(maker), Name(name ? name : ""), Processor(processor), OwnsProcessor(ownsProcessor)
{
    FormState = std::make_unique<TContraptionFormState>(this);
    Maker->RegisterContraption(this);
    // Without a processor the presets use the shared empty table, so every preset has a table.
    KVPropertyTable* table = Processor ? Processor->GetPropertyTable() : &KVSignalProcessor::EmptyPropertyTable;
    for (auto& preset : Presets)
        preset = std::make_unique<KVPreset>(table);
}

TSkellingContraption::~TSkellingContraption()
{
    Maker->UnregisterContraption(this);
    FormState.reset();
    // The presets go before the processor that holds the table they point at.
    for (auto& preset : Presets)
        preset.reset();
    // A processor that is not owned is left to whoever owns it; only the pointer is dropped.
    if (OwnsProcessor)
        delete Processor;
    Processor = nullptr;
}

void TSkellingContraption::ShowForm() { FormState->ShowForm(); }

void TSkellingContraption::MarkChanged(bool flag)
{
    if (Engine)
        Engine->SetPatchChanged(flag);
    // This holds even without an engine: any change means the values no longer match a stored
    // slot.
    CurrentPreset = -1;
}

KVPreset* TSkellingContraption::GetPreset(int slot)
{
    return ValidSlot(slot) ? Presets[static_cast<size_t>(slot)].get() : nullptr;
}

bool TSkellingContraption::PresetHasData(int slot) const
{
    return ValidSlot(slot) && Presets[static_cast<size_t>(slot)]->HasValues();
}

void TSkellingContraption::StorePreset(int slot)
{
    if (!ValidSlot(slot))
        return;
    Presets[static_cast<size_t>(slot)]->Capture();
    CurrentPreset = slot;
}

void TSkellingContraption::RecallPreset(int slot)
{
    if (!ValidSlot(slot))
        return;
    Presets[static_cast<size_t>(slot)]->Restore();
    CurrentPreset = slot;
}

void TSkellingContraption::ClearPreset(int slot)
{
    if (!ValidSlot(slot))
        return;
    Presets[static_cast<size_t>(slot)]->Clear();
    // Clearing another slot leaves the current slot as it is.
    if (CurrentPreset == slot)
        CurrentPreset = -1;
}

std::string TSkellingContraption::PresetClipboardText(int slot) const
{
    if (!ValidSlot(slot))
        return {};
    std::ostringstream os;
    os << "preset: " << Maker->Name << ' ' << *Presets[static_cast<size_t>(slot)];
    return os.str();
}

void TSkellingContraption::CopyPreset(int slot)
{
    if (!ValidSlot(slot) || !Engine)
        return;
    Engine->Clipboard().SetText(PresetClipboardText(slot));
}

void TSkellingContraption::CutPreset(int slot)
{
    // Copying first puts the slot's values on the clipboard before the clear empties them.
    CopyPreset(slot);
    ClearPreset(slot);
}

void TSkellingContraption::PastePreset(int slot)
{
    if (!ValidSlot(slot) || !Engine)
        return;
    const std::optional<std::string> text = Engine->Clipboard().Text();
    // At least nine characters are required, so a name can start at index 8.
    if (!text || text->size() < 9 || text->compare(0, 7, "preset:") != 0)
        return;
    size_t space = 0;
    const std::string name = ClipboardName(*text, std::string::npos, space);
    // Without a space after the name there is no preset text, so nothing is read.
    if (space == std::string::npos || name != Maker->Name)
        return;
    // The clipboard is outside input: read into a scratch preset that starts as the slot's copy, and
    // take it only when the whole text reads.
    KVPreset& target = *Presets[static_cast<size_t>(slot)];
    KVPreset scratch(target.Table);
    scratch.Assign(target);
    // The preset text begins just after the space that ends the name.
    std::istringstream is(text->substr(space + 1));
    is >> scratch;
    if (!is.fail())
        target.Swap(scratch);
}

bool TSkellingContraption::ClipboardHasPreset() const
{
    if (!Engine)
        return false;
    const std::optional<std::string> text = Engine->Clipboard().Text();
    if (!text)
        return false;
    // Only the first 62 characters are examined, so the name must end within them to match.
    const std::string head = text->substr(0, 62);
    if (head.size() <= 9 || head.compare(0, 7, "preset:") != 0)
        return false;
    size_t space = 0;
    return ClipboardName(head, 62, space) == Maker->Name;
}

std::ostream& WriteNameToken(std::ostream& os, const std::string& name)
{
    // An empty name is quoted so that it still reads back as a token.
    bool quote = name.empty();
    for (char c : name)
        quote = quote || KVText::IsBlank(c);
    if (quote)
        os << '"' << name << '"';
    else
        os << name;
    return os;
}

std::ostream& WriteContraption(std::ostream& os, TSkellingContraption& contraption)
{
    os << contraption.Maker->Name << '\t';
    WriteNameToken(os, contraption.Name);
    os << '\t';
    // Processor is dereferenced, so it must be non-null here; its stream operator writes the
    // parameter text.
    os << *contraption.Processor;
    os << '\t';
    os.write("{ ", 2);
    // The presets are separated by ", " inside "{ " and " }".
    for (int i = 0; i < TSkellingContraption::PresetCount; ++i) {
        if (i > 0)
            os.write(", ", 2);
        os << *contraption.Presets[static_cast<size_t>(i)];
    }
    os.write(" }", 2);
    os.write("{ }", 3);
    WriteFormState(os, *contraption.FormState);
    os << '\t';
    return os;
}
