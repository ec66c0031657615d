// TExportAsWaveForm: the dialog of File > Export as Wave File. The user picks what to export (a
// clock-synchronised pattern measured in bars, a timed segment or the processed sound-in file, both
// in seconds), a pre-roll and a length; Export asks for the file over the dialog, checks the length
// and the free space, closes the dialog and renders with the progress window up (RenderWaveExport).
// The dialog keeps its mode and values between showings.
//
// GUI thread only; the main window stops both streams before it opens the dialog.
#pragma once

#include <QDialog>

class QJNumberEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class TAudioEngineModule;
class TMainForm;

class TExportAsWaveForm : public QDialog
{
    Q_OBJECT
public:
    explicit TExportAsWaveForm(TAudioEngineModule* engine, QWidget* parent = nullptr);

    void FormShow();
    // The units follow the chosen mode, and the edits' values are converted when they change.
    void PatternRadioButtonClick();
    void ExportButtonClick();
    void CancelButtonClick(); // and the Help button

    TAudioEngineModule* Engine;
    bool BarsMode = true; // the edits hold bars (true) or seconds

    QLabel* Label5 = nullptr;
    QRadioButton* PatternRadioButton = nullptr;
    QRadioButton* TimedSegmentRadioButton = nullptr;
    QRadioButton* InputFileRadioButton = nullptr;
    QLabel* SoundInDurationLabel = nullptr;
    QLabel* PreRollLabel = nullptr;
    QJNumberEdit* PreRollNumberEdit = nullptr;
    QLabel* PreRollUnitsLabel = nullptr;
    QLabel* RecordLabel = nullptr;
    QJNumberEdit* RecordNumberEdit = nullptr;
    QLabel* RecordUnitsLabel = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

// The one export dialog, made at start-up with the progress window.
extern TExportAsWaveForm* ExportAsWaveForm;
TExportAsWaveForm* MakeExportAsWaveForm(TAudioEngineModule* engine);
void FreeExportAsWaveForm();
// Makes both windows and fills in the main window's export hook; the command then shows the dialog.
void ConnectExport(TMainForm& form);
