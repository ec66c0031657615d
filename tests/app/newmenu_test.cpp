// The "New" submenu built from makers: the six categories in their order, each maker under its own
// category in registration order, an unknown category after the six, a maker without a category
// directly under "New", and the SoundIn and SoundOut items found by caption.
#include "app/newmenu.h"
#include "patch/maker.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

namespace {

// It supplies only a name and a category, so BuildNewMenu can be driven without creating any
// contraption.
class NullMaker : public TContraptionMaker
{
public:
    // The two further constructor arguments are fixed at 0 and false.
    NullMaker(const char* name, const char* category) : TContraptionMaker(name, category, 0, false) {}
    TSkellingContraption* CreateContraption(TEngineHost*, const char*) override { return nullptr; }
};

// The menu as text: "caption" for an item, "caption[...]" for a submenu.
std::string Outline(const QMenu* menu)
{
    // Items are separated by single spaces, and a submenu's contents follow its caption in
    // brackets. An empty submenu shows as "caption[]".
    std::string s;
    for (const QAction* a : menu->actions()) {
        if (!s.empty())
            s += ' ';
        s += a->text().toStdString();
        // The function recurses, so nested submenus appear nested in the string.
        if (a->menu())
            s += '[' + Outline(a->menu()) + ']';
    }
    return s;
}

TEST(NewMenu, CategoriesInOrderAndMakersInRegistrationOrder)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> makers; // name, category
        std::string outline;
    } cases[] = {
        {"no makers: the six empty categories",
         {},
         "Input / Output[] Signal Generators[] Effects[] Filters[] Mixers[] Busses[]"},
        {"registration order within a category, whatever order the categories come in",
         {{"RingAM", "Effects"}, {"SoundIn", "Input / Output"}, {"TestGen", "Signal Generators"},
          {"M2Buss", "Busses"}, {"SDelay", "Effects"}, {"SoundOut", "Input / Output"}},
         "Input / Output[SoundIn SoundOut] Signal Generators[TestGen] Effects[RingAM SDelay] Filters[] Mixers[] "
         "Busses[M2Buss]"},
        {"an unknown category gets a submenu after the six, shared by its makers; case counts",
         {{"Toy", "Toys"}, {"Lfo", "effects"}, {"Toy2", "Toys"}},
         "Input / Output[] Signal Generators[] Effects[] Filters[] Mixers[] Busses[] Toys[Toy Toy2] effects[Lfo]"},
        {"a maker without a category stands under New itself, in its turn",
         {{"Loose", ""}, {"Mix", "Mixers"}, {"Null", nullptr}},
         "Input / Output[] Signal Generators[] Effects[] Filters[] Mixers[Mix] Busses[] Loose Null"},
    };
    // owned keeps the makers alive through the iteration; BuildNewMenu receives only the raw
    // pointers.
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<NullMaker>> owned;
        std::vector<TContraptionMaker*> makers;
        for (const auto& [name, category] : c.makers) {
            owned.push_back(std::make_unique<NullMaker>(name, category));
            makers.push_back(owned.back().get());
        }
        QMenu root;
        // nullptr is passed where the callback for a chosen item goes; these cases read only the
        // menu's structure.
        BuildNewMenu(&root, makers, nullptr);
        EXPECT_EQ(Outline(&root), c.outline) << c.what;
    }
}

// "Loose" is registered first yet comes after all six categories, so uncategorized makers follow
// them. Both "" and nullptr count as no category.
TEST(NewMenu, ItemsCarryTheirMakerAndChoosingOneReportsIt)
{
    NullMaker in("SoundIn", "Input / Output"), gen("TestGen", "Signal Generators"), out("SoundOut", "Input / Output");
    std::vector<TContraptionMaker*> makers{&in, &gen, &out};
    QMenu root;
    std::vector<TContraptionMaker*> chosen;
    // The callback records each chosen maker, so the order of triggers can be checked.
    const TNewMenuItems items = BuildNewMenu(&root, makers, [&](TContraptionMaker* m) { chosen.push_back(m); });
    ASSERT_NE(items.SoundIn, nullptr);
    ASSERT_NE(items.SoundOut, nullptr);
    EXPECT_EQ(items.SoundIn->text(), "SoundIn");
    EXPECT_EQ(NewMenuItemMaker(items.SoundIn), &in);
    EXPECT_EQ(NewMenuItemMaker(items.SoundOut), &out);
    // The first root action is the "Input / Output" submenu's item.
    EXPECT_EQ(NewMenuItemMaker(root.actions().front()), nullptr) << "a category item stands for no maker";
    items.SoundOut->trigger();
    // root.actions()[1] is the "Signal Generators" submenu, and its first item is TestGen's.
    root.actions()[1]->menu()->actions().front()->trigger();
    EXPECT_EQ(chosen, (std::vector<TContraptionMaker*>{&out, &gen}));

    QMenu none;
    // Without makers captioned SoundIn or SoundOut, both fields stay null.
    const TNewMenuItems absent = BuildNewMenu(&none, {&gen}, nullptr);
    EXPECT_EQ(absent.SoundIn, nullptr);
    EXPECT_EQ(absent.SoundOut, nullptr);
}

} // namespace
