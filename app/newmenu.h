// The "New" submenu of the patcher's pop-up: one submenu per category, in the fixed order below, and
// under each the module types of that category in the makers' registration order. A maker whose
// category is none of the six gets a submenu of its own after them; one without a category stands
// directly under "New".
//
// GUI thread only.
#pragma once

#include <functional>
#include <vector>

class QAction;
class QMenu;
class TContraptionMaker;

inline constexpr const char* NewMenuCategories[] = {"Input / Output", "Signal Generators", "Effects",
                                                    "Filters",        "Mixers",            "Busses"};

// The generated items the main window enables and disables; null when there is no such maker.
struct TNewMenuItems
{
    QAction* SoundIn = nullptr;  // the item captioned "SoundIn"
    QAction* SoundOut = nullptr; // the item captioned "SoundOut"
};

// Appends the categories and the makers' items to `root`. Each item's data is its maker and
// choosing it calls `choose` with the maker. The items and submenus belong to `root`.
TNewMenuItems BuildNewMenu(QMenu* root, const std::vector<TContraptionMaker*>& makers,
                           const std::function<void(TContraptionMaker*)>& choose);
// The maker an item of the submenu stands for, or null.
TContraptionMaker* NewMenuItemMaker(const QAction* item);
