// The settings dialog applied while a tone plays in real time on the silent device, output and input
// running: every change restarts the streams with the new buffers and the tone plays on.
#include "app/settingsform.h"

#include "audio/engine_fixture.h"
#include "editor/editorhost.h"
#include "platform/wave/silentwave.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls pred every 5 ms until it holds and returns false once limit has passed; the default of 10
// s bounds each wait on the audio threads.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Sets the index and emits activated as a user's pick would, since the dialog acts on activated; a
// missing item fails the test and returns from this helper only.
void Choose(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
}

TEST(SettingsWhilePlaying, EveryApplyRestartsTheStreamsWithTheNewBuffersAndTheTonePlaysOn)
{
    TMemorySettingsStore store;
    TSilentWaveSystem waves;
    TestClipboard clip;
    TAudioEngineModule engine(store, &waves, clip);
    TestSource tone(engine.GetSignalContext());
    // n counts samples across blocks, so the 440 Hz sine runs on without a jump at block edges;
    // 0.5 is the peak the output meters must read.
    const auto sine = [](int block, uint32_t i) {
        const double n = static_cast<double>(block) * KVBlockSize + i;
        return static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * n / 44100.0));
    };
    tone.MakeL = sine;
    tone.MakeR = sine;
    engine.LockEngine();
    // Both tone channels are wired to the sound output while the engine is locked.
    engine.GetSignalContext()->Connect(&tone, 0, engine.SoundOut.get(), 0, true);
    engine.GetSignalContext()->Connect(&tone, 1, engine.SoundOut.get(), 1, true);
    engine.UnlockEngine();
    engine.SoundOutPresent = true;
    engine.StartOutput();
    engine.StartInput();

    auto saved = EditorHost().MessageBox;
    std::vector<QString> messages;
    EditorHost().MessageBox = [&](QWidget*, const QString& text, const QString&, QMessageBox::StandardButtons,
                                  QMessageBox::Icon) {
        messages.push_back(text);
        return QMessageBox::Ok;
    };
    TSettingsForm form(&engine);
    form.FormShow();

    // In each step the input size is at or above the output size, so no apply should raise a
    // message.
    const struct
    {
        const char *outSize, *outCount, *inSize;
    } steps[] = {{"2048", "2", "2048"}, {"16384", "8", "32768"}, {"4096", "3", "4096"}, {"65536", "4", "65536"}};
    for (const auto& s : steps) {
        Choose(form.OutBufferSizeComboBox, s.outSize);
        Choose(form.OutBufferCountComboBox, s.outCount);
        Choose(form.InBufferSizeComboBox, s.inSize);
        // The tone's block count before the apply, to show that blocks are still made afterwards.
        const int before = tone.Block.load();
        form.ApplyButton->click();
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(engine.IsOutputRunning()) << s.outSize;
        EXPECT_TRUE(engine.IsInputRunning()) << s.outSize;
        EXPECT_EQ(engine.OutStream.BufferSize(), QString(s.outSize).toInt());
        EXPECT_EQ(engine.OutStream.BufferCount(), QString(s.outCount).toInt());
        EXPECT_EQ(engine.InStream.BufferSize(), QString(s.inSize).toInt());
        // The tone goes on being made, and is heard at its level once the restart's fade is through.
        EXPECT_TRUE(WaitFor([&] { return tone.Block.load() > before + 64; })) << s.outSize;
        // Both meters must read the tone's 0.5 within 0.05, which holds only once output is heard
        // again at full level.
        EXPECT_TRUE(WaitFor([&] {
            float inL = 0, inR = 0, outL = 0, outR = 0;
            uint32_t tick = 0;
            engine.GetMeterValues(inL, inR, outL, outR, tick);
            return outL > 0.45f && outL < 0.55f && outR > 0.45f && outR < 0.55f;
        })) << s.outSize;
    }
    // The message hook is put back before the streams stop, and the tone is unwired under the
    // lock, as it was wired.
    EditorHost().MessageBox = saved;
    engine.StopOutput();
    engine.StopInput();
    engine.LockEngine();
    engine.GetSignalContext()->Disconnect(&tone, 0, engine.SoundOut.get(), 0);
    engine.GetSignalContext()->Disconnect(&tone, 1, engine.SoundOut.get(), 1);
    engine.UnlockEngine();
}

} // namespace
