// What the SoundIn and SoundOut tests share: an engine on the manual wave devices (or, for a fixture
// that asks, the silent device, which runs in real time) with the module makers registered, the editor host's message boxes, file dialogs and transport hook replaced by
// recorders, contraptions made by maker name with their editors, blocks rendered through the engine's
// fill routine, and wave files in the test output folder.
#pragma once

#include "audio/engine.h"
#include "audio/engine_fixture.h"
#include "audio/wavefixture.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "modules/makerlist.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "platform/wave/silentwave.h"
#include "patch/contraption.h"
#include "patch/maker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace iotest {

// A file dialog's arguments, as the form passed them.
struct DialogCall
{
    QString Caption, Folder, Filter;
    bool AsksReplace = false; // the dialog itself asks before a chosen file that exists is taken
};

class IoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (RealTime())
            Waves = std::make_unique<TSilentWaveSystem>();
        else
            Waves = std::make_unique<TManualWaveSystem>();
        EngineOwned = std::make_unique<TAudioEngineModule>(Store, Waves.get(), Clip);
        RegisterModuleMakers();
        ClearRememberedFolders();
        Saved = EditorHost();
        EditorHost().MessageBox = [this](QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
            Messages.push_back(caption + "|" + text);
            LastButtons = buttons;
            LastIcon = icon;
            if (Answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        };
        auto dialog = [this](bool asks) {
            return [this, asks](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
                Dialogs.push_back({caption, folder, filter, asks});
                return DialogAnswer;
            };
        };
        EditorHost().OpenFileName = dialog(false);
        EditorHost().SaveFileName = dialog(true);
        EditorHost().SaveFileNameUnasked = dialog(false);
        EditorHost().UpdateTransportControls = [this] { ++TransportUpdates; };
    }
    void TearDown() override
    {
        const std::vector<TSkellingContraption*> made(Made.rbegin(), Made.rend());
        for (TSkellingContraption* c : made)
            Delete(c);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EngineOwned->AudioEngineModuleDestroy();
        EngineOwned.reset();
        EditorHost().MessageBox = Saved.MessageBox;
        EditorHost().OpenFileName = Saved.OpenFileName;
        EditorHost().SaveFileName = Saved.SaveFileName;
        EditorHost().SaveFileNameUnasked = Saved.SaveFileNameUnasked;
        EditorHost().UpdateTransportControls = Saved.UpdateTransportControls;
        ClearRememberedFolders();
    }

    // The silent device instead of the manual ones.
    virtual bool RealTime() const { return false; }

    TAudioEngineModule& Engine() { return *EngineOwned; }
    TManualWaveSystem& ManualWaves() { return static_cast<TManualWaveSystem&>(*Waves); }

    // A contraption of a registered maker, deleted by TearDown unless a test deletes it first.
    TSkellingContraption* Make(const char* makerName)
    {
        TSkellingContraption* c = TContraptionFactory::Instance()->CreateContraption(&Engine(), makerName, nullptr);
        if (c != nullptr)
            Made.push_back(c);
        return c;
    }
    // Deletes as the main window does: under the engine lock, which it then releases.
    void Delete(TSkellingContraption*& c)
    {
        if (c == nullptr)
            return;
        std::erase(Made, c);
        Engine().LockEngine();
        delete c;
        Engine().UnlockEngine();
        c = nullptr;
    }
    // The contraption's editor, made by its maker and shown.
    template <class F>
    F* OpenForm(TSkellingContraption* c)
    {
        c->ShowForm();
        auto* form = dynamic_cast<F*>(c->FormState->Form);
        if (form != nullptr)
            form->show();
        return form;
    }

    // Chooses a file through the form's open button, as the user would, the dialog answering `path`.
    template <class F>
    void Choose(F* form, const std::string& path)
    {
        DialogAnswer = QString::fromStdString(path);
        QTest::mouseClick(form->OpenButton, Qt::LeftButton);
    }

    static void ClearChangedBits(KVSignalProcessor& p)
    {
        KVPropertyTable& t = *p.GetPropertyTable();
        for (int i = 0; i < t.Count(); ++i)
            t.PropertyAt(i).TestAndClearChanged();
    }

    // Blocks through the engine's fill routine, as the output stream's thread runs them.
    void Render(int blocks)
    {
        std::vector<int16_t> buffer(2 * KVBlockSize);
        for (int b = 0; b < blocks; ++b)
            Engine().OutStreamFillBuffer(nullptr, buffer.data(), static_cast<int>(KVBlockSize));
    }

    // A fresh path in the running test's own folder of the test output (modules-io/Suite.Test/):
    // tests run side by side as processes, and two of them may want a file of the same name.
    static std::string FreshPath(const std::string& name)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path dir = std::filesystem::path(SK_TEST_OUTPUT_DIR) / "modules-io";
        if (test != nullptr)
            dir /= std::string(test->test_suite_name()) + "." + test->name();
        std::filesystem::create_directories(dir);
        const std::filesystem::path p = dir / name;
        std::filesystem::remove(p);
        return p.string();
    }
    // A 16-bit wave file of `frames` frames, sample k of the whole file k * 7 folded into 16 bits.
    static std::string WaveFile(const std::string& name, uint16_t channels, size_t frames, uint16_t bits = 16)
    {
        const std::string path = FreshPath(name);
        wavetest::Fmt fmt;
        fmt.Channels = channels;
        fmt.Bits = bits;
        wavetest::WriteFile(path, wavetest::Wave(fmt, wavetest::Ramp(frames * channels * bits / 16)));
        return path;
    }

    TMemorySettingsStore Store;
    std::unique_ptr<TWaveSystem> Waves;
    TestClipboard Clip;
    std::unique_ptr<TAudioEngineModule> EngineOwned;
    std::vector<TSkellingContraption*> Made;
    QStringList Messages;
    std::vector<QMessageBox::StandardButton> Answers; // the next message boxes' answers; Ok when none
    QMessageBox::StandardButtons LastButtons;
    QMessageBox::Icon LastIcon = QMessageBox::NoIcon;
    std::vector<DialogCall> Dialogs;
    QString DialogAnswer; // what the next dialog returns; empty: cancelled
    int TransportUpdates = 0;

private:
    TEditorHost Saved;
};

} // namespace iotest
