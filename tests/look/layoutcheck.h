// Whether a window reads right: every caption whole inside its own widget, and nothing a widget
// draws lying over what another draws.
//
// A window is taken apart into pieces: the visible widgets that draw something, each with the
// area it draws in (window coordinates). A caption's area is the rectangle where the style puts
// its text (a label's text, a check box's box and text, a group box's title); the program's own
// controls draw where their pixels differ from the background they are drawn on (a knob's round
// face and ticks, not the corners of its box); Qt's other controls draw over their whole
// rectangle. Plain containers draw nothing and are looked into; a tab widget's pages are looked at
// one by one.
//
// Text rectangles come from the font's metrics, which hinting may move by a pixel: a text may
// stand out of its widget by one pixel. Two pieces overlap when they share a pixel, so captions
// that only touch (and read as one) count too; the windows leave a clear pixel or more between.
#pragma once

#include "controls/flatbutton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace layoutcheck {

struct Piece
{
    QWidget* Widget = nullptr;
    QRegion Drawn;       // window coordinates
    QString Text;        // what it shows, for the report; empty for a control without a caption
    bool Title = false;  // a group box's title: its own children must keep off it too
};

// Two pieces drawn over each other, each named by its class and its text.
struct Overlap
{
    std::string First, Second;
    std::string Text() const { return First + " and " + Second; }
};

struct Report
{
    std::vector<std::string> Cut;  // captions that do not fit their widget
    std::vector<Overlap> Overlaps; // pairs of pieces drawn over each other
};

inline constexpr int Slack = 1;

inline std::string Name(const QWidget* w, const QString& text)
{
    std::string s = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        s += " " + w->objectName().toStdString();
    if (!text.isEmpty())
        s += " \"" + text.toStdString() + "\"";
    return s;
}

inline std::string RectText(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The text as a button shows it: "&&" as "&", a single "&" marks the shortcut and is not drawn.
inline QString Shown(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Whether `inner` lies inside `outer`, give or take the slack.
inline bool Inside(const QRect& inner, const QRect& outer)
{
    return outer.adjusted(-Slack, -Slack, Slack, Slack).contains(inner);
}

inline bool Overlaps(const QRegion& a, const QRegion& b) { return a.intersects(b); }

// Where a label draws its text, in its own coordinates, as QLabel lays out plain text.
inline QRect LabelTextRect(const QLabel* l)
{
    const QFontMetrics fm(l->font());
    const int m = l->margin();
    QRect cr = l->contentsRect().adjusted(m, m, -m, -m);
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            cr.setLeft(cr.left() + indent);
        if (align & Qt::AlignRight)
            cr.setRight(cr.right() - indent);
        if (align & Qt::AlignTop)
            cr.setTop(cr.top() + indent);
        if (align & Qt::AlignBottom)
            cr.setBottom(cr.bottom() - indent);
    }
    int flags = int(align);
    if (l->wordWrap())
        flags |= Qt::TextWordWrap;
    const QString text = l->buddy() ? Shown(l->text()) : l->text();
    return l->style()->itemTextRect(fm, cr, flags, l->isEnabled(), text);
}

inline QStyleOptionButton ButtonOption(const QAbstractButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    return opt;
}

inline bool HasChildWidgets(const QWidget* w)
{
    for (const QObject* o : w->children())
        if (const auto* c = qobject_cast<const QWidget*>(o); c != nullptr && !c->isWindow())
            return true;
    return false;
}

// A plain widget that holds others. A plain widget without children is a picture of the program's
// own (a class without its own meta-object names its base), looked at by its pixels.
inline bool IsPlain(const QWidget* w)
{
    const QString c = QString::fromLatin1(w->metaObject()->className());
    if (c == QLatin1String("QWidget") || c == QLatin1String("TAlignPanel") || c == QLatin1String("TMousePanel") ||
        c == QLatin1String("QStackedWidget"))
        return true;
    // A frame that draws no edge and fills nothing is only a holder.
    if (c == QLatin1String("QFrame")) {
        const auto* f = static_cast<const QFrame*>(w);
        return f->frameShape() == QFrame::NoFrame && !f->autoFillBackground();
    }
    return false;
}

class Collector
{
public:
    explicit Collector(QWidget* window) : Window(window) {}

    // The pieces of `root` and of everything in it, checking each caption on the way.
    void Collect(QWidget* root, std::vector<Piece>& out)
    {
        for (QObject* o : root->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || w->isWindow() || !w->isVisibleTo(Window))
                continue;
            Visit(w, out);
        }
    }

    void CheckPairs(const std::vector<Piece>& pieces)
    {
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                const Piece& a = pieces[i];
                const Piece& b = pieces[j];
                // A piece inside a framed one (a group box's controls) lies over its frame by design,
                // but never over its title.
                if (!a.Title && a.Widget->isAncestorOf(b.Widget))
                    continue;
                if (!b.Title && b.Widget->isAncestorOf(a.Widget))
                    continue;
                if (a.Widget == b.Widget)
                    continue;
                if (Overlaps(a.Drawn, b.Drawn))
                    Result.Overlaps.push_back(
                        {Name(a.Widget, a.Text) + " at " + RectText(a.Drawn.boundingRect()),
                         Name(b.Widget, b.Text) + " at " + RectText(b.Drawn.boundingRect()) + ", sharing " +
                             RectText(a.Drawn.intersected(b.Drawn).boundingRect())});
            }
    }

    Report Result;

private:
    QRect ToWindow(const QWidget* w, const QRect& r) const
    {
        return QRect(w->mapTo(Window, r.topLeft()), r.size());
    }

    // The part of w's rectangle its ancestors leave visible, in window coordinates.
    QRect Visible(const QWidget* w, const QRect& local) const
    {
        QRect r = ToWindow(w, local.intersected(w->rect()));
        for (const QWidget* p = w->parentWidget(); p != nullptr && p != Window; p = p->parentWidget())
            r = r.intersected(ToWindow(p, p->rect()));
        return r.intersected(Window->rect());
    }

    void Cut(const QWidget* w, const QString& text, const QRect& textRect, const QRect& room)
    {
        Result.Cut.push_back(Name(w, text) + ": text " + RectText(textRect) + " in " + RectText(room));
    }

    // A caption must fit its widget and the widget's parent, which clips it.
    void CheckText(QWidget* w, const QString& text, const QRect& textRect, const QRect& room)
    {
        if (!Inside(textRect, room)) {
            Cut(w, text, textRect, room);
            return;
        }
        const QRect inParent(w->mapToParent(textRect.topLeft()), textRect.size());
        if (w->parentWidget() && !Inside(inParent, w->parentWidget()->rect()))
            Cut(w, text, inParent, w->parentWidget()->rect());
    }

    void Add(std::vector<Piece>& out, QWidget* w, const QRect& local, const QString& text, bool title = false)
    {
        const QRect r = Visible(w, local);
        if (!r.isEmpty())
            out.push_back({w, QRegion(r), text, title});
    }

    // The pixels of the control that differ from its background, within what its ancestors show.
    void AddPainted(std::vector<Piece>& out, QWidget* w)
    {
        const QPixmap shot = w->grab();
        if (shot.devicePixelRatio() != 1.0) {
            Add(out, w, w->rect(), QString());
            return;
        }
        const QImage img = shot.toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = w->palette().color(w->backgroundRole()).rgb();
        QRegion painted;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width();) {
                if (img.pixel(x, y) == background) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < img.width() && img.pixel(x, y) != background)
                    ++x;
                painted += QRect(start, y, x - start, 1);
            }
        const QRegion shown = painted.translated(w->mapTo(Window, QPoint(0, 0))).intersected(Visible(w, w->rect()));
        if (!shown.isEmpty())
            out.push_back({w, shown, QString(), false});
    }

    void Visit(QWidget* w, std::vector<Piece>& out)
    {
        if (IsPlain(w)) {
            if (HasChildWidgets(w))
                Collect(w, out);
            else
                AddPainted(out, w);
            return;
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            Add(out, w, w->rect(), QString());
            // Each page on its own: only one shows at a time.
            const int shown = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                std::vector<Piece> page;
                Collect(tabs->widget(i), page);
                CheckPairs(page);
            }
            tabs->setCurrentIndex(shown);
            return;
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || l->frameShape() != QFrame::NoFrame || l->autoFillBackground()) {
                Add(out, w, w->rect(), l->text());
                if (!l->text().isEmpty())
                    CheckText(w, l->text(), LabelTextRect(l), l->contentsRect());
                return;
            }
            const QRect t = LabelTextRect(l);
            CheckText(w, l->text(), t, w->rect());
            Add(out, w, t, l->text());
            return;
        }
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
            const QStyleOptionButton opt = ButtonOption(b);
            const QRect box = w->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator
                                                               : QStyle::SE_RadioButtonIndicator,
                                                         &opt, w);
            Add(out, w, box, Shown(b->text()));
            if (b->text().isEmpty())
                return;
            const QRect contents = w->style()->subElementRect(check ? QStyle::SE_CheckBoxContents
                                                                    : QStyle::SE_RadioButtonContents,
                                                              &opt, w);
            const QRect t = w->style()->itemTextRect(QFontMetrics(w->font()), contents,
                                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                                     w->isEnabled(), b->text());
            CheckText(w, Shown(b->text()), t, w->rect());
            Add(out, w, t, Shown(b->text()));
            return;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            Add(out, w, w->rect(), Shown(b->text()));
            if (!b->text().isEmpty()) {
                const QStyleOptionButton opt = ButtonOption(b);
                const QRect contents = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
                const QRect t = w->style()->itemTextRect(QFontMetrics(w->font()), contents,
                                                         Qt::AlignCenter | Qt::TextShowMnemonic, w->isEnabled(),
                                                         b->text());
                CheckText(w, Shown(b->text()), t, contents);
            }
            return;
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            Add(out, w, w->rect(), c->currentText());
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            opt.frame = c->hasFrame();
            const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
            const QFontMetrics fm(w->font());
            for (int i = 0; i < c->count(); ++i) {
                const QRect t = w->style()->itemTextRect(fm, field, Qt::AlignLeft | Qt::AlignVCenter, true, c->itemText(i));
                CheckText(w, c->itemText(i), t, field);
            }
            return;
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            Add(out, w, w->rect(), QString());
            if (!g->title().isEmpty()) {
                QStyleOptionGroupBox opt;
                opt.initFrom(g);
                opt.text = g->title();
                opt.lineWidth = 1;
                opt.textAlignment = g->alignment();
                opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                if (g->isCheckable())
                    opt.subControls |= QStyle::SC_GroupBoxCheckBox;
                const QRect label = w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w);
                const QRect t = w->style()->itemTextRect(QFontMetrics(w->font()), label,
                                                         Qt::AlignCenter | Qt::TextShowMnemonic, true, g->title());
                CheckText(w, Shown(g->title()), t, w->rect());
                Add(out, w, t, Shown(g->title()), true);
            }
            Collect(w, out);
            return;
        }
        if (auto* f = qobject_cast<QJFlatButton*>(w)) {
            Add(out, w, w->rect(), f->Caption());
            if (!f->Caption().isEmpty()) {
                const QRect t = w->style()->itemTextRect(QFontMetrics(w->font()), w->rect(), Qt::AlignCenter, true,
                                                         f->Caption());
                CheckText(w, f->Caption(), t, w->rect());
            }
            return;
        }
        // The program's own controls are named with a capital T or Q and J; what one holds is its own
        // business.
        const QString c = QString::fromLatin1(w->metaObject()->className());
        if (c.startsWith(QLatin1String("QJ")) || c.startsWith(QLatin1Char('T'))) {
            AddPainted(out, w);
            return;
        }
        // One of Qt's controls, which paints over its whole rectangle.
        Add(out, w, w->rect(), QString());
    }

    QWidget* Window;
};

// The cut captions and overlapping pieces of a shown window.
inline Report Check(QWidget* window)
{
    Collector c(window);
    std::vector<Piece> pieces;
    c.Collect(window, pieces);
    c.CheckPairs(pieces);
    return c.Result;
}

} // namespace layoutcheck
