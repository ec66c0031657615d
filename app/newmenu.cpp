/*
 * Builds the patcher's "New" submenu: BuildNewMenu appends the fixed category submenus first, then
 * puts each maker's item under its category's submenu, found or appended by CategoryMenu, or
 * straight under the root when it has no category. Each item carries its maker as data, which
 * NewMenuItemMaker reads back, and passes that maker to the callback when chosen.
 */
#include "app/newmenu.h"

#include "patch/maker.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

namespace {

// The category submenu of `root` captioned exactly `caption`, made at the end when there is none.
QMenu* CategoryMenu(QMenu* root, const QString& caption)
{
    // Searching by caption lets every maker of a category outside the fixed list share one
    // submenu, made by the first such maker.
    for (QAction* a : root->actions())
        if (a->menu() && a->text() == caption)
            return a->menu();
    QMenu* menu = new QMenu(caption, root);
    root->addMenu(menu);
    return menu;
}

} // namespace

TNewMenuItems BuildNewMenu(QMenu* root, const std::vector<TContraptionMaker*>& makers,
                           const std::function<void(TContraptionMaker*)>& choose)
{
    TNewMenuItems items;
    for (const char* category : NewMenuCategories)
        root->addMenu(new QMenu(QString::fromUtf8(category), root));
    for (TContraptionMaker* maker : makers) {
        // A null category and an empty one both mean no category.
        const bool uncategorised = !maker->Category || !*maker->Category;
        QMenu* parent = uncategorised ? root : CategoryMenu(root, QString::fromUtf8(maker->Category));
        const QString caption = QString::fromUtf8(maker->Name ? maker->Name : "");
        QAction* item = parent->addAction(caption);
        item->setData(QVariant::fromValue(static_cast<void*>(maker)));
        QObject::connect(item, &QAction::triggered, root, [choose, maker] {
            if (choose)
                choose(maker);
        });
        // With two makers captioned alike, the later one's item is the one reported.
        if (caption == QLatin1String("SoundIn"))
            items.SoundIn = item;
        else if (caption == QLatin1String("SoundOut"))
            items.SoundOut = item;
    }
    return items;
}

TContraptionMaker* NewMenuItemMaker(const QAction* item)
{
    if (!item)
        return nullptr;
    return static_cast<TContraptionMaker*>(item->data().value<void*>());
}
