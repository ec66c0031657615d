// "5Combs": five feedback combs in parallel, each tuned to a frequency (its delay is one period) with
// its own decay time and output gain, and the editor that shows each comb's nearest note.
#pragma once

#include "controls/controlkit.h"
#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/noise.h"
#include "patch/processor.h"

#include <QLabel>

class QJZRSlider;
class QLineEdit;
class QMouseEvent;

// Threads: the editor (GUI thread) writes the properties; Process (audio thread) reads them by the
// changed-bit protocol of patch/properties.h, without a lock. Frequencies and decay times are taken
// only when their bits are set, the gains at every block. Everything else belongs to the audio thread.
class SK5Combs : public KVSignalProcessor
{
public:
    static constexpr int CombCount = 5;
    static constexpr double CombSeconds = 0.06; // longest delay each comb's ring holds

    SK5Combs();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The lowest and highest frequencies a comb is tuned to, in Hz: a delay of its ring's longest
    // (Length - 1 samples, about 15.67 Hz) down to one sample. Stored values beyond them are kept.
    double LowestFrequency() const;
    static constexpr double HighestFrequency = KVSampleRate;
    // The largest gain magnitude used, far beyond any setting that makes musical sense (180 dB), so
    // that a full-scale input through every comb stays finite in single precision.
    static constexpr double GainLimit = 1e9;

    KVDoubleProperty InputGain{0.0}; // factor on the input, 0 .. 1 on the fader
    KVDoubleProperty Frequency[CombCount]{KVDoubleProperty(110.0), KVDoubleProperty(220.0), KVDoubleProperty(440.0),
                                          KVDoubleProperty(880.0), KVDoubleProperty(1760.0)}; // Hz, 16 .. 2000
    KVDoubleProperty ReverbTime[CombCount]{KVDoubleProperty(1.0), KVDoubleProperty(2.0), KVDoubleProperty(3.0),
                                           KVDoubleProperty(4.0), KVDoubleProperty(5.0)}; // seconds to -60 dB
    KVDoubleProperty Gain[CombCount]{KVDoubleProperty(1.0), KVDoubleProperty(0.5), KVDoubleProperty(0.25),
                                     KVDoubleProperty(0.125), KVDoubleProperty(0.0625)}; // comb output factor

    KVSignal Work;    // dithered, scaled, DC-blocked input
    KVSignal CombOut; // comb 0's delayed signal
    KVSignal Output;  // outlet 0
    KVComb Combs[CombCount]{KVComb(CombSeconds), KVComb(CombSeconds), KVComb(CombSeconds), KVComb(CombSeconds),
                            KVComb(CombSeconds)};
    KVDCBlocker DCBlocker;
    KVNoise Noise = KVNoise::Dither();
};

// A panel with a lowered bevel whose caption a form sets; it reports the release of a mouse button.
class TNotePanel : public QLabel
{
    Q_OBJECT
public:
    explicit TNotePanel(QWidget* parent);
    QJMouseEvent OnMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class TCombs5Form : public TContraptionForm
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 532;
    static constexpr int ClientHeight = 193;
    static constexpr double FrequencyMin = 16.0, FrequencyMax = 2000.0; // Hz, logarithmic
    static constexpr double ReverbMin = 0.02, ReverbMax = 10.0;         // seconds
    static constexpr double GainMax = 1.5;
    static constexpr int PickerBottomKey = 12, PickerKeyRange = 84;

    TCombs5Form(TEngineHost* owner, TSkellingContraption* contraption);

    void UpdateControls() override;

    // Handlers, one per kind of control; `row` is the comb, 0..4.
    void InputGainSliderChange(double value);
    void FrequencySliderChange(int row, double value);
    // The edit's text changed, by the user or by the program.
    void FrequencyEditChange(int row);
    // (x, y): the release point in screen coordinates.
    void NotePanelMouseUp(int row, int x, int y);
    void ReverbSliderChange(int row, double value);
    void GainSliderChange(int row, double value);

    SK5Combs* Processor;
    QJZRSlider* InputGainSlider = nullptr;
    QJZRSlider* FrequencySlider[SK5Combs::CombCount] = {};
    QLineEdit* FrequencyEdit[SK5Combs::CombCount] = {};
    TNotePanel* NotePanel[SK5Combs::CombCount] = {};
    QJZRSlider* ReverbSlider[SK5Combs::CombCount] = {};
    QJZRSlider* GainSlider[SK5Combs::CombCount] = {};

private:
    // The row takes a frequency as its fader does: the property, the edit text (whose handler then
    // runs) and the note panel.
    void ShowFrequency(int row, double hz);
    // The edit's text for hz, its handler run even when the text stays the same.
    void SetEditText(int row, double hz);
    // The note panel's name of the note nearest to hz, grey when hz is not in tune with it.
    void ShowNote(int row, double hz);
    // The text of an edit or a panel in the window-text colour, or grey.
    void SetTextColour(QWidget* w, bool grey);
};
