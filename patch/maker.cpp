/*
 * Gives each maker's contraptions their instance numbers and lists the live contraptions in the
 * factory. A contraption's constructor calls its maker's RegisterContraption, which names it,
 * marks the number in its name and then lists it with AddContraption. AddContraption puts it in a
 * list in creation order and a map by name, and Listings keeps both positions so RemoveContraption
 * can unlink it without a search. ReadContraption reads a record in a fixed order: two name tokens
 * through ReadToken, then the processor, the preset list, one empty group and the form state.
 */
#include "patch/maker.h"

#include "patch/textscan.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

namespace {

// The number of a name that ends in "_" and 1 to 9 decimal digits, when it lies in 1..1024; else 0.
int NameNumber(const std::string& name)
{
    // Walks back over the trailing digits: "Osc_12" stops with start at 4, giving two digits after
    // a '_' and so 12, while "Osc12" and "Osc_" give 0.
    size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    const size_t digits = name.size() - start;
    if (digits < 1 || digits > 9 || start == 0 || name[start - 1] != '_')
        return 0;
    // At most nine digits, so stoi cannot overflow an int; "_0" or "_2000" falls outside 1..1024
    // and gives 0, which Mark and Free ignore.
    const int n = std::stoi(name.substr(start));
    return n >= 1 && n <= TInstanceNumberSet::Capacity ? n : 0;
}

} // namespace

// ---- TInstanceNumberSet ----

void TInstanceNumberSet::Clear() { std::fill(std::begin(Words), std::end(Words), 0u); }

// Full words are skipped whole, and the result counts from 1: the first clear bit at word 1, bit 3
// gives 36.
int TInstanceNumberSet::TakeLowestFree()
{
    for (int w = 0; w < Capacity / 32; ++w) {
        if (Words[w] == 0xffffffffu)
            continue;
        for (int b = 0; b < 32; ++b) {
            if (!(Words[w] & (1u << b))) {
                Words[w] |= 1u << b;
                return w * 32 + b + 1;
            }
        }
    }
    return 0;
}

void TInstanceNumberSet::Mark(int number)
{
    // Number n lives in word (n - 1) / 32, bit (n - 1) % 32, so 33 is word 1, bit 0.
    if (number >= 1 && number <= Capacity)
        Words[(number - 1) / 32] |= 1u << ((number - 1) % 32);
}

void TInstanceNumberSet::Free(int number)
{
    if (number >= 1 && number <= Capacity)
        Words[(number - 1) / 32] &= ~(1u << ((number - 1) % 32));
}

bool TInstanceNumberSet::Used(int number) const
{
    return number >= 1 && number <= Capacity && (Words[(number - 1) / 32] & (1u << ((number - 1) % 32))) != 0;
}

// ---- TContraptionMaker ----

TContraptionMaker::TContraptionMaker(const char* name, const char* category, int helpContext, bool singleInstance)
    : Factory(TContraptionFactory::Instance()), Name(name), Category(category), HelpContext(helpContext),
      SingleInstance(singleInstance)
{
    UsedNumbers.Clear();
    // Makers enter the factory in the order they are constructed, and that is the order Makers
    // keeps.
    Factory->AddMaker(this);
}

TContraptionMaker::~TContraptionMaker() { Factory->RemoveMaker(this); }

TEditorForm* TContraptionMaker::CreateForm(TSkellingContraption*) { return nullptr; }

void TContraptionMaker::ShowHelp() const
{
    // Nothing happens when the type has no topic (0) or the application has set no handler.
    if (HelpContext != 0 && Factory->ShowHelpContext)
        Factory->ShowHelpContext(HelpContext);
}

void TContraptionMaker::RegisterContraption(TSkellingContraption* contraption)
{
    if (SingleInstance) {
        Instance = contraption;
        if (contraption->Name.empty())
            contraption->Name = Name;
    } else if (contraption->Name.empty()) {
        // Names from a document may repeat, so a free number may still be some contraption's name:
        // skip those (giving their numbers back afterwards), so no two contraptions share a new name.
        const std::string prefix = std::string(Name) + "_";
        // Taking 1 because "Osc_1" already exists, then 2 because it is free, leaves 2 marked and
        // gives 1 back after the loop.
        std::vector<int> skipped;
        std::string name;
        for (;;) {
            const int n = UsedNumbers.TakeLowestFree();
            // Every number is marked; name stays empty so the fallback below runs.
            if (n == 0)
                break;
            name = prefix + std::to_string(n);
            if (!Factory->FindContraption(name))
                break;
            skipped.push_back(n);
            // Cleared so that a set that runs out ends the loop with an empty name.
            name.clear();
        }
        for (int n : skipped)
            UsedNumbers.Free(n);
        if (name.empty()) {
            // All 1024 numbers in use: number 0, never marked, or past the set when that is taken.
            name = prefix + "0";
            // Counts from 1025 upward in a long long, so the search cannot overflow before it
            // finds an unused name.
            for (long long n = TInstanceNumberSet::Capacity + 1; Factory->FindContraption(name); ++n)
                name = prefix + std::to_string(n);
        }
        contraption->Name = name;
    } else {
        // A given name marks its number, so later generated names skip it; a name with no number
        // in 1..1024 gives 0, which marks nothing.
        UsedNumbers.Mark(NameNumber(contraption->Name));
    }
    // Listed only after naming, because AddContraption files it under its Name at this moment.
    Factory->AddContraption(contraption);
}

void TContraptionMaker::UnregisterContraption(TSkellingContraption* contraption)
{
    if (SingleInstance) {
        if (Instance == contraption)
            Instance = nullptr;
    } else {
        UsedNumbers.Free(NameNumber(contraption->Name));
    }
    Factory->RemoveContraption(contraption);
}

// ---- TContraptionFactory ----

TContraptionFactory* TContraptionFactory::Instance()
{
    // A function-local static: built once on the first call, with initialisation that the language
    // makes safe across threads.
    static TContraptionFactory* const factory = new TContraptionFactory;
    return factory;
}

TSkellingContraption* TContraptionFactory::CreateContraption(TEngineHost* engine, const char* makerName,
                                                             const char* instanceName)
{
    if (!makerName)
        return nullptr;
    // A linear search in registration order; the first exact match wins.
    for (TContraptionMaker* maker : Makers)
        if (std::strcmp(maker->Name, makerName) == 0)
            return maker->CreateContraption(engine, instanceName);
    return nullptr;
}

TSkellingContraption* TContraptionFactory::FindContraption(const std::string& name) const
{
    const auto it = ByName.find(name);
    // The front of that name's list is the earliest-created contraption with that name.
    return it == ByName.end() ? nullptr : it->second.front();
}

TContraptionMaker* TContraptionFactory::Maker(int index) const
{
    // Casting to unsigned turns a negative index into a huge one, so one comparison rejects both
    // ends.
    return static_cast<unsigned>(index) < Makers.size() ? Makers[static_cast<size_t>(index)] : nullptr;
}

TSkellingContraption* TContraptionFactory::Contraption(int index) const
{
    return static_cast<unsigned>(index) < Contraptions.size() ? *std::next(Contraptions.begin(), index) : nullptr;
}

void TContraptionFactory::ResetInstanceNumbers()
{
    // Only the number sets are cleared; a single-instance maker's Instance pointer stays as it is.
    for (TContraptionMaker* maker : Makers)
        maker->UsedNumbers.Clear();
}

void TContraptionFactory::AddMaker(TContraptionMaker* maker) { Makers.push_back(maker); }

void TContraptionFactory::RemoveMaker(TContraptionMaker* maker)
{
    const auto it = std::find(Makers.begin(), Makers.end(), maker);
    if (it != Makers.end())
        Makers.erase(it);
}

void TContraptionFactory::AddContraption(TSkellingContraption* contraption)
{
    // A second add is ignored, so a contraption is never listed twice.
    if (Listings.count(contraption))
        return;
    // operator[] creates an empty list the first time a name is seen.
    std::list<TSkellingContraption*>& same = ByName[contraption->Name];
    // List iterators stay valid while other elements come and go, so the stored positions allow a
    // constant-time erase later.
    Listings[contraption] = {Contraptions.insert(Contraptions.end(), contraption), contraption->Name,
                             same.insert(same.end(), contraption)};
}

void TContraptionFactory::RemoveContraption(TSkellingContraption* contraption)
{
    const auto it = Listings.find(contraption);
    if (it == Listings.end())
        return;
    Listing& listing = it->second;
    Contraptions.erase(listing.InOrder);
    // Under the name it was listed with, also when it was renamed since.
    const auto entry = ByName.find(listing.Name);
    // The entry exists: AddContraption created it under listing.Name, and it is erased only once
    // empty.
    entry->second.erase(listing.InName);
    // Empty lists are dropped, so ByName holds only names that have live contraptions.
    if (entry->second.empty())
        ByName.erase(entry);
    Listings.erase(it);
}

bool TContraptionFactory::ReadToken(std::istream& is, std::string& token)
{
    token.clear();
    if (!is || !KVText::SkipBlanks(is))
        return false;
    // Reads straight from the stream buffer, so end of input is not flagged by itself; the quoted
    // branch sets eofbit.
    std::streambuf* buf = is.rdbuf();
    int c = buf->sbumpc();
    if (c == '"') {
        // Read to the closing quote, keeping at most MaxTokenLength characters.
        for (;;) {
            c = buf->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                // An unclosed quote still returns true, with the text read so far.
                is.setstate(std::ios::eofbit);
                break;
            }
            if (c == '"')
                break;
            // A 120-character name keeps its first 99 characters; the rest is consumed and
            // dropped.
            if (token.size() < MaxTokenLength)
                token.push_back(static_cast<char>(c));
        }
        return true;
    }
    token.push_back(static_cast<char>(c));
    for (;;) {
        // The blank that ends a bare token is only peeked, so it stays in the stream.
        c = KVText::Peek(is);
        if (c == std::char_traits<char>::eof() || KVText::IsBlank(c))
            break;
        buf->sbumpc();
        if (token.size() < MaxTokenLength)
            token.push_back(static_cast<char>(c));
    }
    return true;
}

TSkellingContraption* TContraptionFactory::ReadContraption(TEngineHost* engine, std::istream& is)
{
    std::string makerName;
    std::string instanceName;
    // A record needs both names; without them nothing is created.
    if (!ReadToken(is, makerName) || !ReadToken(is, instanceName))
        return nullptr;
    TSkellingContraption* contraption = CreateContraption(engine, makerName.c_str(), instanceName.c_str());
    if (!contraption)
        return nullptr;

    is >> *contraption->Processor;
    contraption->Processor->Reset();

    // The twenty presets in braces, separated by commas; "{}" holds none. Slots the list does not
    // reach stay empty; presets beyond the twentieth are read and dropped.
    char c = 0;
    // Input that ends after the processor gives a contraption with no presets and no form state
    // read.
    if (!KVText::TakeChar(is, c))
        return contraption;
    if (c != '{') {
        // The caller still receives the contraption and owns it, with the stream marked failed.
        is.setstate(std::ios::failbit);
        return contraption;
    }
    if (!KVText::TakeChar(is, c))
        return contraption;
    if (c != '}') {
        // Put back so the preset reader sees the first character of the first preset.
        is.putback(c);
        // Built from the same property table, it soaks up every preset past the twentieth; each
        // one overwrites it.
        KVPreset extra(contraption->Processor->GetPropertyTable());
        for (int slot = 0;; ++slot) {
            KVPreset* preset = slot < TSkellingContraption::PresetCount
                                   ? contraption->Presets[static_cast<size_t>(slot)].get()
                                   : &extra;
            is >> *preset;
            // A failed preset or the end of input returns with the slots read so far; "{a,b}"
            // fills slots 0 and 1 and stops at '}'.
            if (!is || !KVText::TakeChar(is, c))
                return contraption;
            if (c == '}')
                break;
            if (c != ',') {
                is.setstate(std::ios::failbit);
                return contraption;
            }
        }
    }

    // The group that is always written empty.
    KVText::TakeChar(is, c);
    // The results of the two reads are not checked.
    KVText::TakeChar(is, c);

    // The form state comes last; a failure here shows only in the stream's state.
    ReadFormState(is, *contraption->FormState);
    return contraption;
}
