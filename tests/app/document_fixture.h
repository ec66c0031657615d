// Shared by the document tests: the main window rig with the real document, its controller and the
// recent list installed, a few real module types, a temporary folder for the files, and the message
// boxes and file dialogs answered from queues and recorded.
#pragma once

#include "mainform_fixture.h"

#include "app/alignpanel.h"
#include "app/document.h"
#include "app/reloadmanager.h"
#include "app/skdocument.h"
#include "editor/soundfilepaths.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

void RegisterRingAMMaker();
void RegisterSDelayMaker();
void RegisterAdditive10Maker();
void RegisterBasslineMaker();
void RegisterLoopPlayerMaker();
void RegisterDrumsMaker();

namespace doctest {

using namespace mainformtest;

// The makers of the real module types these tests use. A maker joins the factory only the first
// time its registration runs in a process, and another test may take it out again afterwards; so
// they are registered once, as the program loads, and each rig puts back the ones it finds missing.
inline const std::vector<TContraptionMaker*>& RealMakers()
{
    static const std::vector<TContraptionMaker*> makers = [] {
        std::vector<TContraptionMaker*>& all = TContraptionFactory::Instance()->Makers;
        const size_t before = all.size();
        RegisterRingAMMaker();
        RegisterSDelayMaker();
        RegisterAdditive10Maker();
        RegisterBasslineMaker();
        RegisterLoopPlayerMaker();
        RegisterDrumsMaker();
        return std::vector<TContraptionMaker*>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }();
    return makers;
}
inline const bool RealMakersTaken = !RealMakers().empty();

inline TContraptionMaker* MakerNamed(const char* name)
{
    for (TContraptionMaker* m : TContraptionFactory::Instance()->Makers)
        if (std::string(m->Name) == name)
            return m;
    return nullptr;
}

// The captions File > Reopen lists, read with the menu open as the user sees them.
inline QStringList ReopenCaptionsOf(TMainForm& form)
{
    form.FileMenu->popup(QPoint(0, 0));
    QStringList captions;
    for (QAction* a : form.FileReopenItem->actions())
        captions << a->text();
    form.FileMenu->hide();
    return captions;
}

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

inline void PutFile(const std::string& path, const std::string& text)
{
    QDir().mkpath(QString::fromStdString(DirectoryOfPath(path)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Registers the real module types before the window lists them.
// The real module types are registered at least for the rig's lifetime.
struct RealModules
{
    std::vector<TContraptionMaker*> Added;
    RealModules()
    {
        TContraptionFactory& factory = *TContraptionFactory::Instance();
        for (TContraptionMaker* m : RealMakers())
            if (std::find(factory.Makers.begin(), factory.Makers.end(), m) == factory.Makers.end()) {
                factory.AddMaker(m);
                Added.push_back(m);
            }
    }
    ~RealModules()
    {
        for (TContraptionMaker* m : Added)
            TContraptionFactory::Instance()->RemoveMaker(m);
    }
    RealModules(const RealModules&) = delete;
    RealModules& operator=(const RealModules&) = delete;
};

struct DocumentRig : RealModules, MainFormRig
{
    QTemporaryDir Dir;
    std::deque<QMessageBox::StandardButton> Answers; // the next message boxes' answers; Ok when empty
    std::deque<QString> OpenChoices;                 // the next open dialogs' answers; cancelled when empty
    std::deque<QString> SaveChoices;
    struct Dialog
    {
        QString Caption, Start, Filter;
    };
    std::vector<Dialog> OpenDialogs, SaveDialogs;
    decltype(TEditorHost::OpenFileName) SavedOpen;
    decltype(TEditorHost::SaveFileName) SavedSave;

    DocumentRig()
    {
        TEditorHost& host = EditorHost();
        host.MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons, QMessageBox::Icon) {
            Messages.push_back({text, caption});
            if (Answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton a = Answers.front();
            Answers.pop_front();
            return a;
        };
        SavedOpen = host.OpenFileName;
        SavedSave = host.SaveFileName;
        host.OpenFileName = [this](QWidget*, const QString& caption, const QString& start, const QString& filter) {
            OpenDialogs.push_back({caption, start, filter});
            return Take(OpenChoices);
        };
        host.SaveFileName = [this](QWidget*, const QString& caption, const QString& start, const QString& filter) {
            SaveDialogs.push_back({caption, start, filter});
            return Take(SaveChoices);
        };
        ClearRememberedFolders();
        SetSoundFileDocumentDirectory("");
        // Instance names from _1, as at a start, whatever earlier tests made.
        TContraptionFactory::Instance()->ResetInstanceNumbers();
        Form->InstallDocuments(Store);
    }
    ~DocumentRig()
    {
        Engine->StopOutput();
        Engine->StopInput();
        // The window goes while the answers it may ask for still exist.
        Form.reset();
        EditorHost().OpenFileName = SavedOpen;
        EditorHost().SaveFileName = SavedSave;
    }
    static QString Take(std::deque<QString>& q)
    {
        if (q.empty())
            return {};
        QString s = q.front();
        q.pop_front();
        return s;
    }

    SKDocument& Doc() { return *Form->Document; }
    QJDocumentController& Controller() { return *Form->DocumentController; }
    std::string Path(const std::string& name) const { return Dir.path().toStdString() + "/" + name; }

    // A module of a real type at (x, y), through the window as the pop-up makes it.
    QJPatcherNode* Add(const char* maker, int x, int y)
    {
        TContraptionMaker* m = MakerNamed(maker);
        if (!m)
            return nullptr;
        Form->LastPatcherX = x;
        Form->LastPatcherY = y;
        const int before = Panel()->NodeCount();
        Form->NewContraptionItemClick(m);
        return Panel()->NodeCount() > before ? Panel()->Nodes(Panel()->NodeCount() - 1) : nullptr;
    }
    // A cord as the mouse makes it.
    void Cord(QJPatcherNode* from, int outlet, QJPatcherNode* to, int inlet)
    {
        Drag(Outlet(from, outlet), Inlet(to, inlet));
    }
    static TSkellingContraption* Of(QJPatcherNode* n) { return TMainForm::ContraptionOf(n); }

    // Reads a text as a document file would be read.
    bool ReadText(const std::string& text)
    {
        std::istringstream in(text);
        return Doc().ReadFrom(in);
    }
    std::vector<std::string> NodeNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < Panel()->NodeCount(); ++i)
            names.push_back(TMainForm::ContraptionOf(Panel()->Nodes(i))->Name);
        return names;
    }
    // "from:outlet>to:inlet" for each cord of the panel, in its order.
    std::vector<std::string> Cords() const
    {
        std::vector<std::string> cords;
        for (int i = 0; i < Panel()->ConnectionCount(); ++i) {
            const QJPatcherConnection* c = Panel()->Connections(i);
            cords.push_back(TMainForm::ContraptionOf(c->FromNode)->Name + ":" + std::to_string(c->FromOutlet) + ">" +
                            TMainForm::ContraptionOf(c->ToNode)->Name + ":" + std::to_string(c->ToInlet));
        }
        return cords;
    }
    bool Modified()
    {
        Doc().UpdateModified();
        return Doc().Modified;
    }
};

} // namespace doctest
