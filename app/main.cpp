#include "app/mainform.h"
#include "audio/engine.h"
#include "editor/directorydialog.h"
#include "editor/editorhost.h"
#include "editor/presetmenu.h"
#include "modules/makerlist.h"
#include "platform/desktop/qtsettings.h"
#include "platform/desktop/systemclipboard.h"
#include "platform/settings/settings.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skellidorn"));
    QApplication::setOrganizationName(QStringLiteral("Fallowmere"));
    // Documents, presets and number boxes always use "." as the decimal separator.
    std::setlocale(LC_NUMERIC, "C");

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
        // The dialogs the editors share, after the window as the start-up order has them.
        MakeDirectorySelectionForm();
        MakePresetMenuForm();
        mainForm.show();
        result = app.exec();
    }
    FreePresetMenuForm();
    FreeDirectorySelectionForm();
    // The engine goes last, after the window has dismantled the patch; it writes the device settings.
    return result;
}
