// A contraption: one module instance in the patch. It holds the processor that makes its sound, the
// maker that made it, its instance name, its twenty presets and the record of its node and editor.
//
// GUI thread only. Deleting a contraption that owns its processor changes the graph: the caller holds
// the engine lock. Storing and recalling presets write property values the audio thread reads, by the
// changed-bit protocol of properties.h.
#pragma once

#include "patch/formstate.h"
#include "patch/preset.h"

#include <array>
#include <iosfwd>
#include <memory>
#include <string>

class KVSignalProcessor;
class TContraptionMaker;
class TEngineHost;

class TSkellingContraption
{
public:
    static constexpr int PresetCount = 20;

    // Registers with the maker, which names it when `name` is null or empty, and makes the twenty
    // presets over the processor's property table.
    TSkellingContraption(TEngineHost* engine, TContraptionMaker* maker, KVSignalProcessor* processor,
                         const char* name, bool ownsProcessor);
    // Unregisters, closes the editor, deletes the presets and then, when it owns it, the processor
    // (whose destructor removes its cords and leaves the context).
    virtual ~TSkellingContraption();
    TSkellingContraption(const TSkellingContraption&) = delete;
    TSkellingContraption& operator=(const TSkellingContraption&) = delete;

    void ShowForm();
    // Sets the engine's patch-changed flag; the current preset becomes none.
    void MarkChanged(bool flag = true);

    // Slots 0..19; null outside.
    KVPreset* GetPreset(int slot);
    bool PresetHasData(int slot) const;
    // These ignore slots outside 0..19.
    void StorePreset(int slot);
    void RecallPreset(int slot);
    void ClearPreset(int slot);
    void CopyPreset(int slot);
    void CutPreset(int slot);
    // Reads this maker's clipboard preset text into the slot; anything else changes nothing. The
    // current preset is left as it is.
    void PastePreset(int slot);
    bool ClipboardHasPreset() const;

    // "preset: " + the maker's name + " " + the preset text of the slot.
    std::string PresetClipboardText(int slot) const;

    TEngineHost* Engine;
    std::unique_ptr<TContraptionFormState> FormState;
    TContraptionMaker* Maker;
    std::string Name;
    KVSignalProcessor* Processor;
    bool OwnsProcessor;
    std::array<std::unique_ptr<KVPreset>, PresetCount> Presets;
    int CurrentPreset = 0; // the slot last stored or recalled, -1 for none
};

// An instance name as a name token reads it back (TContraptionFactory::ReadToken): bare, or in
// double quotes when it is empty or holds white space. The document's cord lines use it as well.
std::ostream& WriteNameToken(std::ostream& os, const std::string& name);

// One contraption record of a document: maker name, tab, instance name, tab, the parameter text, tab,
// the twenty presets in braces, "{ }", the form-state record and a tab. A name that is empty or holds
// white space is written in double quotes, so that it reads back as one token.
std::ostream& WriteContraption(std::ostream& os, TSkellingContraption& contraption);
