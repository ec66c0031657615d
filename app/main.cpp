#include "app/aboutform.h"
#include "app/help.h"
#include "app/initialhelpform.h"
#include "app/mainform.h"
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
#include "resources/pictures.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skellidorn"));
    QApplication::setOrganizationName(QStringLiteral("Fallowmere"));
    // The desktop entry the association writes: Wayland finds the program's icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("skellidorn"));
    QApplication::setWindowIcon(ProgramWindowIcon());
    // Documents, presets and number boxes always use "." as the decimal separator.
    std::setlocale(LC_NUMERIC, "C");

    ShowSplash();

    // Every module type is known before the main window lists them.
    RegisterModuleMakers();

    TSystemClipboard clipboard;
    TAudioEngineModule engine(UserSettingsStore(), nullptr, clipboard);
    try {
        engine.AudioEngineModuleCreate();
    } catch (const ESettingsError& e) {
        // A damaged settings entry is reported; the devices keep what was read and the defaults.
        ShowMessage(nullptr, QString::fromUtf8(e.what()), QStringLiteral("Skellidorn"), QMessageBox::Warning);
    }

    int result = 0;
    {
        TMainForm mainForm(&engine);
        mainForm.InstallDocuments(UserSettingsStore());
        RegisterDocumentType();
        SetHelpFile();
        ConnectShell(mainForm, UserSettingsStore());
        // The dialogs, after the window as the start-up order has them.
        MakeSettingsForm(&engine);
        MakeAboutForm();
        MakeDirectorySelectionForm();
        MakePresetMenuForm();
        MakeInitialHelpForm();
        mainForm.show();
        // Above the window it announces, also where no window manager keeps it on top.
        if (SplashForm)
            SplashForm->raise();
        result = app.exec();
    }
    FreeInitialHelpForm();
    FreePresetMenuForm();
    FreeDirectorySelectionForm();
    FreeAboutForm();
    FreeSettingsForm();
    // A start that ended within the splash's two seconds still lets it go.
    HideSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The engine goes last, after the window has dismantled the patch; it writes the device settings.
    return result;
}
