/*
 * Builds the settings dialog's three pages in code and moves values between their controls, the
 * engine's output and input streams, and the soundfile search paths. FormShow loads the controls
 * from the engine each time the program shows the dialog. The user's picks in the lists update the
 * duration, latency and device-note labels and enable Apply. ApplyButtonClick reads the chosen
 * values, raises the input buffer size to at least the output's, applies output and then input,
 * and stores the directories. The output and input pages share one builder and one set of update
 * methods, each through its own TDeviceBoxes.
 */
#include "app/settingsform.h"

#include "app/dialogparts.h"
#include "audio/engine.h"
#include "editor/dialogfocus.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "resources/pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

TSettingsForm* SettingsForm = nullptr;

// The engine is used only when the form is first made; later calls return the existing form.
TSettingsForm* MakeSettingsForm(TAudioEngineModule* engine)
{
    if (!SettingsForm)
        SettingsForm = new TSettingsForm(engine);
    return SettingsForm;
}

void FreeSettingsForm()
{
    delete SettingsForm;
    SettingsForm = nullptr;
}

namespace {

constexpr double SampleRate = 44100.0;
constexpr int BytesPerFrame = 4; // 16-bit stereo

// These texts are parsed back into numbers by SelectComboItemByValue and Chosen, so each must be a
// plain integer.
const char* const BufferSizes[] = {"2048", "4096", "8192", "16384", "32768", "65536"};
const char* const BufferCounts[] = {"2", "3", "4", "5", "6", "7", "8"};

// Integer division first turns bytes into whole stereo frames: 2048 bytes are 512 frames, 512 /
// 44100 s, about 11.61 ms.
double BufferMs(int size) { return static_cast<double>(size / BytesPerFrame) / SampleRate * 1000.0; }

QComboBox* MakeList(QWidget* parent, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(geometry);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int width = 200)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, 13);
    return label;
}

} // namespace

void SelectComboItemByValue(QComboBox* box, int value)
{
    for (int i = 0; i < box->count(); ++i) {
        bool ok = false;
        // Item texts are compared as trimmed integers. A value not in the list leaves no item
        // selected, and Chosen reads that as the stream's current value.
        if (box->itemText(i).trimmed().toInt(&ok) == value && ok) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->setCurrentIndex(-1);
}

QString BufferDurationText(int size)
{
    // The cast truncates, so 2048 bytes shows as "( 11 ms )".
    return QStringLiteral("( %1 ms )").arg(static_cast<long long>(BufferMs(size)));
}

QString TotalLatencyText(int size, int count, double conversionMs)
{
    // With 4096 bytes, 3 buffers and no conversion time, each buffer is 1024 frames, about 23.22
    // ms. That makes 69.66 ms in all, shown as 69.
    return QStringLiteral("( Total latency = %1 ms )")
        .arg(static_cast<long long>(BufferMs(size) * count + conversionMs));
}

QString DeviceNoteText(const QString& missing, const QString& used, const QString& refusal)
{
    // A missing stored device takes precedence over the stream's refusal text. Without one, the
    // refusal is returned as it is, even when empty.
    if (!missing.isEmpty())
        return used.isEmpty() ? QStringLiteral("The stored device \"%1\" is missing.").arg(missing)
                              : QStringLiteral("The stored device \"%1\" is missing; \"%2\" is used instead.")
                                    .arg(missing, used);
    return refusal;
}

TSettingsForm::TSettingsForm(TAudioEngineModule* engine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Engine(engine)
{
    setWindowTitle(QStringLiteral("Skellidorn Settings"));
    UseDesignFont(this);
    setFixedSize(DesignWidth, DesignHeight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 8, 343, 372);
    // BuildDevicePage sets GroupBox2 and GroupBox3 through its reference parameter.
    OutputTabSheet = BuildDevicePage(QStringLiteral("Output Device"), true, Out, GroupBox2);
    InputTabSheet = BuildDevicePage(QStringLiteral("Input Device"), false, In, GroupBox3);
    DirectoriesTabSheet = BuildDirectoriesPage();
    PageControl1->addTab(OutputTabSheet, QStringLiteral("Audio Output"));
    PageControl1->addTab(InputTabSheet, QStringLiteral("Audio Input"));
    PageControl1->addTab(DirectoriesTabSheet, QStringLiteral("Directories"));

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setGeometry(100, 390, 81, 23);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(185, 390, 81, 23);
    ApplyButton = new QPushButton(QStringLiteral("Apply"), this);
    ApplyButton->setGeometry(270, 390, 81, 23);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });

    // Each showing starts at the pages' tabs.
    KeepFirstFocus(this, [this] { return static_cast<QWidget*>(PageControl1->tabBar()); });
    CentreOnScreen(this);
}

QWidget* TSettingsForm::BuildDevicePage(const QString& title, bool output, TDeviceBoxes& boxes, QGroupBox*& group)
{
    auto* page = new QWidget;
    group = new QGroupBox(title, page);
    // The output group is taller so it can hold the DirectSound check box at y 170.
    group->setGeometry(8, 8, 319, output ? 206 : 180);

    auto* picture = new QLabel(group);
    picture->setPixmap(QPixmap::fromImage(output ? SpeakerPicture() : MicrophonePicture()));
    picture->setGeometry(12, 24, 32, 32);

    MakeLabel(group, QStringLiteral("Device:"), 56, 22);
    boxes.Device = MakeList(group, QRect(56, 38, 251, 21));
    MakeLabel(group, QStringLiteral("Buffer size (bytes):"), 56, 70);
    boxes.Size = MakeList(group, QRect(56, 86, 96, 21));
    for (const char* s : BufferSizes)
        boxes.Size->addItem(QString::fromLatin1(s));
    boxes.Duration = MakeLabel(group, QStringLiteral("( 9999 ms )"), 160, 90, 150);
    MakeLabel(group, QStringLiteral("Number of buffers:"), 56, 118);
    boxes.Count = MakeList(group, QRect(56, 134, 96, 21));
    for (const char* c : BufferCounts)
        boxes.Count->addItem(QString::fromLatin1(c));
    boxes.Latency = MakeLabel(group, QStringLiteral("( Total latency = 9999 ms )"), 160, 138, 150);

    // Below the group: long device names take two lines.
    boxes.Note = new QLabel(page);
    // The note is placed 6 pixels below the group, whatever the group's height.
    boxes.Note->setGeometry(8, 8 + group->height() + 6, 319, 42);
    boxes.Note->setWordWrap(true);
    boxes.Note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The user's choices only: loading the boxes raises nothing.
    connect(boxes.Device, &QComboBox::activated, this, [this, output, &boxes] {
        // A device the user chose is no stand-in: what is left to say is why it cannot be used.
        boxes.DeviceChosen = true;
        if (output) {
            // An empty missing name makes the note say only why the chosen device is refused, if
            // it is.
            UpdateDeviceNote(Out, Engine->OutStream, {});
            OutUpdateDurations();
        } else {
            UpdateDeviceNote(In, Engine->InStream, {});
            InUpdateDurations();
        }
    });
    if (output) {
        OutDirectXCheckBox = new QCheckBox(QStringLiteral("Use DirectSound"), group);
        OutDirectXCheckBox->setGeometry(56, 170, 200, 17);
        OutDirectXCheckBox->setEnabled(false);
        connect(OutDirectXCheckBox, &QCheckBox::clicked, this, [this] { EnableApplyButton(); });
        connect(boxes.Size, &QComboBox::activated, this, [this] { OutUpdateDurations(); });
        connect(boxes.Count, &QComboBox::activated, this, [this] { OutUpdateDurations(); });
        OutDeviceComboBox = boxes.Device;
        OutBufferSizeComboBox = boxes.Size;
        OutBufferCountComboBox = boxes.Count;
        OutBufferDurationLabel = boxes.Duration;
        OutLatencyLabel = boxes.Latency;
        OutDeviceNoteLabel = boxes.Note;
    } else {
        connect(boxes.Size, &QComboBox::activated, this, [this] { InUpdateDurations(); });
        connect(boxes.Count, &QComboBox::activated, this, [this] { InUpdateDurations(); });
        InDeviceComboBox = boxes.Device;
        InBufferSizeComboBox = boxes.Size;
        InBufferCountComboBox = boxes.Count;
        InBufferDurationLabel = boxes.Duration;
        InLatencyLabel = boxes.Latency;
        InDeviceNoteLabel = boxes.Note;
    }
    return page;
}

QWidget* TSettingsForm::BuildDirectoriesPage()
{
    auto* page = new QWidget;
    GroupBox1 = new QGroupBox(QStringLiteral("Soundfile Directories"), page);
    GroupBox1->setGeometry(8, 8, 319, 214);
    DirectoriesListBox = new QListWidget(GroupBox1);
    DirectoriesListBox->setGeometry(12, 22, 295, 150);
    AddButton = new QPushButton(QStringLiteral("Add..."), GroupBox1);
    AddButton->setGeometry(140, 180, 81, 23);
    RemoveButton = new QPushButton(QStringLiteral("Remove"), GroupBox1);
    RemoveButton->setGeometry(226, 180, 81, 23);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });

    Memo1 = MakeReadOnlyMemo(page, QRect(8, 230, 319, 100),
                             QStringLiteral("Soundfiles referenced within Skellidorn documents are stored in \n"
                                            "relative form if they are contained within directories or "
                                            "sub-directories \n"
                                            "of either: the directory the Skellidorn document is contained in, "
                                            "the \n"
                                            "directories listed above, or the Skellidorn application directory. \n"
                                            "Files are also searched for in that order."));
    // Each stored line is meant to be one row: a font whose rows would wrap is made smaller.
    QFont memoFont = Memo1->font();
    const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    // room takes off the document margin on both sides and 4 more pixels.
    const int room = Memo1->width() - 2 * static_cast<int>(Memo1->document()->documentMargin()) - 4;
    // Pixel sizes from 11 down to 8 are tried, stopping at the first whose widest line fits. When
    // none fits, the last size tried, 8, stays in memoFont.
    for (int px = 11; px >= 8; --px) {
        memoFont.setPixelSize(px);
        const QFontMetrics metrics(memoFont);
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest <= room)
            break;
    }
    Memo1->setFont(memoFont);
    // Five rows fit its height at any of those sizes.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter lets Memo1Enter pass focus on whenever the read-only memo would take it.
    Memo1->installEventFilter(this);
    return page;
}

void TSettingsForm::showEvent(QShowEvent* e)
{
    // Before the base: the dialog is seen with the current values, never the last ones.
    if (!e->spontaneous())
        FormShow();
    // A spontaneous show, which comes from the window system, skips the reload and keeps the
    // user's unapplied edits.
    QDialog::showEvent(e);
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo1 && e->type() == QEvent::FocusIn)
        Memo1Enter();
    return QDialog::eventFilter(watched, e);
}

void TSettingsForm::FormShow()
{
    const QJWaveOutStream& out = Engine->OutStream;
    SelectComboItemByValue(OutBufferCountComboBox, out.BufferCount());
    SelectComboItemByValue(OutBufferSizeComboBox, out.BufferSize());
    OutDeviceComboBox->clear();
    for (const std::string& name : out.DeviceNames)
        OutDeviceComboBox->addItem(QString::fromStdString(name));
    // A stored device index past the end of the names leaves no device selected.
    OutDeviceComboBox->setCurrentIndex(out.Device() < OutDeviceComboBox->count() ? out.Device() : -1);
    // DeviceChosen false marks the selection as loaded rather than picked, so the missing-device
    // note can still apply.
    Out.DeviceChosen = false;
    UpdateDeviceNote(Out, out, Engine->MissingOutDevice);
    OutUpdateDurations();

    const QJWaveInStream& in = Engine->InStream;
    SelectComboItemByValue(InBufferCountComboBox, in.BufferCount());
    SelectComboItemByValue(InBufferSizeComboBox, in.BufferSize());
    InDeviceComboBox->clear();
    for (const std::string& name : in.DeviceNames)
        InDeviceComboBox->addItem(QString::fromStdString(name));
    InDeviceComboBox->setCurrentIndex(in.Device() < InDeviceComboBox->count() ? in.Device() : -1);
    In.DeviceChosen = false;
    UpdateDeviceNote(In, in, Engine->MissingInDevice);
    InUpdateDurations();

    DirectoriesListBox->clear();
    for (const std::string& path : SoundFilePaths().Paths)
        DirectoriesListBox->addItem(QString::fromStdString(path));

    // OutUpdateDurations and InUpdateDurations enabled Apply while loading, so it is disabled
    // again as the last step.
    ApplyButton->setEnabled(false);
    PageControl1->setCurrentWidget(OutputTabSheet);
}

int TSettingsForm::Chosen(const QComboBox* box, int current)
{
    // With no selection or unparsable text, the stream's current value is used, so Apply passes
    // that setting through unchanged.
    if (box->currentIndex() < 0)
        return current;
    bool ok = false;
    const int value = box->currentText().trimmed().toInt(&ok);
    return ok ? value : current;
}

void TSettingsForm::UpdateDurations(const TDeviceBoxes& boxes, const QJWaveStream& stream)
{
    const int size = Chosen(boxes.Size, stream.BufferSize());
    const int count = Chosen(boxes.Count, stream.BufferCount());
    boxes.Duration->setText(BufferDurationText(size));
    boxes.Latency->setText(TotalLatencyText(size, count, ConversionMs(boxes, stream)));
    EnableApplyButton();
}

double TSettingsForm::ConversionMs(const TDeviceBoxes& boxes, const QJWaveStream& stream)
{
    const int device = boxes.Device->currentIndex();
    // Conversion time is taken only for a valid index into the device infos; no selection counts
    // as 0 ms.
    return device >= 0 && device < stream.DeviceCount() ? stream.DeviceInfos[static_cast<size_t>(device)].ConversionMs
                                                         : 0.0;
}

void TSettingsForm::UpdateDeviceNote(const TDeviceBoxes& boxes, const QJWaveStream& stream, const std::string& missing)
{
    const int device = boxes.Device->currentIndex();
    // used is the selected item's text. With nothing selected it is empty, and the note says only
    // that the stored device is missing.
    const QString used = device >= 0 ? boxes.Device->itemText(device) : QString();
    boxes.Note->setText(DeviceNoteText(QString::fromStdString(missing), used,
                                       QString::fromStdString(stream.RefusalText(device))));
}

void TSettingsForm::OutUpdateDurations() { UpdateDurations(Out, Engine->OutStream); }

void TSettingsForm::InUpdateDurations() { UpdateDurations(In, Engine->InStream); }

void TSettingsForm::EnableApplyButton() { ApplyButton->setEnabled(true); }

void TSettingsForm::ShowDeviceError(const char* text)
{
    EditorHost().MessageBox(this, QString::fromUtf8(text), QStringLiteral("Skellidorn"), QMessageBox::Ok,
                            QMessageBox::Critical);
}

void TSettingsForm::ApplyOutput(int count, int size, int device)
{
    QJWaveOutStream& s = Engine->OutStream;
    // A stand-in applied with other settings stays a stand-in; a device chosen is the user's.
    if (device >= 0 && Out.DeviceChosen)
        Engine->MissingOutDevice.clear();
    try {
        // A running stream moved to another device is stopped first, then started on the new
        // device with the new buffers.
        if (device >= 0 && device != s.Device() && s.Running()) {
            s.Stop();
            s.SetBuffers(count, size);
            s.SetDevice(device);
            s.Start();
        } else {
            // A running stream restarts itself when something changed.
            s.SetBuffers(count, size);
            if (device >= 0)
                s.SetDevice(device);
        }
    } catch (const std::exception& e) {
        // A throw skips the rest of this branch and is shown; ApplyButtonClick still goes on to
        // the input.
        ShowDeviceError(e.what());
    }
}

void TSettingsForm::ApplyInput(int count, int size, int device)
{
    // Each step is tried on its own: a failed stop still lets the new buffers in, and they are
    // kept even when the device then fails to start.
    const auto attempt = [this](const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            ShowDeviceError(e.what());
        }
    };
    if (device >= 0 && In.DeviceChosen)
        Engine->MissingInDevice.clear();
    // ran records whether input ran before, so input is restarted only in that case, whatever the
    // stop did.
    const bool ran = Engine->IsInputRunning();
    if (ran)
        attempt([this] { Engine->StopInput(); });
    attempt([&] {
        QJWaveInStream& s = Engine->InStream;
        s.SetBuffers(count, size);
        if (device >= 0)
            s.SetDevice(device);
    });
    if (ran)
        attempt([this] { Engine->StartInput(); });
}

void TSettingsForm::ApplyButtonClick()
{
    int in = Chosen(InBufferSizeComboBox, Engine->InStream.BufferSize());
    const int out = Chosen(OutBufferSizeComboBox, Engine->OutStream.BufferSize());
    // For example, input 2048 with output 4096 sets the input list to 4096 and applies 4096 to
    // both streams.
    if (in < out) {
        SelectComboItemByValue(InBufferSizeComboBox, out);
        EditorHost().MessageBox(this,
                                QStringLiteral("You have selected an invalid Audio Input buffer size.\n"
                                               "The Audio Input buffer size must be greater than or equal to the "
                                               "Audio Output buffer size.\n"
                                               "The Audio Input buffer size has been automatically reset to the "
                                               "Audio Output buffer size."),
                                QStringLiteral("Invalid Audio Input Buffer Size"), QMessageBox::Ok,
                                QMessageBox::Warning);
        in = out;
        // The input labels are set directly because SelectComboItemByValue does not raise
        // activated, the only signal connected to the lists.
        InBufferDurationLabel->setText(BufferDurationText(in));
        InLatencyLabel->setText(TotalLatencyText(in, Chosen(InBufferCountComboBox, Engine->InStream.BufferCount()),
                                                 ConversionMs(In, Engine->InStream)));
    }

    // Output is applied before input. A device index of -1 leaves the stream's device unchanged.
    ApplyOutput(Chosen(OutBufferCountComboBox, Engine->OutStream.BufferCount()), out,
                OutDeviceComboBox->currentIndex());
    ApplyInput(Chosen(InBufferCountComboBox, Engine->InStream.BufferCount()), in, InDeviceComboBox->currentIndex());

    std::vector<std::string> paths;
    for (int i = 0; i < DirectoriesListBox->count(); ++i)
        paths.push_back(DirectoriesListBox->item(i)->text().toStdString());
    // The directories are stored in list order, the order the memo says files are searched.
    SetSoundFileSearchPaths(paths);

    ApplyButton->setEnabled(false);
    // A restart may have failed: the transport shows what really runs.
    if (EditorHost().UpdateTransportControls)
        EditorHost().UpdateTransportControls();
}

void TSettingsForm::OkButtonClick()
{
    // OK applies only when something changed since the load or the last Apply.
    if (ApplyButton->isEnabled())
        ApplyButtonClick();
    accept();
}

// Cancel drops unapplied edits; the next show by the program reloads from the engine.
void TSettingsForm::CancelButtonClick() { reject(); }

void TSettingsForm::AddButtonClick()
{
    const QString folder = EditorHost().SelectDirectory(this, QString());
    if (folder.isEmpty())
        return;
    // The folder is stored with a trailing slash.
    DirectoriesListBox->addItem(QString::fromStdString(WithTrailingSlash(folder.toStdString())));
    EnableApplyButton();
}

void TSettingsForm::RemoveButtonClick()
{
    const QList<QListWidgetItem*> selected = DirectoriesListBox->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first item of the selection is removed; deleting a QListWidgetItem takes it out of
    // its list.
    delete selected.front();
    EnableApplyButton();
}

// Focus entering the read-only memo moves on to OK.
void TSettingsForm::Memo1Enter() { OkButton->setFocus(Qt::OtherFocusReason); }
