// The help pages name every control as its editor shows it: each name in a page's control tables
// (the heads of its rows, several joined by ", " or a range's ends by " to ") is a caption the module
// type's editor shows. And the pages write an apostrophe as "&#39;", which every browser reads,
// never as "&apos;", which simpler ones show as it stands.
#include "studio.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

namespace {

using looktest::Studio;

QString Page(const QString& file)
{
    QFile f(QStringLiteral(SK_HELP_SOURCE_DIR "/") + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What an editor shows in words: its labels, buttons and list items, without the colons and
// shortcut marks around them; the header (the instance's name) left out.
QSet<QString> Captions(const TContraptionForm* form)
{
    QSet<QString> out;
    // A button's single "&" marks its shortcut and "&&" shows as "&"; a label shows its text as it is.
    const auto add = [&out](QString text, bool shortcut) {
        if (shortcut)
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
        text = text.trimmed();
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        if (!text.isEmpty())
            out.insert(text);
    };
    for (const QLabel* l : form->findChildren<QLabel*>())
        if (l->mapTo(form, QPoint(0, 0)).y() >= TContraptionForm::HeaderHeight)
            add(l->text(), l->buddy() != nullptr);
    for (const QAbstractButton* b : form->findChildren<QAbstractButton*>())
        add(b->text(), true);
    for (const QGroupBox* g : form->findChildren<QGroupBox*>())
        add(g->title(), true);
    for (const QComboBox* c : form->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            add(c->itemText(i), false);
    return out;
}

TEST(HelpPages, NameEveryControlAsItsEditorShowsIt)
{
    Studio s;
    s.Form->show();
    int named = 0;
    QSet<int> seen;
    for (TContraptionMaker* m : TContraptionFactory::Instance()->Makers) {
        if (m->HelpContext == 0 || seen.contains(m->HelpContext))
            continue;
        TContraptionForm* form = s.Open(m);
        if (form == nullptr) {
            s.Clear();
            continue;
        }
        seen.insert(m->HelpContext);
        const QSet<QString> captions = Captions(form);
        const QString page = Page(QStringLiteral("%1.html").arg(m->HelpContext));
        ASSERT_FALSE(page.isEmpty()) << m->Name;
        static const QRegularExpression head(QStringLiteral("<th>([^<]*)</th>"));
        for (auto it = head.globalMatch(page); it.hasNext();) {
            QString names = it.next().captured(1);
            names.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            for (QString name : names.split(QRegularExpression(QStringLiteral(", | to ")))) {
                name = name.trimmed();
                ++named;
                EXPECT_TRUE(captions.contains(name))
                    << m->Name << ": the page's \"" << name.toStdString() << "\" is no caption of the editor";
            }
        }
        s.Clear();
    }
    EXPECT_GT(named, 20);
}

TEST(HelpPages, WriteApostrophesAsEveryBrowserReadsThem)
{
    const QStringList pages = QDir(QStringLiteral(SK_HELP_SOURCE_DIR)).entryList({QStringLiteral("*.html")});
    ASSERT_GT(pages.size(), 10);
    for (const QString& p : pages)
        EXPECT_FALSE(Page(p).contains(QStringLiteral("&apos;"))) << p.toStdString();
}

} // namespace
