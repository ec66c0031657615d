// The "SoundIn" module: the one contraption over the engine's sound-in stage, which brings the input
// device or a wave file into the patch through two outlets, and its editor. It has no processor of its
// own: the contraption wraps the engine's stage without owning it, and only one can exist at a time.
#pragma once

#include "audio/soundin.h"
#include "editor/contraptionform.h"
#include "patch/contraption.h"
#include "patch/maker.h"

class QCheckBox;
class QLabel;
class QSlider;
class QTimer;
class QJNumberEdit;
class TAudioEngineModule;
class TTransportButton;

// "SoundIn", "Input / Output", help 1000, single instance. It makes contraptions only over an engine
// (a TAudioEngineModule), whose one stage they wrap.
class SoundInMaker : public TContraptionMaker
{
public:
    SoundInMaker();
    // Refuses a second SoundIn with a message; otherwise empties the stage's file and wraps the stage.
    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override;
    TEditorForm* CreateForm(TSkellingContraption* contraption) override;
};

class TEngineSoundIn : public TSkellingContraption
{
public:
    TEngineSoundIn(TAudioEngineModule* engine, TContraptionMaker* maker, const char* name);
    // Closes the stage's file and stops its playback; the stage stays with the engine.
    ~TEngineSoundIn() override;

    TAudioEngineModule* AudioEngine;
};

// While it exists the form is the engine's SoundInForm, so the main window's input-file command
// refreshes it. GUI thread only; the form sets the stage's properties without a lock and never takes
// the engine lock (the stage's own lock guards opening the file).
class TSoundInForm : public TContraptionForm
{
public:
    TSoundInForm(TEngineHost* owner, TSkellingContraption* contraption);
    ~TSoundInForm() override;

    void UpdateControls() override;

    // The handlers, named after their controls and events.
    void UseInputFileCheckBoxClick();
    // A file the stage refuses is shown with no duration, and a message says why.
    void OpenButtonClick();
    void PlayStopButtonClick();
    void Timer1Timer();
    void TrackBar1Change(int position); // position 0 .. 10000
    void RewindCheckBoxClick();
    void LoopCheckBoxClick();
    void DelayNumberEditChange(double seconds);
    // Why `file` was refused, for the user; empty for TInputRefusal::None.
    static QString RefusalText(const QString& file, TInputRefusal why, int channels);

    SKSoundIn* SoundIn;
    TAudioEngineModule* AudioEngine; // null when the owner is not an engine

    QCheckBox* UseInputFileCheckBox = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* FileNamePanel = nullptr;
    TTransportButton* OpenButton = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* DurationLabel = nullptr;
    QCheckBox* RewindCheckBox = nullptr;
    QCheckBox* LoopCheckBox = nullptr;
    QLabel* Label4 = nullptr;
    QJNumberEdit* DelayNumberEdit = nullptr;
    QLabel* DelayLabel = nullptr;
    TTransportButton* PlayStopButton = nullptr;
    QTimer* Timer1 = nullptr;

private:
    // Every file control is enabled exactly when "Use Input File" is checked.
    void EnableFileControls();
    void ShowDuration();
};
