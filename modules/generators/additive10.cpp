#include "modules/generators/additive10.h"

#include "controls/QJZRSlider.h"
#include "controls/controlkit.h"
#include "patch/maker.h"
#include "platform/desktop/syscolors.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>

namespace {

// A frequency beyond this would overflow the tenth partial's angle; far above anything audible.
constexpr double MaxGlideTarget = 1e30;
// Each partial's gain is kept within this, so that ten of them sum to a finite float.
constexpr double MaxPartialGain = 1e37;

// The angle per sample of partial n (0-based) at base frequency f, in the design's single precision:
// f + f n is rounded to a float once, not after the product as well.
float PartialAngle(float f, int n)
{
    const float fn = static_cast<float>(static_cast<double>(f) + static_cast<double>(f) * n);
    return static_cast<float>(fn * 6.283185 / 44100.0);
}

double PartialGain(double amplitude, double gain)
{
    const double g = amplitude * 0.5 * gain;
    if (std::fabs(g) <= MaxPartialGain)
        return g;
    return std::isnan(g) ? 0.0 : std::copysign(MaxPartialGain, g);
}

// Four rotator lanes advanced together. Per lane the arithmetic is the rotator's own, in the same
// order, so the samples are those of SineRotator::Step.
typedef float Lanes __attribute__((vector_size(16)));

} // namespace

SKAdditive10::SKAdditive10(KVDynSigContext* context)
    : KVSignalProcessor(context, 0, 1),
      Glide(static_cast<float>(44100.0 / 256.0), 100.0f, 100.0f, 31.415926),
      AngledFrequency(std::numeric_limits<float>::quiet_NaN()) // the first block angles them again
{
    SetOutletSignal(0, &Output);
    for (int n = 0; n < PartialCount; ++n)
        Rotators[n].SetAngle(static_cast<float>(static_cast<float>((n + 1) * 100) * 6.283185 / 44100.0));
    std::memset(Staging, 0, sizeof Staging);
    Amp[0].Set(1.0);
}

KVPropertyTable* SKAdditive10::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, [this](KVPropertyList& list) {
        list.Add("BaseFrequency", BaseFrequency);
        list.Add("Gain", Gain);
        for (int n = 0; n < PartialCount; ++n)
            list.Add(KVFormatName("Amp_%d", n), Amp[n]);
    });
}

namespace {

// The rotation of twelve lanes through one block. A free function over plain pointers: nothing it
// stores can alias the state, so the phasor vectors stay in registers for the whole loop and each
// lane's chain runs at the speed of one multiply and one add. With `staging`, the im of every lane
// and sample goes there; without, only the first partial sounds and its samples (times g0) go
// straight to `out`.
void RotateLanes(const Lanes (&s)[3], const Lanes (&c)[3], Lanes (&re)[3], Lanes (&im)[3],
                 float (*__restrict staging)[12], float* __restrict out, double g0)
{
    const Lanes s0 = s[0], s1 = s[1], s2 = s[2], c0 = c[0], c1 = c[1], c2 = c[2];
    Lanes r0 = re[0], r1 = re[1], r2 = re[2], i0 = im[0], i1 = im[1], i2 = im[2];
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        const Lanes n0 = c0 * r0 - s0 * i0, m0 = s0 * r0 + c0 * i0;
        const Lanes n1 = c1 * r1 - s1 * i1, m1 = s1 * r1 + c1 * i1;
        const Lanes n2 = c2 * r2 - s2 * i2, m2 = s2 * r2 + c2 * i2;
        r0 = n0, i0 = m0, r1 = n1, i1 = m1, r2 = n2, i2 = m2;
        if (staging) {
            std::memcpy(&staging[j][0], &m0, 16);
            std::memcpy(&staging[j][4], &m1, 16);
            std::memcpy(&staging[j][8], &m2, 16);
        } else {
            out[j] = static_cast<float>(m0[0] * g0);
        }
    }
    re[0] = r0, re[1] = r1, re[2] = r2, im[0] = i0, im[1] = i1, im[2] = i2;
}

} // namespace

void SKAdditive10::RotateBlock(bool staged, double g0)
{
    // Lanes 10 and 11 are padding: a rotator at angle 0 that never moves.
    alignas(16) float lanes[4][12];
    for (int n = 0; n < 12; ++n) {
        const SineRotator r = n < PartialCount ? Rotators[n] : SineRotator{};
        lanes[0][n] = r.Sin;
        lanes[1][n] = r.Cos;
        lanes[2][n] = r.Re;
        lanes[3][n] = r.Im;
    }
    Lanes s[3], c[3], re[3], im[3];
    std::memcpy(s, lanes[0], sizeof s);
    std::memcpy(c, lanes[1], sizeof c);
    std::memcpy(re, lanes[2], sizeof re);
    std::memcpy(im, lanes[3], sizeof im);
    if (staged)
        RotateLanes(s, c, re, im, Staging, nullptr, 0.0);
    else
        RotateLanes(s, c, re, im, nullptr, Output.Samples, g0);
    std::memcpy(lanes[2], re, sizeof re);
    std::memcpy(lanes[3], im, sizeof im);
    for (int n = 0; n < PartialCount; ++n) {
        Rotators[n].Re = lanes[2][n];
        Rotators[n].Im = lanes[3][n];
        Rotators[n].Renormalize();
    }
}

void SKAdditive10::Process()
{
    if (BaseFrequency.TestAndClearChanged())
        Glide.SetTarget(std::fmax(-MaxGlideTarget, std::fmin(BaseFrequency.Get(), MaxGlideTarget)));
    const float f = Glide.Step();
    if (!(f == AngledFrequency)) { // the same frequency gives the same angles: skip the sines
        for (int n = 0; n < PartialCount; ++n)
            Rotators[n].SetAngle(PartialAngle(f, n));
        AngledFrequency = f;
    }

    // Partial 1 writes the block, the others add to it in order, each sample rounded to a float
    // after every partial. A later partial of gain 0 would add zeros, so it is left out; its rotator
    // turns all the same and keeps its phase.
    const double gain = Gain.Get();
    const double g0 = PartialGain(Amp[0].Get(), gain);
    int lanes[PartialCount];
    double gains[PartialCount];
    int count = 0;
    for (int n = 1; n < PartialCount; ++n) {
        const double g = PartialGain(Amp[n].Get(), gain);
        if (g != 0.0) {
            lanes[count] = n;
            gains[count++] = g;
        }
    }
    RotateBlock(count > 0, g0);
    if (count == 0)
        return;
    // Sample by sample, so a sample's sum stays in a register between partials.
    float* out = Output.Samples;
    for (uint32_t j = 0; j < KVBlockSize; ++j) {
        const float* partial = Staging[j];
        float v = static_cast<float>(partial[0] * g0);
        for (int k = 0; k < count; ++k)
            v = static_cast<float>(v + partial[lanes[k]] * gains[k]);
        out[j] = v;
    }
}

// ---- the editor

namespace {

// The black, doubly sunken frame around the preview.
class WaveformPanelWidget : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        controlkit::DrawEdge(p, rect(), controlkit::EdgeSunken, this);
    }
};

// Shows the form's preview bitmap.
class WaveformPaintBoxWidget : public QWidget
{
public:
    WaveformPaintBoxWidget(QWidget* parent, const QPixmap& bitmap) : QWidget(parent), Bitmap(bitmap) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, Bitmap);
    }

private:
    const QPixmap& Bitmap;
};

QString FrequencyText(double value)
{
    std::ostringstream os;
    KVText::WriteDouble(os, value, 15);
    return QString::fromStdString(os.str());
}

QLabel* Caption(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QJZRSlider* Fader(QWidget* parent, int left, int top, int width, int height, double min, double max)
{
    auto* slider = new QJZRSlider(parent);
    slider->setGeometry(left, top, width, height);
    slider->SetMin(min);
    slider->SetMax(max);
    return slider;
}

// A preview row; values beyond the bitmap (amplitudes far out of range) are held near it.
int PreviewRow(double y)
{
    if (std::isnan(y))
        return 0;
    return static_cast<int>(std::fmax(-1e6, std::fmin(y, 1e6)));
}

} // namespace

TAdditive10Form::TAdditive10Form(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      Processor(static_cast<SKAdditive10*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    SetClientSize(462, 173);

    Caption(this, "Frequency", 7, 24);
    FrequencyEdit = new QLineEdit(this);
    FrequencyEdit->setGeometry(7, 39, 40, 21);
    FrequencySlider = Fader(this, 7, 62, 40, 106, 20.0, 1000.0);
    FrequencySlider->SetScale(scLinear);
    FrequencySlider->SetFrequency(1.0);

    Caption(this, "Gain", 54, 46);
    GainSlider = Fader(this, 54, 62, 20, 106, 0.0, 1.0);

    GroupBox1 = new QGroupBox(QStringLiteral("Harmonic Amplitudes"), this);
    GroupBox1->setGeometry(83, 24, 242, 145);
    for (int n = 0; n < SKAdditive10::PartialCount; ++n) {
        const int left = 11 + 22 * n;
        auto* label = new QLabel(QStringLiteral("f%1").arg(n + 1), GroupBox1);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->setGeometry(left - 2, 16, 24, 15);
        AmpSliders[static_cast<size_t>(n)] = Fader(GroupBox1, left, 32, 20, 105, 0.0, 1.0);
        AmpSliders[static_cast<size_t>(n)]->OnChange = [this, n](QObject*, double value) { AmpSliderChange(n, value); };
    }

    Caption(this, "Waveform", 334, 24);
    WaveformPanel = new WaveformPanelWidget(this);
    WaveformPanel->setGeometry(334, 39, 121, 129);
    WaveformPaintBox = new WaveformPaintBoxWidget(WaveformPanel, Bitmap);
    WaveformPaintBox->setGeometry(2, 2, 117, 125);

    connect(FrequencyEdit, &QLineEdit::textEdited, this, [this] { FrequencyEditChange(); });
    FrequencySlider->OnChange = [this](QObject*, double value) { FrequencySliderChange(value); };
    GainSlider->OnChange = [this](QObject*, double value) { Processor->Gain.Set(value); };

    Preview.assign(static_cast<size_t>(WaveformPaintBox->width()), 0.0f);
    Bitmap = QPixmap(WaveformPaintBox->size());
    DrawWaveform();
}

std::vector<float> TAdditive10Form::PreviewColumns(const std::array<float, SKAdditive10::PartialCount>& amps, int w)
{
    std::vector<float> columns(static_cast<size_t>(std::max(w, 0)), 0.0f);
    for (int n = 1; n <= SKAdditive10::PartialCount; ++n) {
        const double amp = amps[static_cast<size_t>(n - 1)];
        for (int j = 0; j < w; ++j) {
            const double v = std::sin(static_cast<double>(j) / w * 2.0 * std::numbers::pi * n) * amp;
            columns[static_cast<size_t>(j)] = static_cast<float>(columns[static_cast<size_t>(j)] + v);
        }
    }
    return columns;
}

float TAdditive10Form::PreviewScale(const std::vector<float>& columns, int h)
{
    float peak = 0.0f;
    for (float v : columns)
        if (v > peak)
            peak = v;
    const double d = peak != 0.0f ? peak : 10000.0;
    return static_cast<float>((h * 0.5 - 2.0) / d);
}

void TAdditive10Form::DrawWaveform()
{
    const int w = WaveformPaintBox->width();
    const int h = WaveformPaintBox->height();
    std::array<float, SKAdditive10::PartialCount> amps{};
    for (int n = 0; n < SKAdditive10::PartialCount; ++n)
        amps[static_cast<size_t>(n)] = static_cast<float>(Processor->Amp[n].Get());
    Preview = PreviewColumns(amps, w);
    const float scale = PreviewScale(Preview, h);

    if (Bitmap.size() != QSize(w, h))
        Bitmap = QPixmap(w, h);
    Bitmap.fill(Qt::black);
    QPainter p(&Bitmap);
    p.setPen(QColor(0x00, 0x80, 0x80)); // teal
    QPoint from(0, h / 2);
    for (int j = 0; j < w; ++j) {
        const QPoint to(j, PreviewRow(h * 0.5 - static_cast<double>(Preview[static_cast<size_t>(j)] * scale)));
        p.drawLine(from, to);
        from = to;
    }
}

void TAdditive10Form::FrequencySliderChange(double value)
{
    Processor->BaseFrequency.Set(value);
    FrequencyEdit->setText(FrequencyText(value));
    FrequencyEditChange(); // as a typed text would: the same value again, and the text's colour
}

void TAdditive10Form::FrequencyEditChange()
{
    const std::string text = FrequencyEdit->text().toStdString();
    if (text.empty())
        return;
    double value = 0.0;
    if (!controlkit::ParseNumber(text, value))
        return; // not a number (yet): nothing is applied
    if (!ShowFrequencyInRange(value))
        return;
    FrequencySlider->SetValue(value);
    Processor->BaseFrequency.Set(value);
}

bool TAdditive10Form::ShowFrequencyInRange(double value)
{
    const bool inRange = value >= FrequencySlider->Min() && value <= FrequencySlider->Max();
    // The colours come from the form: the box's own palette holds the colour last given to it.
    QPalette palette = FrequencyEdit->palette();
    palette.setColor(QPalette::Text, SysColor(inRange ? clWindowText : clGrayText, this));
    FrequencyEdit->setPalette(palette);
    return inRange;
}

void TAdditive10Form::AmpSliderChange(int n, double value)
{
    Processor->Amp[n].Set(value);
    DrawWaveform();
    WaveformPaintBox->repaint();
}

void TAdditive10Form::UpdateControls()
{
    const double frequency = Processor->BaseFrequency.Get();
    FrequencySlider->SetValue(frequency);
    FrequencyEdit->setText(FrequencyText(frequency));
    ShowFrequencyInRange(frequency); // the text's colour goes with the text, not with what was typed before
    GainSlider->SetValue(Processor->Gain.Get());
    for (int n = 0; n < SKAdditive10::PartialCount; ++n)
        AmpSliders[static_cast<size_t>(n)]->SetValue(Processor->Amp[n].Get());
    DrawWaveform();
    WaveformPaintBox->update();
    TContraptionForm::UpdateControls();
}

void RegisterAdditive10Maker()
{
    static TMakerTemplate<SKAdditive10, TAdditive10Form> maker("10Harmonics", "Signal Generators", 1005, false);
}
