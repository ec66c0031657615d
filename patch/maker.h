// Makers and the factory. Every module type has one maker: it carries the type's name, its category
// in the "New" submenu, its help topic and whether only one instance may exist, and it creates the
// type's contraption and, on demand, its editor form. The factory keeps the makers in registration
// order (the order of the "New" items within each category) and lists the live contraptions.
//
// Makers are registered from one explicit list, in the order of the registration table: each module
// unit offers a function that constructs its maker once (a function-local static, whose constructor
// adds it to the factory), and the list (RegisterModuleMakers, modules/makerlist.h) calls those
// functions in order. Nothing depends on the order of static initialisation or on the linker keeping
// an unreferenced object file.
//
// GUI thread only (registration included).
#pragma once

#include "patch/contraption.h"
#include "patch/host.h"
#include "patch/processor.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class TContraptionFactory;

// Instance numbers 1 to 1024 in use by one maker; bit n - 1 stands for number n.
class TInstanceNumberSet
{
public:
    static constexpr int Capacity = 1024;

    void Clear();
    // Sets and returns the lowest clear number, or 0 when all are in use.
    int TakeLowestFree();
    // Numbers outside 1..1024 are ignored.
    void Mark(int number);
    void Free(int number);
    bool Used(int number) const;

private:
    uint32_t Words[Capacity / 32] = {};
};

class TContraptionMaker
{
public:
    // Adds itself to the factory; the destructor removes it.
    TContraptionMaker(const char* name, const char* category, int helpContext, bool singleInstance);
    virtual ~TContraptionMaker();
    TContraptionMaker(const TContraptionMaker&) = delete;
    TContraptionMaker& operator=(const TContraptionMaker&) = delete;

    // A new contraption, owned by the caller, with its processor outside any context; or null when
    // the maker refuses. `name` null or empty: the maker names it.
    virtual TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) = 0;
    // A new editor form for the contraption with its controls loaded, or null when the type has none.
    virtual TEditorForm* CreateForm(TSkellingContraption* contraption);

    // Asks the application to show this type's help topic; nothing when it has none.
    void ShowHelp() const;

    // Called by the contraption's constructor and destructor: name it, mark or free its number, list
    // it in the factory.
    void RegisterContraption(TSkellingContraption* contraption);
    void UnregisterContraption(TSkellingContraption* contraption);

    TContraptionFactory* Factory;
    const char* Name;     // static; the "New" item's caption and the key of contraption records
    const char* Category; // static; one of the six "New" captions
    int HelpContext;      // 0 = no topic
    TInstanceNumberSet UsedNumbers;
    bool SingleInstance;
    TSkellingContraption* Instance = nullptr; // the live contraption of a single-instance maker
};

// The maker of a module type with processor P and editor form F (void for a type without a form).
// P is default-constructible and starts outside any context; F is constructed from the engine and
// the contraption and derives from TEditorForm.
template <class P, class F>
class TMakerTemplate : public TContraptionMaker
{
public:
    using TContraptionMaker::TContraptionMaker;

    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override
    {
        auto processor = std::make_unique<P>();
        auto* contraption = new TSkellingContraption(engine, this, processor.get(), name, true);
        processor.release();
        return contraption;
    }

    TEditorForm* CreateForm(TSkellingContraption* contraption) override
    {
        if constexpr (std::is_void_v<F>) {
            (void)contraption;
            return nullptr;
        } else {
            F* form = new F(contraption->Engine, contraption);
            form->UpdateControls();
            return form;
        }
    }
};

class TContraptionFactory
{
public:
    static constexpr size_t MaxTokenLength = 99;

    // The one factory, made on first use and never destroyed.
    static TContraptionFactory* Instance();

    // The first maker of exactly that name makes it; null when there is none or it refuses.
    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* makerName, const char* instanceName);
    // The first live contraption of exactly that name, or null. Kept by name, so a document's cords
    // find their ends at the same cost however many contraptions there are.
    TSkellingContraption* FindContraption(const std::string& name) const;

    int MakerCount() const { return static_cast<int>(Makers.size()); }
    TContraptionMaker* Maker(int index) const;
    int ContraptionCount() const { return static_cast<int>(Contraptions.size()); }
    // Walks the list to its place: for a look at one, not for a pass over them all.
    TSkellingContraption* Contraption(int index) const;

    // A new document: every maker's numbers become free (single-instance slots are kept).
    void ResetInstanceNumbers();

    void AddMaker(TContraptionMaker* maker);
    void RemoveMaker(TContraptionMaker* maker);
    void AddContraption(TSkellingContraption* contraption);
    void RemoveContraption(TSkellingContraption* contraption);

    // One name token: leading white space skipped; a double-quoted token runs to the closing quote,
    // which is consumed; a bare one to the next white space, which is left. At most 99 characters are
    // kept; the rest of the token is consumed. False when the stream ended before any character.
    static bool ReadToken(std::istream& is, std::string& token);
    // One contraption record. Null, having consumed only the two names, for a maker name that is not
    // registered or a maker that refuses. A text error inside the record leaves the stream failed and
    // still returns the contraption.
    TSkellingContraption* ReadContraption(TEngineHost* engine, std::istream& is);

    // Shows a topic of the help file; set by the application.
    std::function<void(int helpContext)> ShowHelpContext;

    std::vector<TContraptionMaker*> Makers; // in registration order
    // Live, in creation order. Lists, so that a contraption leaves them at the same cost however
    // many there are (a patch is taken apart in the order it was made).
    std::list<TSkellingContraption*> Contraptions;

private:
    TContraptionFactory() = default;

    // The live contraptions again, by the name they were listed under, each name's in creation order.
    std::unordered_map<std::string, std::list<TSkellingContraption*>> ByName;
    // Where each live contraption stands in both.
    struct Listing
    {
        std::list<TSkellingContraption*>::iterator InOrder;
        std::string Name; // the name it was listed under
        std::list<TSkellingContraption*>::iterator InName;
    };
    std::unordered_map<const TSkellingContraption*, Listing> Listings;
};
