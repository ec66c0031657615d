// TSettingsForm: the settings dialog of Edit > Settings. Its three pages choose the output and input
// devices with their buffer sizes and counts, and the sound-file search folders. It reads the current
// values from the engine's two streams and the search folders each time it is shown, and writes them
// back on Apply or OK; Cancel and the close box leave everything as it was. The engine writes the
// device settings to the store when it is destroyed, the main window the folders when it closes.
//
// A box whose stream value is not among its items shows no selection; Apply then keeps the stream's
// value. A device that fails to start on Apply is reported, and the main window's transport controls
// follow what the engine really does. Under each device's group a note says when the device stored in
// the settings was missing at start-up and which one is used instead, or why the chosen device cannot
// be used; the total latency includes what converting to a device's own rate adds.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QJWaveStream;
class TAudioEngineModule;

// Selects the first item whose text, read as an integer, equals `value`; none (index -1) when no
// item does.
void SelectComboItemByValue(QComboBox* box, int value);
// The texts under the buffer boxes for a buffer of `size` bytes of 16-bit stereo at 44100 Hz:
// "( 92 ms )" and "( Total latency = 371 ms )" for 4 buffers of 16384 bytes (milliseconds truncated).
QString BufferDurationText(int size);
// conversionMs: what the device's rate conversion adds, 0 without one.
QString TotalLatencyText(int size, int count, double conversionMs = 0.0);
// The note under a device's group: the missing stored device and the one used instead, else why the
// chosen one cannot be used ("refusal", the stream's text), else nothing.
QString DeviceNoteText(const QString& missing, const QString& used, const QString& refusal);

class TSettingsForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 359;
    static constexpr int DesignHeight = 421;

    // engine: outlives the dialog.
    explicit TSettingsForm(TAudioEngineModule* engine, QWidget* parent = nullptr);

    // Loads every box from the streams and the list from the search folders; disables Apply and
    // turns to the "Audio Output" page. Runs whenever the dialog is shown.
    void FormShow();
    void ApplyButtonClick();
    void OkButtonClick();
    void CancelButtonClick();
    void EnableApplyButton();
    void OutUpdateDurations();
    void InUpdateDurations();
    void AddButtonClick();
    void RemoveButtonClick();
    void Memo1Enter();

    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ApplyButton = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* OutputTabSheet = nullptr;
    QWidget* InputTabSheet = nullptr;
    QWidget* DirectoriesTabSheet = nullptr;

    QGroupBox* GroupBox2 = nullptr; // "Output Device"
    QCheckBox* OutDirectXCheckBox = nullptr;
    QComboBox* OutDeviceComboBox = nullptr;
    QComboBox* OutBufferSizeComboBox = nullptr;
    QComboBox* OutBufferCountComboBox = nullptr;
    QLabel* OutBufferDurationLabel = nullptr;
    QLabel* OutLatencyLabel = nullptr;
    QLabel* OutDeviceNoteLabel = nullptr; // under the group, empty while there is nothing to say

    QGroupBox* GroupBox3 = nullptr; // "Input Device"
    QComboBox* InDeviceComboBox = nullptr;
    QComboBox* InBufferSizeComboBox = nullptr;
    QComboBox* InBufferCountComboBox = nullptr;
    QLabel* InBufferDurationLabel = nullptr;
    QLabel* InLatencyLabel = nullptr;
    QLabel* InDeviceNoteLabel = nullptr;

    QGroupBox* GroupBox1 = nullptr; // "Soundfile Directories"
    QListWidget* DirectoriesListBox = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct TDeviceBoxes
    {
        QComboBox* Device;
        QComboBox* Size;
        QComboBox* Count;
        QLabel* Duration;
        QLabel* Latency;
        QLabel* Note;
        bool DeviceChosen = false; // the user chose a device in the box since the dialog was shown
    };
    QWidget* BuildDevicePage(const QString& title, bool output, TDeviceBoxes& boxes, QGroupBox*& group);
    QWidget* BuildDirectoriesPage();
    void UpdateDurations(const TDeviceBoxes& boxes, const QJWaveStream& stream);
    // What converting to the chosen device's rate adds to the latency.
    static double ConversionMs(const TDeviceBoxes& boxes, const QJWaveStream& stream);
    // The note for the device the box shows: the stored one missing while the stream still uses its
    // stand-in, else the chosen device's refusal.
    void UpdateDeviceNote(const TDeviceBoxes& boxes, const QJWaveStream& stream, const std::string& missing);
    // The size or count a box chose; the stream's own value while it shows no selection.
    static int Chosen(const QComboBox* box, int current);
    void ApplyOutput(int count, int size, int device);
    void ApplyInput(int count, int size, int device);
    void ShowDeviceError(const char* text);

    TAudioEngineModule* Engine;
    TDeviceBoxes Out{};
    TDeviceBoxes In{};
};

// The one dialog, made at start-up and shared.
extern TSettingsForm* SettingsForm;
TSettingsForm* MakeSettingsForm(TAudioEngineModule* engine);
void FreeSettingsForm();
