// The studio as a user meets it, without a screen or a sound card: every module type, the engine
// over in-memory settings and the manual wave devices (never started), and the main window with its
// documents. Message boxes are recorded instead of shown.
//
// GUI thread only; one studio at a time (the factory and the editor host are the program's own).
#pragma once

#include "app/exportwaveform.h"
#include "app/mainform.h"
#include "audio/engine.h"
#include "controls/QJPatcherPanel.h"
#include "editor/contraptionform.h"
#include "editor/editorhost.h"
#include "modules/makerlist.h"
#include "patch/contraption.h"
#include "patch/maker.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "support/fakeengine.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace looktest {

struct Studio
{
    TMemorySettingsStore Store;
    TManualWaveSystem Waves;
    testsupport::FakeClipboard Clip;
    std::unique_ptr<TAudioEngineModule> Engine;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TExportAsWaveForm> Export;
    std::vector<QString> Messages;
    decltype(TEditorHost::MessageBox) SavedMessageBox;

    Studio()
    {
        RegisterModuleMakers();
        SavedMessageBox = EditorHost().MessageBox;
        EditorHost().MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons, QMessageBox::Icon) {
            Messages.push_back(caption + ": " + text);
            return QMessageBox::Ok;
        };
        Engine = std::make_unique<TAudioEngineModule>(Store, &Waves, Clip);
        Engine->AudioEngineModuleCreate();
        Form = std::make_unique<TMainForm>(Engine.get());
        Form->InstallDocuments(Store);
        Export = std::make_unique<TExportAsWaveForm>(Engine.get());
    }
    ~Studio()
    {
        Export.reset();
        Form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EditorHost().MessageBox = SavedMessageBox;
        Engine->AudioEngineModuleDestroy();
        Engine.reset();
    }

    static TContraptionMaker* Maker(const std::string& name)
    {
        for (TContraptionMaker* m : TContraptionFactory::Instance()->Makers)
            if (name == m->Name)
                return m;
        return nullptr;
    }

    // A new module of the maker in the patch, as the patcher's "New" menu makes it, with its editor
    // shown in the properties pane; null when it could not be made.
    TContraptionForm* Open(TContraptionMaker* maker)
    {
        const int before = Form->PatcherPanel->NodeCount();
        Form->NewContraptionItemClick(maker);
        if (Form->PatcherPanel->NodeCount() == before)
            return nullptr;
        TSkellingContraption* c = TMainForm::ContraptionOf(Form->PatcherPanel->Nodes(before));
        c->ShowForm();
        auto* form = dynamic_cast<TContraptionForm*>(c->FormState->Form);
        QApplication::processEvents();
        return form;
    }
    // Every module out of the patch again, with their editors.
    void Clear()
    {
        Form->PatcherPanel->Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace looktest
