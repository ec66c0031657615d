#include "modules/effects/combs5.h"

#include "controls/QJZRSlider.h"
#include "controls/controlkit.h"
#include "editor/notepicker.h"
#include "modules/effects/formparts.h"
#include "patch/bounded.h"
#include "patch/maker.h"
#include "patch/pitch.h"
#include "platform/desktop/syscolors.h"

#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>

#include <cmath>

// ---- processor

SK5Combs::SK5Combs() : KVSignalProcessor(nullptr, 1, 1) { SetOutletSignal(0, &Output); }

KVPropertyTable* SK5Combs::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, [this](KVPropertyList& list) {
        list.Add("InputGain", InputGain);
        for (int i = 0; i < CombCount; ++i)
            list.Add(KVFormatName("Frequency_%d", i), Frequency[i]);
        for (int i = 0; i < CombCount; ++i)
            list.Add(KVFormatName("ReverbTime_%d", i), ReverbTime[i]);
        for (int i = 0; i < CombCount; ++i)
            list.Add(KVFormatName("Gain_%d", i), Gain[i]);
    });
}

double SK5Combs::LowestFrequency() const { return KVSampleRate / (Combs[0].Length - 1); }

namespace {

// A gain kept to +/-GainLimit; NaN reads as 0 (silent).
float UsableGain(double g) { return static_cast<float>(Bounded(g, -SK5Combs::GainLimit, SK5Combs::GainLimit, 0.0)); }

// The feedback that makes a comb tuned to `hz` fall by 60 dB in `seconds`. A time that is not positive
// has no such feedback: the comb then only echoes once.
double DecayFeedback(double hz, double seconds)
{
    if (!(seconds > 0.0))
        return 0.0;
    return std::pow(0.001, 1.0 / (hz * seconds));
}

} // namespace

void SK5Combs::Process()
{
    for (int i = 0; i < CombCount; ++i) {
        KVComb& comb = Combs[i];
        if (Frequency[i].TestAndClearChanged()) {
            const double lowest = LowestFrequency();
            comb.Frequency = Bounded(Frequency[i].Get(), lowest, HighestFrequency, lowest);
            comb.Delay.Set(KVSampleRate / comb.Frequency);
        }
        // The feedback follows the decay time only: a new frequency alone keeps the old feedback, so the
        // comb's decay stretches or shrinks with its period until the time is set again.
        if (ReverbTime[i].TestAndClearChanged())
            comb.Feedback.Set(DecayFeedback(comb.Frequency, ReverbTime[i].Get()));
    }

    Noise.Generate(Work);
    Work.AddScaled(*Inlets[0].Signal, UsableGain(InputGain.Get()));
    // Comb 0 takes the work block DC-blocked as the blocker makes it, leaving it in the block for the
    // other four, so that the blocker's recursion runs alongside the comb's work. The blocker runs on a
    // copy, since the ring stores could otherwise alias its fields.
    KVDCBlocker blocker = DCBlocker;
    Combs[0].ProcessFrom(
        [&](int i) {
            const float x = blocker.Tick(Work.Samples[i]);
            Work.Samples[i] = x;
            return x;
        },
        CombOut);
    DCBlocker = blocker;
    Output.AssignScaled(CombOut, UsableGain(Gain[0].Get()));
    for (int i = 1; i < CombCount; ++i)
        Combs[i].ProcessAdd(Work, Output, UsableGain(Gain[i].Get()));
}

// ---- editor

TNotePanel::TNotePanel(QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
}

void TNotePanel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (OnMouseUp) {
        const QPoint p = e->position().toPoint();
        OnMouseUp(this, e->button(), e->modifiers(), p.x(), p.y());
    }
}

namespace {

// Design positions, client coordinates with the header included.
constexpr int RowTop = 68, RowPitch = 24, RowHeight = 20;
constexpr int FrequencySliderLeft = 24, FrequencySliderWidth = 180;
constexpr int EditLeft = 208, EditWidth = 64;
constexpr int PanelLeft = 276, PanelWidth = 40;
constexpr int ReverbLeft = 324, ReverbWidth = 110;
constexpr int GainLeft = 440, GainWidth = 84;

} // namespace

TCombs5Form::TCombs5Form(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SK5Combs*>(contraption->Processor))
{
    using formparts::NewFader;
    using formparts::NewLabel;
    controlkit::LoadingScope loading(this);
    SetClientSize(ClientWidth, ClientHeight);

    NewLabel(this, "Master Gain:", 8, 24);
    InputGainSlider = NewFader(this, 92, 21, ClientWidth - 100, RowHeight, 0.0, 1.0);
    InputGainSlider->OnChange = [this](QObject*, double v) { InputGainSliderChange(v); };

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(4, 45, ClientWidth - 8, 2);

    NewLabel(this, "Frequency:", FrequencySliderLeft, 51);
    NewLabel(this, "Reverb time:", ReverbLeft, 51);
    NewLabel(this, "Gain:", GainLeft, 51);

    for (int row = 0; row < SK5Combs::CombCount; ++row) {
        const int top = RowTop + row * RowPitch;
        const char digit[2] = {static_cast<char>('1' + row), 0};
        NewLabel(this, digit, 10, top + 3);

        FrequencySlider[row] = NewFader(this, FrequencySliderLeft, top, FrequencySliderWidth, RowHeight,
                                        FrequencyMin, FrequencyMax, scLogarithmic);
        FrequencySlider[row]->OnChange = [this, row](QObject*, double v) { FrequencySliderChange(row, v); };

        FrequencyEdit[row] = new QLineEdit(this);
        FrequencyEdit[row]->setGeometry(EditLeft, top, EditWidth, RowHeight);
        // The handler also runs for text the form sets itself, as the row's fader does on every move.
        connect(FrequencyEdit[row], &QLineEdit::textChanged, this, [this, row] { FrequencyEditChange(row); });

        NotePanel[row] = new TNotePanel(this);
        NotePanel[row]->setGeometry(PanelLeft, top, PanelWidth, RowHeight);
        // The press only opens the picker: a cancelled one changes nothing.
        PressMarksNothing(NotePanel[row]);
        NotePanel[row]->OnMouseUp = [this, row](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
            const QPoint screen = NotePanel[row]->mapToGlobal(QPoint(x, y));
            NotePanelMouseUp(row, screen.x(), screen.y());
        };

        ReverbSlider[row] = NewFader(this, ReverbLeft, top, ReverbWidth, RowHeight, ReverbMin, ReverbMax);
        ReverbSlider[row]->OnChange = [this, row](QObject*, double v) { ReverbSliderChange(row, v); };

        GainSlider[row] = NewFader(this, GainLeft, top, GainWidth, RowHeight, 0.0, GainMax);
        GainSlider[row]->OnChange = [this, row](QObject*, double v) { GainSliderChange(row, v); };
    }
}

void TCombs5Form::SetTextColour(QWidget* w, bool grey)
{
    // The colours come from the form, whose palette stays the style's; the control's disabled colours
    // are left alone.
    const QColor c = SysColor(grey ? clGrayText : clWindowText, this);
    QPalette pal = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, c);
        pal.setColor(g, QPalette::WindowText, c);
    }
    w->setPalette(pal);
}

void TCombs5Form::ShowNote(int row, double hz)
{
    bool inTune = false;
    const int note = HzToNoteInTune(hz, inTune);
    NotePanel[row]->setText(QString::fromStdString(NoteName(note)));
    SetTextColour(NotePanel[row], !inTune);
}

void TCombs5Form::ShowFrequency(int row, double hz)
{
    Processor->Frequency[row].Set(hz);
    SetTextColour(FrequencyEdit[row], false);
    SetEditText(row, hz);
    ShowNote(row, hz);
}

void TCombs5Form::SetEditText(int row, double hz)
{
    QLineEdit* edit = FrequencyEdit[row];
    const QString text = QString::fromStdString(DecimalsText(hz, 2));
    // The edit's handler takes the text it is given, so the property ends up holding the value as
    // shown, cut to two decimals. Qt reports no change for the same text: run the handler anyway.
    if (edit->text() == text)
        FrequencyEditChange(row);
    else
        edit->setText(text);
}

void TCombs5Form::InputGainSliderChange(double value) { Processor->InputGain.Set(value); }

void TCombs5Form::FrequencySliderChange(int row, double value) { ShowFrequency(row, value); }

void TCombs5Form::FrequencyEditChange(int row)
{
    QLineEdit* edit = FrequencyEdit[row];
    const std::string text = edit->text().toStdString();
    if (text.empty())
        return;
    double value = 0.0;
    if (!controlkit::ParseNumber(text, value))
        return; // not a number (yet): nothing changes
    QJZRSlider* slider = FrequencySlider[row];
    if (value < slider->Min() || value > slider->Max()) {
        SetTextColour(edit, true);
        return;
    }
    Processor->Frequency[row].Set(value);
    SetTextColour(edit, false);
    slider->SetValue(value);
    ShowNote(row, value);
}

void TCombs5Form::NotePanelMouseUp(int row, int x, int y)
{
    const int key = PickNote(x, y, HzToNote(Processor->Frequency[row].Get()), PickerBottomKey, PickerKeyRange);
    if (key <= 0)
        return;
    const double hz = NoteToHz(key);
    SetEditText(row, hz);
    FrequencySlider[row]->SetValue(hz);
    UserChanged();
}

void TCombs5Form::ReverbSliderChange(int row, double value) { Processor->ReverbTime[row].Set(value); }

void TCombs5Form::GainSliderChange(int row, double value) { Processor->Gain[row].Set(value); }

void TCombs5Form::UpdateControls()
{
    InputGainSlider->SetValue(Processor->InputGain.Get());
    for (int row = 0; row < SK5Combs::CombCount; ++row)
        FrequencySlider[row]->SetValue(Processor->Frequency[row].Get());
    // A stored frequency beyond the faders' range comes back as the fader shows it.
    for (int row = 0; row < SK5Combs::CombCount; ++row)
        ShowFrequency(row, FrequencySlider[row]->GetValue());
    for (int row = 0; row < SK5Combs::CombCount; ++row)
        ReverbSlider[row]->SetValue(Processor->ReverbTime[row].Get());
    for (int row = 0; row < SK5Combs::CombCount; ++row)
        GainSlider[row]->SetValue(Processor->Gain[row].Get());
    TContraptionForm::UpdateControls();
}

// ---- maker

void RegisterCombs5Maker()
{
    static TMakerTemplate<SK5Combs, TCombs5Form> maker("5Combs", "Filters", 1012, false);
}
