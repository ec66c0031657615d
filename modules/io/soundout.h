// The "SoundOut" module: the one contraption over the engine's sound-out stage, whose two inlets are
// what the output device plays, and its editor, which drives the stage's recorder and player. It has
// no processor of its own: the contraption wraps the engine's stage without owning it, and only one
// can exist at a time.
#pragma once

#include "editor/contraptionform.h"
#include "patch/contraption.h"
#include "patch/maker.h"

class QComboBox;
class QLabel;
class QSlider;
class QTimer;
class QJNumberEdit;
class SKSoundOut;
class TAudioEngineModule;
class TTransportButton;

// "SoundOut", "Input / Output", help 1001, single instance. It makes contraptions only over an engine
// (a TAudioEngineModule), whose one stage they wrap.
class SoundOutMaker : public TContraptionMaker
{
public:
    SoundOutMaker();
    // Refuses a second SoundOut with a message; otherwise closes the stage's file and wraps the stage.
    TSkellingContraption* CreateContraption(TEngineHost* engine, const char* name) override;
    TEditorForm* CreateForm(TSkellingContraption* contraption) override;
};

class TEngineSoundOut : public TSkellingContraption
{
public:
    TEngineSoundOut(TAudioEngineModule* engine, TContraptionMaker* maker, const char* name);
    // Ends a take or a playback in progress, so a recording keeps every frame rendered into it and a
    // right header; the stage keeps its file and its settings. The main window deletes contraptions
    // under the engine lock and keeps it; without it held, the lock is taken for the call and released.
    ~TEngineSoundOut() override;

    TAudioEngineModule* AudioEngine;
};

// GUI thread only. The transport buttons set the stage's Action under the engine lock, so the stage
// never sees half a command; the other controls set their single values without it.
class TSoundOutForm : public TContraptionForm
{
public:
    TSoundOutForm(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    // The handlers, named after their controls and events.
    void FormShow();
    void OpenButtonClick();
    void RecordStopButtonClick();
    void PlayStopButtonClick();
    void Timer1Timer();
    void RecModeComboBoxChange(int index);
    void PunchModeComboBoxChange(int index);
    void RecDurationNumberEditChange(double seconds);

    SKSoundOut* SoundOut;
    bool RecordArmed = false; // the record button shows "REC_PAUSED" while the stage waits for the sound-in stage

    QLabel* Label1 = nullptr;
    QLabel* FileNamePanel = nullptr;
    TTransportButton* OpenButton = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* DurationLabel = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* RecModeComboBox = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* PunchModeComboBox = nullptr;
    QJNumberEdit* RecDurationNumberEdit = nullptr;
    QLabel* SecsLabel = nullptr;
    TTransportButton* RecordStopButton = nullptr;
    TTransportButton* PlayStopButton = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The duration box and its label are enabled exactly in "Timed" punch mode with punch mode enabled.
    void EnableDurationBox();
    void ShowPosition();
};
