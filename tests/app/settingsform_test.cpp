/*
 * Drives the settings dialog through its widgets against an audio engine built over a manual wave
 * system and an in-memory settings store. It checks what reaches the output and input streams, the
 * sound-file search paths, the stored device settings and the main window's status bar. The
 * fixture builds the wave system, then the engine, then the dialog, and tears them down in the
 * reverse order. It also swaps the editor host's message box, folder dialog and transport hook for
 * recorders and puts the old ones back afterwards. Choices are made with Choose, and the tests
 * show that nothing reaches the streams before Apply or OK, while Cancel or the close box leave
 * everything as it was. Free-standing tests cover the duration and latency texts and the lookup of
 * a value in a drop-down list.
 */
#include "app/settingsform.h"

#include "app/mainform.h"
#include "app/statusbar.h"
#include "audio/engine.h"
#include "editor/editorhost.h"
#include "editor/soundfilepaths.h"
#include "platform/settings/settings.h"
#include "platform/wave/manualwave.h"
#include "support/fakeengine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One message box the dialog would have shown, kept by the hooked host so a test can check its
// text, caption and icon; the hook answers Ok, so nothing waits for a user.
struct Message
{
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon;
};

// Collects the item texts in list order, so a whole drop-down can be compared with one expected
// list.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The same for a list widget's rows, top to bottom.
QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// The user picks an item of a drop-down list.
void Choose(QComboBox* box, const QString& text)
{
    // ASSERT_GE in a void helper returns only from the helper, so a missing item fails the test
    // while the caller goes on.
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's pick; the
    // dialog reacts to activated, so it is emitted by hand with the new index.
    emit box->activated(i);
}

// The engine over two manual devices each way and an in-memory store, the dialog over it, and the
// editor host's boxes and directory dialog recorded.
class SettingsFormTest : public ::testing::Test
{
protected:
    // Two usable devices each way, so each device box has a first and a second item to move
    // between.
    void SetUp() override { Make({{"Card A", true}, {"Card B", true}}, {{"Mic A", true}, {"Mic B", true}}); }

    void Make(std::vector<TWaveDeviceInfo> outputs, std::vector<TWaveDeviceInfo> inputs)
    {
        // The form keeps the engine's pointer and the engine keeps the wave system's, so they are
        // dropped form first and rebuilt wave system first.
        Form.reset();
        Engine.reset();
        Waves = std::make_unique<TManualWaveSystem>(std::move(outputs), std::move(inputs));
        Engine = std::make_unique<TAudioEngineModule>(Store, Waves.get(), Clip);
        // The manual device hands nothing back by itself: no fade to wait for at a stop.
        Engine->OutStream.RampEnds = false;
        // Four buffers of 4096 bytes each way: the values the boxes must show at the start, and
        // the ones the cancel test expects back.
        Engine->OutStream.SetBuffers(4, 4096);
        Engine->InStream.SetBuffers(4, 4096);
        Form = std::make_unique<TSettingsForm>(Engine.get());
        // Loads the boxes and labels from the streams, as each showing does.
        Form->FormShow();
    }

    void SetUpHost()
    {
        // The host is reached through a reference, so the previous hooks are saved here for the
        // destructor to put back.
        TEditorHost& host = EditorHost();
        SavedMessageBox = host.MessageBox;
        SavedSelectDirectory = host.SelectDirectory;
        SavedUpdate = host.UpdateTransportControls;
        // Every box is appended to Messages and answered Ok; the folder dialog returns
        // ChosenFolder, an empty one standing for a cancel; each transport refresh bumps
        // TransportUpdates.
        host.MessageBox = [this](QWidget*, const QString& text, const QString& caption, QMessageBox::StandardButtons,
                                 QMessageBox::Icon icon) {
            Messages.push_back({text, caption, icon});
            return QMessageBox::Ok;
        };
        host.SelectDirectory = [this](QWidget*, const QString&) { return ChosenFolder; };
        host.UpdateTransportControls = [this] { ++TransportUpdates; };
    }

    // The constructor runs before SetUp, so the hooks are in place before the first form exists.
    SettingsFormTest() { SetUpHost(); }
    ~SettingsFormTest() override
    {
        // Streams a test started are stopped before the form and the engine go, in the same
        // form-then-engine order as Make.
        if (Engine) {
            Engine->StopOutput();
            Engine->StopInput();
        }
        Form.reset();
        Engine.reset();
        TEditorHost& host = EditorHost();
        host.MessageBox = SavedMessageBox;
        host.SelectDirectory = SavedSelectDirectory;
        host.UpdateTransportControls = SavedUpdate;
        // Cleared so that search paths set by one test do not show up in the next.
        SetSoundFileSearchPaths({});
    }

    QJWaveOutStream& Out() { return Engine->OutStream; }
    QJWaveInStream& In() { return Engine->InStream; }

    TMemorySettingsStore Store;
    testsupport::FakeClipboard Clip;
    std::unique_ptr<TManualWaveSystem> Waves;
    std::unique_ptr<TAudioEngineModule> Engine;
    std::unique_ptr<TSettingsForm> Form;
    // Every message box shown, in order.
    std::vector<Message> Messages;
    QString ChosenFolder;
    // Counts calls to the transport hook; a test zeroes it before the step it measures.
    int TransportUpdates = 0;
    // The hooks installed before this test, put back by the destructor.
    decltype(TEditorHost::MessageBox) SavedMessageBox;
    decltype(TEditorHost::SelectDirectory) SavedSelectDirectory;
    decltype(TEditorHost::UpdateTransportControls) SavedUpdate;
};

// Four bytes make one frame at 44100 Hz: 16384 bytes are 4096 frames, 92.88 ms, shown as 92. The
// total is the exact duration times the count, truncated once: 4096 x 7 is 23.22 x 7 = 162.5,
// shown as 162, where 23 x 7 would give 161.
TEST(SettingsDurations, ABufferLastsItsFramesAt44100HzTruncatedToMilliseconds)
{
    const struct
    {
        int size, count;
        const char* duration;
        const char* latency;
    } cases[] = {
        {16384, 4, "( 92 ms )", "( Total latency = 371 ms )"},   // 92.88 ms, 371.5 ms
        {2048, 2, "( 11 ms )", "( Total latency = 23 ms )"},     // 11.61, 23.22
        {8192, 3, "( 46 ms )", "( Total latency = 139 ms )"},    // 46.44, 139.3
        {65536, 8, "( 371 ms )", "( Total latency = 2972 ms )"}, // 371.5, 2972.1
        {4096, 7, "( 23 ms )", "( Total latency = 162 ms )"},    // 23.22, 162.6: the product is truncated, not the parts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BufferDurationText(c.size), c.duration) << c.size;
        EXPECT_EQ(TotalLatencyText(c.size, c.count), c.latency) << c.size << " x " << c.count;
    }
}

TEST(SettingsDurations, SelectComboItemByValueReadsTheItemsAsIntegers)
{
    QComboBox box;
    box.addItems({"2048", "4096", "16384"});
    const struct
    {
        int value, index;
    } cases[] = {{4096, 1}, {16384, 2}, {2048, 0}, {1000, -1}, {0, -1}, {-2048, -1}};
    for (const auto& c : cases) {
        box.setCurrentIndex(1);
        SelectComboItemByValue(&box, c.value);
        EXPECT_EQ(box.currentIndex(), c.index) << c.value;
    }
}

TEST_F(SettingsFormTest, ShowsThreePagesWithTheStreamsValuesAndApplyDisabled)
{
    EXPECT_EQ(Form->windowTitle(), "Skellidorn Settings");
    EXPECT_EQ(Form->size(), QSize(359, 421));
    ASSERT_EQ(Form->PageControl1->count(), 3);
    EXPECT_EQ(Form->PageControl1->tabText(0), "Audio Output");
    EXPECT_EQ(Form->PageControl1->tabText(1), "Audio Input");
    EXPECT_EQ(Form->PageControl1->tabText(2), "Directories");
    EXPECT_EQ(Form->GroupBox2->title(), "Output Device");
    EXPECT_EQ(Form->GroupBox3->title(), "Input Device");
    EXPECT_EQ(Form->GroupBox1->title(), "Soundfile Directories");
    EXPECT_EQ(Form->OkButton->text(), "OK");
    EXPECT_EQ(Form->CancelButton->text(), "Cancel");
    EXPECT_EQ(Form->ApplyButton->text(), "Apply");
    EXPECT_EQ(Form->AddButton->text(), "Add...");
    EXPECT_EQ(Form->RemoveButton->text(), "Remove");
    EXPECT_EQ(Form->OutDirectXCheckBox->text(), "Use DirectSound");
    EXPECT_FALSE(Form->OutDirectXCheckBox->isEnabled());

    const QStringList sizes{"2048", "4096", "8192", "16384", "32768", "65536"};
    const QStringList counts{"2", "3", "4", "5", "6", "7", "8"};
    for (QComboBox* box : {Form->OutBufferSizeComboBox, Form->InBufferSizeComboBox})
        EXPECT_EQ(Items(box), sizes);
    for (QComboBox* box : {Form->OutBufferCountComboBox, Form->InBufferCountComboBox})
        EXPECT_EQ(Items(box), counts);
    EXPECT_EQ(Items(Form->OutDeviceComboBox), QStringList({"Card A", "Card B"}));
    EXPECT_EQ(Items(Form->InDeviceComboBox), QStringList({"Mic A", "Mic B"}));

    EXPECT_EQ(Form->OutBufferSizeComboBox->currentText(), "4096");
    EXPECT_EQ(Form->OutBufferCountComboBox->currentText(), "4");
    EXPECT_EQ(Form->OutDeviceComboBox->currentIndex(), 0);
    EXPECT_EQ(Form->OutBufferDurationLabel->text(), "( 23 ms )");
    // 4096 bytes last 23.22 ms; times 4 buffers that is 92.88, truncated to 92.
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 92 ms )");
    EXPECT_FALSE(Form->ApplyButton->isEnabled());

    // The explanation is split at its line breaks and compared line by line.
    const QStringList memo = Form->Memo1->toPlainText().split('\n');
    EXPECT_EQ(memo, QStringList({"Soundfiles referenced within Skellidorn documents are stored in ",
                                 "relative form if they are contained within directories or sub-directories ",
                                 "of either: the directory the Skellidorn document is contained in, the ",
                                 "directories listed above, or the Skellidorn application directory. ",
                                 "Files are also searched for in that order."}));
    EXPECT_TRUE(Form->Memo1->isReadOnly());

    // Each showing reloads from the streams and turns back to the first page.
    In().SetBuffers(6, 16384);
    // The third page is selected first, so the showing can be seen to turn back to the output
    // page.
    Form->PageControl1->setCurrentIndex(2);
    Form->FormShow();
    EXPECT_EQ(Form->InBufferSizeComboBox->currentText(), "16384");
    EXPECT_EQ(Form->InBufferCountComboBox->currentText(), "6");
    // 16384 bytes last 92.88 ms; times 6 that is 557.3, shown as 557.
    EXPECT_EQ(Form->InLatencyLabel->text(), "( Total latency = 557 ms )");
    EXPECT_EQ(Form->PageControl1->currentWidget(), Form->OutputTabSheet);
}

TEST_F(SettingsFormTest, ChoosingASizeOrCountUpdatesItsLabelsAndEnablesApply)
{
    Choose(Form->OutBufferSizeComboBox, "16384");
    EXPECT_EQ(Form->OutBufferDurationLabel->text(), "( 92 ms )");
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 371 ms )");
    EXPECT_TRUE(Form->ApplyButton->isEnabled());
    // Apply is turned off by hand between steps, so each kind of choice is seen to enable it on
    // its own.
    Form->ApplyButton->setEnabled(false);
    Choose(Form->InBufferCountComboBox, "8");
    // The input's 4096 bytes x 8 are 23.22 x 8 = 185.8 ms, shown as 185.
    EXPECT_EQ(Form->InLatencyLabel->text(), "( Total latency = 185 ms )");
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 371 ms )") << "the other page is untouched";
    EXPECT_TRUE(Form->ApplyButton->isEnabled());
    Form->ApplyButton->setEnabled(false);
    Choose(Form->InDeviceComboBox, "Mic B");
    EXPECT_TRUE(Form->ApplyButton->isEnabled());
    EXPECT_EQ(In().Device(), 0) << "nothing is applied before Apply";
}

TEST_F(SettingsFormTest, AnInputSizeBelowTheOutputSizeIsResetWithAMessageAndTheOutputSizeApplied)
{
    Choose(Form->OutBufferSizeComboBox, "16384");
    Choose(Form->OutBufferCountComboBox, "3");
    Choose(Form->InBufferSizeComboBox, "8192");
    // Output 16384 x 3 and input 8192: the input is below the output, so Apply resets it to 16384,
    // warns once and still applies the rest.
    Form->ApplyButton->click();

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Caption, "Invalid Audio Input Buffer Size");
    EXPECT_EQ(Messages[0].Text,
              "You have selected an invalid Audio Input buffer size.\n"
              "The Audio Input buffer size must be greater than or equal to the Audio Output buffer size.\n"
              "The Audio Input buffer size has been automatically reset to the Audio Output buffer size.");
    EXPECT_EQ(Messages[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(Form->InBufferSizeComboBox->currentText(), "16384");
    EXPECT_EQ(Form->InBufferDurationLabel->text(), "( 92 ms )");
    EXPECT_EQ(Out().BufferSize(), 16384);
    EXPECT_EQ(Out().BufferCount(), 3);
    EXPECT_EQ(In().BufferSize(), 16384);
    // The input count was never chosen, so it stays at 4.
    EXPECT_EQ(In().BufferCount(), 4);
    EXPECT_FALSE(Form->ApplyButton->isEnabled());

    // Equal sizes, or a larger input, pass without a word.
    Choose(Form->InBufferSizeComboBox, "65536");
    // 65536 is above the output's 16384, so no second message comes.
    Form->ApplyButton->click();
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(In().BufferSize(), 65536);
}

TEST_F(SettingsFormTest, ChangingTheOutputDeviceWhileOutputPlaysRestartsItThereAndInputRunsAgain)
{
    Engine->StartOutput();
    Engine->StartInput();
    ASSERT_TRUE(Engine->IsOutputRunning());
    ASSERT_EQ(Waves->Output()->Id, 0);
    // Shown again after the streams started, so the boxes load from running streams.
    Form->FormShow();

    Choose(Form->OutDeviceComboBox, "Card B");
    Choose(Form->OutBufferSizeComboBox, "8192");
    Choose(Form->InBufferSizeComboBox, "8192");
    Choose(Form->InDeviceComboBox, "Mic B");
    // Records are cleared, so Events holds only what Apply did.
    Waves->ClearRecords();
    Form->ApplyButton->click();

    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(Engine->IsOutputRunning());
    EXPECT_EQ(Out().Device(), 1);
    ASSERT_NE(Waves->Output(), nullptr);
    EXPECT_EQ(Waves->Output()->Id, 1) << "output plays on the new device";
    EXPECT_EQ(Out().BufferSize(), 8192);
    EXPECT_TRUE(Engine->IsInputRunning()) << "input that ran runs again";
    EXPECT_EQ(In().Device(), 1);
    ASSERT_NE(Waves->Input(), nullptr);
    EXPECT_EQ(Waves->Input()->Id, 1);
    EXPECT_EQ(In().BufferSize(), 8192);
    EXPECT_GE(TransportUpdates, 1) << "the main window's transport follows";

    // Output was closed on the old card before the new one opened.
    const std::vector<std::string> events = Waves->Events();
    // A close must come before the first opening of output on device 1, so the old card closed
    // first; a single such opening shows that the device, size and input changes were folded into
    // one restart.
    const auto firstOpen = std::find(events.begin(), events.end(), "open out 1");
    ASSERT_NE(firstOpen, events.end());
    EXPECT_NE(std::find(events.begin(), firstOpen, "close"), firstOpen);
    EXPECT_EQ(std::count(events.begin(), events.end(), "open out 1"), 1) << "one restart, not one per change";
}

TEST_F(SettingsFormTest, StoppedStreamsTakeTheNewSettingsAndStayStopped)
{
    Choose(Form->OutDeviceComboBox, "Card B");
    Choose(Form->OutBufferCountComboBox, "2");
    Choose(Form->InBufferCountComboBox, "8");
    Form->OkButton->click();
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Out().Device(), 1);
    EXPECT_EQ(Out().BufferCount(), 2);
    EXPECT_EQ(In().BufferCount(), 8);
    EXPECT_FALSE(Engine->IsOutputRunning());
    EXPECT_FALSE(Engine->IsInputRunning());
    // Events were never cleared after Make, so an empty list means no device was opened at all,
    // not just during OK.
    EXPECT_TRUE(Waves->Events().empty()) << "no device was opened";
}

TEST_F(SettingsFormTest, ADeviceThatFailsToStartOnApplyIsReportedAndTheTransportFollows)
{
    Engine->StartOutput();
    Form->FormShow();
    Choose(Form->OutDeviceComboBox, "Card B");
    // Every open now fails with wrAllocated, so the restart on Card B fails, and that error's text
    // is what the box must show.
    Waves->Fail(TWaveOp::Open, wrAllocated);
    TransportUpdates = 0;
    Form->ApplyButton->click();

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text.toStdString(), EWaveOutError(wrAllocated).what());
    EXPECT_EQ(Messages[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(Engine->IsOutputRunning());
    EXPECT_EQ(Out().Device(), 1) << "the choice is kept for the next start";
    // Zeroed before the click, so exactly one refresh follows the failed restart.
    EXPECT_EQ(TransportUpdates, 1);
    EXPECT_FALSE(Form->ApplyButton->isEnabled());
    // The injected failure is cleared before teardown.
    Waves->Fail(TWaveOp::Open, wrOK);
}

TEST_F(SettingsFormTest, CancelAndTheCloseBoxChangeNothing)
{
    // A path set before showing, so the form's list starts from it and the test can see it
    // survive.
    SetSoundFileSearchPaths({"/music/loops/"});
    Form->FormShow();
    // Every kind of change is made on screen, including a folder added and the old one removed;
    // the check inside confirms that the list really changed.
    const auto change = [this] {
        Choose(Form->OutDeviceComboBox, "Card B");
        Choose(Form->OutBufferSizeComboBox, "32768");
        Choose(Form->OutBufferCountComboBox, "7");
        Choose(Form->InDeviceComboBox, "Mic B");
        Choose(Form->InBufferSizeComboBox, "65536");
        ChosenFolder = "/music/drums";
        Form->AddButton->click();
        Form->DirectoriesListBox->setCurrentRow(0);
        Form->RemoveButton->click();
        EXPECT_EQ(Lines(Form->DirectoriesListBox), QStringList({"/music/drums/"}));
    };
    // Cancel and the window's close box are each tried on the same changes.
    const std::vector<std::function<void()>> closes = {
        [this] { Form->CancelButton->click(); },
        [this] { Form->close(); },
    };
    for (const auto& closeIt : closes) {
        // Shown for real and events processed, so that each way of closing acts on a visible
        // dialog.
        Form->show();
        QApplication::processEvents();
        change();
        closeIt();
        EXPECT_FALSE(Form->isVisible());
        EXPECT_EQ(Form->result(), QDialog::Rejected);
        EXPECT_EQ(Out().Device(), 0);
        EXPECT_EQ(Out().BufferSize(), 4096);
        EXPECT_EQ(Out().BufferCount(), 4);
        EXPECT_EQ(In().Device(), 0);
        EXPECT_EQ(In().BufferSize(), 4096);
        // The stored search paths must be back to the single old folder, so both the removal and
        // the addition were undone.
        EXPECT_EQ(SoundFilePaths().Paths, std::vector<std::string>({"/music/loops/"}));
        EXPECT_TRUE(Messages.empty());
    }
    // Shown again, it shows what is, not what was chosen.
    Form->show();
    QApplication::processEvents();
    // The boxes reload on showing, so the cancelled Card B is gone.
    EXPECT_EQ(Form->OutDeviceComboBox->currentText(), "Card A");
    EXPECT_EQ(Lines(Form->DirectoriesListBox), QStringList({"/music/loops/"}));
    Form->hide();
}

TEST_F(SettingsFormTest, FoldersAreAddedWithATrailingSlashRemovedByChoiceAndPublishedOnApply)
{
    SetSoundFileSearchPaths({"/a/", "/b/"});
    Form->FormShow();
    EXPECT_EQ(Lines(Form->DirectoriesListBox), QStringList({"/a/", "/b/"}));

    // An empty folder is what the hooked dialog returns for a cancel, and it adds no row.
    ChosenFolder = "";
    Form->AddButton->click();
    EXPECT_EQ(Form->DirectoriesListBox->count(), 2) << "a cancelled folder dialog adds nothing";
    EXPECT_FALSE(Form->ApplyButton->isEnabled());

    // Both the selection and the current row are cleared, so Remove has nothing to act on.
    Form->DirectoriesListBox->clearSelection();
    Form->DirectoriesListBox->setCurrentRow(-1);
    Form->RemoveButton->click();
    EXPECT_EQ(Form->DirectoriesListBox->count(), 2) << "nothing selected, nothing removed";
    EXPECT_FALSE(Form->ApplyButton->isEnabled());

    // A folder without a trailing slash gains one; "/" already ends in one and is added unchanged.
    for (const char* folder : {"/home/me/my loops", "/"}) {
        ChosenFolder = folder;
        Form->AddButton->click();
    }
    EXPECT_TRUE(Form->ApplyButton->isEnabled());
    // Row 0 is /a/, so removing it moves /b/ up to the first row.
    Form->DirectoriesListBox->setCurrentRow(0);
    Form->RemoveButton->click();
    EXPECT_EQ(Lines(Form->DirectoriesListBox), QStringList({"/b/", "/home/me/my loops/", "/"}));
    EXPECT_EQ(SoundFilePaths().Paths, std::vector<std::string>({"/a/", "/b/"})) << "not before Apply";

    // OK publishes the list in its on-screen order.
    Form->OkButton->click();
    EXPECT_EQ(SoundFilePaths().Paths, std::vector<std::string>({"/b/", "/home/me/my loops/", "/"}));
}

TEST_F(SettingsFormTest, AStreamValueNotInTheListLeavesItsBoxUnselectedAndApplyKeepsIt)
{
    // A size the store holds that no item offers: the engine takes it as whole blocks.
    TSettings reg(Store);
    // Opened with creation allowed; the values written here are read by AudioEngineModuleCreate
    // below.
    ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/OutStream", true));
    reg.WriteInteger("DeviceID", 1);
    // 3072 lies between 2048 and 4096, so no size item matches it.
    reg.WriteInteger("BufferSize", 3072);
    reg.WriteInteger("BufferCount", 4);
    Engine->AudioEngineModuleCreate();
    ASSERT_EQ(Out().BufferSize(), 3072);
    // And one set on the stream directly, as small as the stream allows.
    In().SetBuffers(12, 1000);
    Form->FormShow();

    // A value missing from a list leaves its box at -1 rather than at the nearest item.
    EXPECT_EQ(Form->OutBufferSizeComboBox->currentIndex(), -1);
    EXPECT_EQ(Form->InBufferSizeComboBox->currentIndex(), -1);
    EXPECT_EQ(Form->InBufferCountComboBox->currentIndex(), -1);
    EXPECT_EQ(Form->OutDeviceComboBox->currentText(), "Card B");
    // 3072 bytes are 768 frames, 17.4 ms at 44100 Hz, shown as 17.
    EXPECT_EQ(Form->OutBufferDurationLabel->text(), "( 17 ms )") << "the labels show the stream's own value";

    // The input's 1000 bytes are below the output's 3072: reset to the output's size, which no
    // item offers either.
    Choose(Form->OutBufferCountComboBox, "5");
    // Only the output count was chosen; where a box has no selection, Apply keeps the stream's own
    // value.
    Form->ApplyButton->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Out().BufferSize(), 3072);
    EXPECT_EQ(Out().BufferCount(), 5);
    EXPECT_EQ(Out().Device(), 1);
    EXPECT_EQ(In().BufferSize(), 3072);
    EXPECT_EQ(In().BufferCount(), 12) << "an unselected count is kept too";
    // The input was reset to 3072, which no item offers, so its box stays unselected.
    EXPECT_EQ(Form->InBufferSizeComboBox->currentIndex(), -1);
}

TEST_F(SettingsFormTest, WithoutDevicesTheDeviceBoxesAreEmptyAndApplyKeepsTheStreamsDevice)
{
    // No devices either way, so both device boxes are empty and unselected.
    Make({}, {});
    EXPECT_EQ(Form->OutDeviceComboBox->count(), 0);
    EXPECT_EQ(Form->OutDeviceComboBox->currentIndex(), -1);
    Choose(Form->OutBufferSizeComboBox, "8192");
    Choose(Form->InBufferSizeComboBox, "8192");
    Form->ApplyButton->click();
    EXPECT_TRUE(Messages.empty());
    // With no device chosen, the streams keep device 0.
    EXPECT_EQ(Out().Device(), 0);
    EXPECT_EQ(In().Device(), 0);
    EXPECT_EQ(Out().BufferSize(), 8192);
}

TEST_F(SettingsFormTest, TheExplanationHandsTheFocusToOk)
{
    Form->show();
    Form->activateWindow();
    // Focus checks need a window that is really active, so the test waits for one or stops.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->PageControl1->setCurrentWidget(Form->DirectoriesTabSheet);
    // A click inside the read-only explanation must end with OK focused and the explanation not.
    QTest::mouseClick(Form->Memo1->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(Form->OkButton->hasFocus());
    EXPECT_FALSE(Form->Memo1->hasFocus());
    Form->hide();
}

TEST_F(SettingsFormTest, TheEditMenusSettingsCommandShowsTheDialogModally)
{
    TMainForm window(Engine.get());
    // The menu hook runs the dialog's exec, which blocks in its own event loop.
    window.Hooks.ShowSettingsDialog = [this] { Form->exec(); };
    window.UpdateCommandStates();
    // Set after the window is built, so the dialog must read it when it is shown.
    Out().SetBuffers(3, 2048);
    bool sawCurrentValues = false;
    // The zero timer fires inside exec's loop, where the test sees the modal dialog's values,
    // makes a choice and presses OK; that ends exec and hands control back to the trigger below.
    QTimer::singleShot(0, Form.get(), [&] {
        sawCurrentValues = Form->isModal() && Form->OutBufferSizeComboBox->currentText() == "2048" &&
                           Form->OutBufferCountComboBox->currentText() == "3";
        Choose(Form->OutBufferCountComboBox, "6");
        Form->OkButton->click();
    });
    window.SettingsItem->trigger();
    EXPECT_TRUE(sawCurrentValues);
    EXPECT_EQ(Out().BufferCount(), 6);
}

// The device the settings named was not among the devices at start-up: the dialog says which and what
// plays instead, and the stored device is written back as it was, until the user chooses a device
// there and applies it; other settings applied leave the stand-in a stand-in.
TEST_F(SettingsFormTest, AMissingStoredDeviceIsNamedWithTheOneUsedInItsPlaceUntilOneIsApplied)
{
    // The name is found at index 1 although 0 is stored, which counts as found. An unknown name
    // with a valid index 1 plays Card B. An unknown name with index 7, past both devices, falls
    // back to Card A.
    const struct
    {
        const char* what;
        int storedIndex;
        const char* storedName;
        const char* note;
    } cases[] = {
        {"the name found at another index", 0, "Card B", ""},
        {"the name missing, the index valid", 1, "USB Interface",
         "The stored device \"USB Interface\" is missing; \"Card B\" is used instead."},
        {"both missing", 7, "USB Interface", "The stored device \"USB Interface\" is missing; \"Card A\" is used instead."},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh store, so one case's written settings cannot reach the
        // next.
        Form.reset();
        Engine.reset();
        Store = TMemorySettingsStore();
        TSettings reg(Store);
        ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/OutStream", true));
        reg.WriteInteger("DeviceID", c.storedIndex);
        reg.WriteInteger("BufferSize", 4096);
        reg.WriteInteger("BufferCount", 4);
        reg.WriteString("DeviceName", c.storedName);
        // Make builds the engine over the new store; AudioEngineModuleCreate then reads the stored
        // settings.
        Make({{"Card A", true}, {"Card B", true}}, {{"Mic A", true}});
        Engine->AudioEngineModuleCreate();
        Form->FormShow();
        EXPECT_EQ(Form->OutDeviceNoteLabel->text(), c.note) << c.what;
        EXPECT_EQ(Form->InDeviceNoteLabel->text(), "") << c.what << ": nothing was stored for input";
        // A name found elsewhere gives no note, so the remaining steps apply only to missing
        // devices.
        if (*c.note == '\0')
            continue;
        // Another device chosen, then cancelled: the note is back at the next showing.
        Choose(Form->OutDeviceComboBox, "Card A");
        EXPECT_EQ(Form->OutDeviceNoteLabel->text(), "") << c.what;
        Form->CancelButton->click();
        Form->FormShow();
        EXPECT_EQ(Form->OutDeviceNoteLabel->text(), c.note) << c.what;
        // Another buffer size applied: the stand-in is still one, and the stored device stays.
        Choose(Form->OutBufferSizeComboBox, "8192");
        Form->OkButton->click();
        EXPECT_EQ(Out().BufferSize(), 8192) << c.what;
        Form->FormShow();
        EXPECT_EQ(Form->OutDeviceNoteLabel->text(), c.note) << c.what;
        // Written back after an unrelated apply, the settings still hold the original name and
        // index, so a later start looks for that device again.
        Engine->WriteDeviceSettings();
        TSettings stored(Store);
        ASSERT_TRUE(stored.OpenKey(std::string(SettingsRootKey) + "/OutStream", false));
        EXPECT_EQ(stored.ReadString("DeviceName"), c.storedName) << c.what;
        EXPECT_EQ(stored.ReadInteger("DeviceID"), c.storedIndex) << c.what;
        // The stand-in chosen and applied: the device is the user's now.
        const QString standIn = Form->OutDeviceComboBox->currentText();
        Choose(Form->OutDeviceComboBox, standIn);
        Form->OkButton->click();
        Form->FormShow();
        EXPECT_EQ(Form->OutDeviceNoteLabel->text(), "") << c.what;
        EXPECT_EQ(Engine->MissingOutDevice, "") << c.what;
        Engine->WriteDeviceSettings();
        EXPECT_EQ(stored.ReadString("DeviceName"), standIn.toStdString()) << c.what;
    }
}

// A start without the stored devices says, in the status bar, which devices stand in, until the user
// chooses one in the settings. The panel names both directions in a text that it shows whole, at any
// desktop font, the names shortened in the middle only where even the short text would not fit; the
// tooltip has the whole story.
TEST_F(SettingsFormTest, AStartWithoutTheStoredDevicesSaysWhichStandInUntilTheUserChoosesOne)
{
    // Panel is the expected status bar text at 9 pt; at the larger sizes only its fit and its key
    // words are checked.
    struct Case
    {
        const char* Out;
        const char* In;
        const char* Panel; // at 9 pt
    };
    const Case cases[] = {
        {"USB Interface", "Headset", "Output device \"USB Interface\" and input device \"Headset\" are missing"},
        {"JACK Audio Connection Kit: system", "JACK Audio Connection Kit: system",
         "Output and input device \"JACK Audio Connection Kit: system\" is missing"},
    };
    for (const Case& c : cases) {
        Form.reset();
        Engine.reset(); // which writes its own devices
        // Written after the engine is gone, so its write on destruction cannot overwrite them.
        // Output index 1 is valid and plays Card B; input index 7 is not and plays Mic A, the only
        // input.
        for (const auto& [key, index, name] : {std::tuple{"OutStream", 1, c.Out}, std::tuple{"InStream", 7, c.In}}) {
            TSettings reg(Store);
            ASSERT_TRUE(reg.OpenKey(std::string(SettingsRootKey) + "/" + key, true));
            reg.WriteInteger("DeviceID", index);
            reg.WriteInteger("BufferSize", 4096);
            reg.WriteInteger("BufferCount", 4);
            reg.WriteString("DeviceName", name);
        }
        Make({{"Card A", true}, {"Card B", true}}, {{"Mic A", true}});
        Engine->AudioEngineModuleCreate();
        TMainForm window(Engine.get());
        // The tooltip holds both full sentences, whatever the font.
        const QString whole = QStringLiteral("The stored output device \"%1\" is missing; \"Card B\" is used instead. "
                                             "The stored input device \"%2\" is missing; \"Mic A\" is used instead.")
                                  .arg(c.Out, c.In);
        EXPECT_EQ(window.StatusBar->toolTip(), whole) << c.Out;
        for (const int points : {9, 11, 14}) {
            QFont font = window.StatusBar->font();
            font.setPointSize(points);
            window.StatusBar->setFont(font);
            // Called after each font change, so the panel text is rebuilt for the new metrics.
            window.ShowStandIns();
            const QString panel = window.StatusBar->PanelText(1);
            if (points == 9) {
                EXPECT_EQ(panel.toStdString(), c.Panel);
            }
            // The text must fit within two pixels less than the panel's width.
            EXPECT_LE(window.StatusBar->fontMetrics().horizontalAdvance(panel), window.StatusBar->PanelRect(1).width() - 2)
                << c.Out << " at " << points << " pt: " << panel.toStdString();
            // Both directions named, whatever the font.
            EXPECT_TRUE(panel.contains(QStringLiteral("utput")) && panel.contains(QStringLiteral("nput")))
                << panel.toStdString();
            // These substrings drop the first letter, so "Output" and "output" both match,
            // whatever sentence the panel chose at that size.
            EXPECT_TRUE(panel.contains(QStringLiteral("issing"))) << panel.toStdString();
        }
        Form->FormShow();
        // Choosing Card A settles the output; only the input part stays, in both the panel and the
        // tooltip.
        Choose(Form->OutDeviceComboBox, "Card A");
        Form->OkButton->click();
        QFont font = window.StatusBar->font();
        font.setPointSize(9);
        window.StatusBar->setFont(font);
        window.ShowStandIns();
        EXPECT_EQ(window.StatusBar->PanelText(1), QStringLiteral("Input device \"%1\" is missing").arg(c.In));
        EXPECT_EQ(window.StatusBar->toolTip(),
                  QStringLiteral("The stored input device \"%1\" is missing; \"Mic A\" is used instead.").arg(c.In));
    }
}

// A device that cannot be used (no conversion is possible) is listed; choosing it says why, and a
// device converted from its own rate adds its conversion to the total latency.
TEST_F(SettingsFormTest, ChoosingAnUnusableDeviceSaysWhyAndAConvertedOneCountsItsConversion)
{
    const std::string why = "It takes stereo sound neither at 44100 Hz nor at its own rate of 8000 Hz.";
    // Entries are a name and whether the device is usable; JACK 48k adds a 2.5 ms conversion to
    // the latency label, and Phone is unusable, carrying the reason why.
    Make({{"Card A", true}, {"Phone", false, 0.0, why}, {"JACK 48k", true, 2.5}}, {{"Mic A", true}});
    EXPECT_EQ(Items(Form->OutDeviceComboBox), QStringList({"Card A", "Phone", "JACK 48k"}));
    EXPECT_EQ(Form->OutDeviceNoteLabel->text(), "");
    // Card A: 4096 x 4 is 92.9 ms, with no conversion.
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 92 ms )");
    Choose(Form->OutDeviceComboBox, "JACK 48k");
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 95 ms )"); // 92.9 + 2.5
    EXPECT_EQ(Form->OutDeviceNoteLabel->text(), "");
    Choose(Form->OutDeviceComboBox, "Phone");
    EXPECT_EQ(Form->OutDeviceNoteLabel->text(), QString::fromStdString("The sound device \"Phone\" cannot be used. " + why));
    // An unusable device adds no conversion, so the total falls back to 92.
    EXPECT_EQ(Form->OutLatencyLabel->text(), "( Total latency = 92 ms )");
    // Applied while output plays: the start on it fails with the same words.
    Engine->StartOutput();
    // Applying while output runs restarts it on Phone; that start fails, and a box shows the
    // note's words.
    Form->ApplyButton->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text.toStdString(), "The sound device \"Phone\" cannot be used. " + why);
    EXPECT_FALSE(Engine->IsOutputRunning());
}

TEST(SettingsPicture, ThePagesFitTheDialog)
{
    TMemorySettingsStore store;
    // Long, ordinary device names, to see the layout with them.
    TManualWaveSystem waves({{"Built-in Audio Analog Stereo", true}, {"USB Interface", true}},
                            {{"Built-in Audio Analog Stereo", true}});
    testsupport::FakeClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    TSettingsForm form(&engine);
    form.show();
    QApplication::processEvents();
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        // Each page is saved as an image in the test output folder for viewing; the folder is made
        // first.
        QDir().mkpath(SK_TEST_OUTPUT_DIR);
        form.grab().save(QDir(SK_TEST_OUTPUT_DIR).filePath(QString("settings%1.png").arg(page)));
    }
    // The explanation and the device notes fit their pages, the buttons the dialog.
    EXPECT_TRUE(form.rect().contains(form.ApplyButton->geometry()));
    // A child's geometry is in its parent's coordinates, so it is compared with the parent's own
    // rect.
    EXPECT_TRUE(form.OutputTabSheet->rect().contains(form.OutDeviceNoteLabel->geometry()));
    EXPECT_TRUE(form.InputTabSheet->rect().contains(form.InDeviceNoteLabel->geometry()));
    // The notes must sit beside the device group boxes, not over them.
    EXPECT_FALSE(form.OutDeviceNoteLabel->geometry().intersects(form.GroupBox2->geometry()));
    EXPECT_FALSE(form.InDeviceNoteLabel->geometry().intersects(form.GroupBox3->geometry()));
    EXPECT_TRUE(form.DirectoriesTabSheet->rect().contains(form.Memo1->geometry()));
    form.hide();
}

} // namespace
