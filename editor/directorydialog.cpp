/*
 * Builds and runs the shared folder picker. It has a sunken panel showing the current path, a list
 * of the folders from the root down to the current one followed by that folder's sub-folders, and
 * OK and Cancel buttons. SetDirectory cleans a path and accepts it only when it names a folder; it
 * then stores the path in Current and calls Fill to rebuild the panel and list. Activating a list
 * item reads the path kept in the item's PathRole data and passes it back through SetDirectory.
 */
#include "editor/directorydialog.h"

#include "controls/controlkit.h"
#include "editor/dialogfocus.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

// Made on demand by MakeDirectorySelectionForm. FreeDirectorySelectionForm deletes it and resets
// the pointer to null, so a later Make builds a fresh dialog.
TDirectorySelectionForm* DirectorySelectionForm = nullptr;

TDirectorySelectionForm* MakeDirectorySelectionForm()
{
    if (!DirectorySelectionForm)
        DirectorySelectionForm = new TDirectorySelectionForm;
    return DirectorySelectionForm;
}

void FreeDirectorySelectionForm()
{
    delete DirectorySelectionForm;
    DirectorySelectionForm = nullptr;
}

namespace {

// Each item holds here the full path it opens, apart from its indented display text.
constexpr int PathRole = Qt::UserRole;

// Makes the path absolute against the process's current directory and resolves "." and "..", then
// drops trailing slashes but keeps a lone "/". For example, "docs/../tmp/" run from /home/u gives
// "/home/u/tmp".
QString Clean(const QString& path)
{
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

} // namespace

TDirectorySelectionForm::TDirectorySelectionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Select A Directory..."));
    const QFont f = controlkit::FormFont();
    setFont(f);
    setFixedSize(253, 269);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 237, 21);
    Label1 = new QLabel(Panel1);
    Label1->setGeometry(4, 2, 229, 17);
    Label1->setTextFormat(Qt::PlainText);

    DirectoryListBox1 = new QListWidget(this);
    DirectoryListBox1->setGeometry(8, 36, 237, 190);
    DirectoryListBox1->setUniformItemSizes(true);
    connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Open(item); });

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setGeometry(88, 236, 75, 25);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(170, 236, 75, 25);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());

    // The list takes the keyboard on every showing, so Enter can open the selected folder straight
    // away.
    KeepFirstFocus(this, [this] { return static_cast<QWidget*>(DirectoryListBox1); });
    // Starts in the process's current directory, so Current and the list are filled before the
    // first showing.
    SetDirectory(QDir::currentPath());
}

bool TDirectorySelectionForm::SetDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = Clean(path);
    // Missing paths and plain files are refused, and Current and the list stay as they were.
    if (!QFileInfo(p).isDir())
        return false;
    Current = p;
    Fill();
    return true;
}

void TDirectorySelectionForm::Open(QListWidgetItem* item)
{
    if (item)
        SetDirectory(item->data(PathRole).toString());
}

void TDirectorySelectionForm::Fill()
{
    // The path is elided in the middle to fit the label's width, so both ends stay visible; the
    // tooltip holds the full path.
    Label1->setText(Label1->fontMetrics().elidedText(Current, Qt::ElideMiddle, Label1->width()));
    Label1->setToolTip(Current);
    DirectoryListBox1->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // The root, each folder down to the current one, indented by its depth; then its sub-folders.
    const QStringList parts = Current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto add = [this](const QString& text, const QString& target, int depth, const QIcon& icon) {
        auto* item = new QListWidgetItem(icon, QString(depth * 2, QLatin1Char(' ')) + text, DirectoryListBox1);
        item->setData(PathRole, target);
        return item;
    };
    QListWidgetItem* current = add(QStringLiteral("/"), path, 0, open);
    for (int i = 0; i < parts.size(); ++i) {
        // Joins without doubling the root's slash: "/" plus "home" gives "/home", then "/home"
        // plus "/" plus "u" gives "/home/u".
        path = path == QLatin1String("/") ? path + parts[i] : path + QLatin1Char('/') + parts[i];
        // After the loop, current is the item for Current itself, or the root item when Current is
        // "/".
        current = add(parts[i], path, i + 1, open);
    }
    const QStringList subs =
        QDir(Current).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    // Sub-folders sit one level deeper than Current. In /home/u (two parts) they get depth 3,
    // which is six leading spaces.
    const int depth = static_cast<int>(parts.size()) + 1;
    for (const QString& s : subs)
        add(s, Current == QLatin1String("/") ? Current + s : Current + QLatin1Char('/') + s, depth, closed);
    // Selects the current folder's own line, so Enter on an unchanged selection reopens it.
    DirectoryListBox1->setCurrentItem(current);
}
