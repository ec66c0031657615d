// The program's entry: the application, the splash, the engine, the main window and the dialogs in
// their order, the message loop, and the way down.
#include "app/aboutform.h"
#include "app/application.h"
#include "app/dialogparts.h"
#include "app/endsignals.h"
#include "app/exportwaveform.h"
#include "app/initialhelpform.h"
#include "app/mainform.h"
#include "app/progressform.h"
#include "app/settingsform.h"
#include "app/shell.h"
#include "app/splashform.h"
#include "audio/engine.h"
#include "editor/directorydialog.h"
#include "editor/editorhost.h"
#include "editor/presetmenu.h"
#include "modules/makerlist.h"
#include "platform/desktop/qtsettings.h"
#include "platform/desktop/systemclipboard.h"
#include "platform/settings/settings.h"
#include "platform/wave/wavedevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// From the accepted close (an Exit or a SIGTERM) to the end of the process, at most: a session manager
// that ends a log-out soon after still finds the program gone, with its settings written.
constexpr std::chrono::milliseconds WayDown(800);

int Run(TApplication& app)
{
    TSettingsStore& store = UserSettingsStore();
    // A log-out's SIGTERM (or SIGHUP, or SIGINT) ends as File > Exit answered "No" does; once the
    // window has gone, the way down already runs and a signal changes nothing. Ours from the first
    // moment: the device list may keep the start waiting for a sound server, and a signal that comes
    // before the window exists ends it as soon as it does.
    TMainForm* liveForm = nullptr;
    bool endAsked = false;
    TEndSignals endSignals([&liveForm, &endAsked] {
        if (liveForm) {
            liveForm->CloseWithoutSaving();
        } else {
            // A start-up warning (a damaged settings entry) waits for no answer at a session's end.
            endAsked = true;
            RejectModalDialogs();
        }
    });
    ShowSplash();

    // Every module type is known before the engine takes the factory and the window lists them.
    RegisterModuleMakers();

    TSystemClipboard clipboard;
    TAudioEngineModule engine(store, &DefaultWaveSystem(), clipboard);
    try {
        engine.AudioEngineModuleCreate();
    } catch (const ESettingsError& e) {
        // A damaged settings entry is reported; the devices keep what was read and the defaults.
        ShowMessage(nullptr, QString::fromUtf8(e.what()), QStringLiteral("Skellidorn"), QMessageBox::Warning);
    }

    int result = 0;
    Clock::time_point endingAt = Clock::now();
    {
        TMainForm mainForm(&engine);
        liveForm = &mainForm;
        if (endAsked)
            mainForm.CloseWithoutSaving();
        // The rest of its construction and its creation: the command line, the document and the
        // recent list, the desktop and the search paths; then the command line's document and audio.
        StartMainForm(mainForm, store, QCoreApplication::arguments());
        // Once the settings are written at the close, no device's close is waited for any more.
        mainForm.Hooks.Ending = [written = mainForm.Hooks.Ending, &endingAt] {
            endingAt = Clock::now();
            written();
            DefaultWaveSystem().StopWaitingForCloses();
        };
        // The dialogs, after the window as the start-up order has them.
        MakeExportAsWaveForm(&engine);
        MakeSettingsForm(&engine);
        MakeAboutForm();
        MakeProgressForm(&mainForm);
        ConnectExport(mainForm);
        MakeDirectorySelectionForm();
        MakePresetMenuForm();
        MakeInitialHelpForm();
        mainForm.show();
        // Above the window it announces, also where no window manager keeps it on top.
        if (SplashForm)
            SplashForm->raise();
        result = app.exec();
        liveForm = nullptr;
        // The window goes here: audio stops again, the patch is dismantled through the patcher's
        // events, the placement is saved and the recent list written.
    }
    FreeInitialHelpForm();
    FreePresetMenuForm();
    FreeDirectorySelectionForm();
    FreeProgressForm();
    FreeAboutForm();
    FreeSettingsForm();
    FreeExportAsWaveForm();
    // A start that ended within the splash's two seconds still lets it go.
    HideSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Last: both streams stop and the device settings are written.
    engine.AudioEngineModuleDestroy();
    // A device whose sound server stands still may still be closing, inside the sound library: the
    // process then ends without running what the library would run at its end, everything of the
    // program's own already written.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(endingAt + WayDown - Clock::now());
    if (!DefaultWaveSystem().Settle(std::max(left, std::chrono::milliseconds(0)))) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // Escaped the loop itself: shown, and the program ends.
    return app.Guard([&app] { return Run(app); });
}
