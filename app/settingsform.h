// TSettingsForm: the settings dialog of Edit > Settings. Its three pages choose the output and input
// devices with their buffer sizes and counts, and the sound-file search folders. It reads the current
// values from the engine's two streams and the search folders each time it is shown, and writes them
// back on Apply or OK; Cancel and the close box leave everything as it was. The engine writes the
// device settings to the store when it is destroyed, the main window the folders when it closes.
//
// A box whose stream value is not among its items shows no selection; Apply then keeps the stream's
// value. A device that fails to start on Apply is reported, and the main window's transport controls
// follow what the engine really does.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TAudioEngineModule;

// Selects the first item whose text, read as an integer, equals `value`; none (index -1) when no
// item does.
void SelectComboItemByValue(QComboBox* box, int value);
// The texts under the buffer boxes for a buffer of `size` bytes of 16-bit stereo at 44100 Hz:
// "( 92 ms )" and "( Total latency = 371 ms )" for 4 buffers of 16384 bytes (milliseconds truncated).
QString BufferDurationText(int size);
QString TotalLatencyText(int size, int count);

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

    QGroupBox* GroupBox3 = nullptr; // "Input Device"
    QComboBox* InDeviceComboBox = nullptr;
    QComboBox* InBufferSizeComboBox = nullptr;
    QComboBox* InBufferCountComboBox = nullptr;
    QLabel* InBufferDurationLabel = nullptr;
    QLabel* InLatencyLabel = nullptr;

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
    };
    QWidget* BuildDevicePage(const QString& title, bool output, TDeviceBoxes& boxes, QGroupBox*& group);
    QWidget* BuildDirectoriesPage();
    void UpdateDurations(const TDeviceBoxes& boxes, int streamSize, int streamCount);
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
