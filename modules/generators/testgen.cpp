#include "modules/generators/testgen.h"
#include "patch/cpu.h"

#include "controls/QJNumberEdit.h"
#include "controls/QJZRKnob.h"
#include "controls/controlkit.h"
#include "patch/maker.h"

#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace {
constexpr float TwoPi = 6.283185f;
constexpr double SmootherCutoff = 125.663704; // 2 pi x 20 Hz, in radians per second

// ---- rotators in vector lanes

typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));

// Rows (one sample of every lane each) into columns (one lane's samples each), in place.
SK_ALWAYS_INLINE inline void Transpose(Float4 (&r)[4])
{
    const Float4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const Float4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const Float4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const Float4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

SK_ALWAYS_INLINE inline void Transpose(Float8 (&r)[8])
{
    // Pairs interleaved, then quads, within each half; then the halves exchanged.
    Float8 t[8];
    Float8 u[8];
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int k = 0; k < 8; k += 4) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            u[k + 2 * h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 2 * h + 1] = __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// One block of W * N rotators, rotator v * W + l in lane l of vector v: per lane the arithmetic of
// SineRotator::Fill in its order, so each block is the one its rotator fills alone. Several vectors
// side by side keep the multipliers busy while each waits on its own chain; every W samples their
// rows are turned into columns and stored whole into each rotator's block.
template <class V, int W, int N>
SK_ALWAYS_INLINE inline void RotateLanes(SineRotator* const* rotators, float* const* out)
{
    constexpr int Count = W * N;
    float lanes[4][Count];
    for (int n = 0; n < Count; ++n) {
        lanes[0][n] = rotators[n]->Sin;
        lanes[1][n] = rotators[n]->Cos;
        lanes[2][n] = rotators[n]->Re;
        lanes[3][n] = rotators[n]->Im;
    }
    V s[N], c[N], re[N], im[N];
    std::memcpy(s, lanes[0], sizeof s);
    std::memcpy(c, lanes[1], sizeof c);
    std::memcpy(re, lanes[2], sizeof re);
    std::memcpy(im, lanes[3], sizeof im);
    for (uint32_t j = 0; j < KVBlockSize; j += W) {
        V rows[N][W];
#pragma GCC unroll 8
        for (int t = 0; t < W; ++t) {
#pragma GCC unroll 4
            for (int v = 0; v < N; ++v) {
                const V nextRe = c[v] * re[v] - s[v] * im[v];
                const V nextIm = s[v] * re[v] + c[v] * im[v];
                re[v] = nextRe;
                im[v] = nextIm;
                rows[v][t] = nextIm;
            }
        }
#pragma GCC unroll 4
        for (int v = 0; v < N; ++v) {
            Transpose(rows[v]);
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l)
                std::memcpy(out[v * W + l] + j, &rows[v][l], sizeof(V));
        }
    }
    std::memcpy(lanes[2], re, sizeof re);
    std::memcpy(lanes[3], im, sizeof im);
    for (int n = 0; n < Count; ++n) {
        rotators[n]->Re = lanes[2][n];
        rotators[n]->Im = lanes[3][n];
    }
}

// Two widths of batch, in 256-bit vectors where the processor has them and in 128-bit ones where
// not. No FMA in either: a fused multiply-add would round differently from the rotator's own.
__attribute__((target("avx2"))) void Rotate8Wide(SineRotator* const* r, float* const* out)
{
    RotateLanes<Float8, 8, 1>(r, out);
}
__attribute__((target("avx2"))) void Rotate16Wide(SineRotator* const* r, float* const* out)
{
    RotateLanes<Float8, 8, 2>(r, out);
}
void Rotate8(SineRotator* const* r, float* const* out) { RotateLanes<Float4, 4, 2>(r, out); }
void Rotate16(SineRotator* const* r, float* const* out) { RotateLanes<Float4, 4, 4>(r, out); }

// One block of each of `count` rotators (at most 16) into its block. The lanes a batch has beyond
// `count` turn a spare rotator into a spare block.
void RotateBlocks(SineRotator* const* rotators, float* const* out, int count)
{
    if (count == 1) {
        rotators[0]->Fill(out[0], KVBlockSize);
        return;
    }
    SineRotator spare;
    float spareBlock[KVBlockSize];
    SineRotator* r[16];
    float* o[16];
    const int lanes = count <= 8 ? 8 : 16;
    for (int n = 0; n < lanes; ++n) {
        r[n] = n < count ? rotators[n] : &spare;
        o[n] = n < count ? out[n] : spareBlock;
    }
    const CpuLevel level = SKTestSignalGenerator::WideLanes ? CpuLevel::Avx2 : CpuLevel::Plain;
    if (lanes == 8)
        CopyFor(level, Rotate8, Rotate8Wide)(r, o);
    else
        CopyFor(level, Rotate16, Rotate16Wide)(r, o);
}

} // namespace

bool SKTestSignalGenerator::WideLanes = ThisCpu >= CpuLevel::Avx2;

SKTestSignalGenerator::SKTestSignalGenerator(KVDynSigContext* context)
    : KVSignalProcessor(context, 0, 1),
      Noise(KVNoise::TimeSeed(), 0.0, 1.0),
      Smoother(static_cast<float>(KVSampleRate), 0.0f, 0.0f, SmootherCutoff)
{
    SetOutletSignal(0, &Output);
    Rotator.SetAngle(AngleOf(440.0));
}

KVPropertyTable* SKTestSignalGenerator::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this,
                              {{"Amplitude", Amplitude}, {"Frequency", Frequency}, {"Waveform", Waveform}});
}

float SKTestSignalGenerator::AngleOf(double hz)
{
    if (!(std::fabs(hz) <= FLT_MAX))
        return std::numeric_limits<float>::quiet_NaN();
    // The product and the quotient are taken wider and rounded once, so 440 Hz gives exactly the
    // single(2764.601402282715 / 44100) the generator starts with.
    return static_cast<float>(static_cast<double>(TwoPi) * static_cast<double>(static_cast<float>(hz)) / 44100.0);
}

void SKTestSignalGenerator::TakeFrequency()
{
    if (Frequency.TestAndClearChanged()) {
        const float w = AngleOf(Frequency.Get());
        if (std::isfinite(w)) // a frequency from a document that no float holds keeps the angle
            Rotator.SetAngle(w);
    }
}

void SKTestSignalGenerator::Regroup()
{
    GroupContext = Context;
    MemberCount = 0;
    if (!Context)
        return;
    GroupGeneration = Context->Generation;
    // Consecutive generators of the order, up to GroupCapacity, make a group; this one may be in
    // none (run outside the order). An empty place is one a destroyed pipe left while rebuilds are held.
    const std::vector<KVDynSigPipe*>& order = Context->UpdateList;
    SKTestSignalGenerator* first = nullptr;
    for (size_t place = 0; place < order.size(); ++place) {
        KVDynSigPipe* pipe = order[place];
        if (!pipe || typeid(*pipe) != typeid(SKTestSignalGenerator) || pipe->Context != Context)
            continue;
        auto* g = static_cast<SKTestSignalGenerator*>(pipe);
        g->GroupContext = Context;
        g->GroupGeneration = GroupGeneration;
        g->MemberCount = 0;
        if (!first || first->MemberCount == GroupCapacity)
            first = g;
        first->Members[first->MemberCount] = g;
        first->MemberPlaces[first->MemberCount] = place;
        ++first->MemberCount;
    }
}

void SKTestSignalGenerator::FillGroup()
{
    // Each member still stands where it was found, or the order changed without a new generation
    // (a pipe taken out of it as it was destroyed): then the groups are found again.
    const std::vector<KVDynSigPipe*>& order = Context->UpdateList;
    for (int k = 0; k < MemberCount; ++k) {
        if (MemberPlaces[k] >= order.size() || order[MemberPlaces[k]] != Members[k]) {
            Regroup();
            break;
        }
    }
    SineRotator* rotators[GroupCapacity];
    float* blocks[GroupCapacity];
    int count = 0;
    for (int k = 0; k < MemberCount; ++k) {
        SKTestSignalGenerator* g = Members[k];
        if (g->Prefilled || g->Waveform.Get() != 1)
            continue;
        g->TakeFrequency();
        g->Prefilled = true;
        rotators[count] = &g->Rotator;
        blocks[count] = g->Output.Samples;
        ++count;
    }
    if (count > 0)
        RotateBlocks(rotators, blocks, count);
}

void SKTestSignalGenerator::Process()
{
    if (GroupContext != Context || (Context && GroupGeneration != Context->Generation))
        Regroup();
    if (MemberCount > 1)
        FillGroup();
    // A block the group's first filled is this block's sine, whatever the waveform reads now. The
    // frequency's bit is taken only for a sine block, so one set during noise is heard at the return.
    if (Prefilled || Waveform.Get() == 1) {
        if (Prefilled) {
            Prefilled = false;
        } else {
            TakeFrequency();
            Rotator.Fill(Output.Samples, KVBlockSize);
        }
        // Every rotation rounds the pair; left alone its length drifts by tens of dB in an hour.
        Rotator.Renormalize();
    } else {
        Noise.Generate(Output);
    }
    if (Amplitude.TestAndClearChanged())
        Smoother.SetTarget(Amplitude.Get());
    Smoother.ProcessInPlace(Output);
}

// ---- the editor

TTestGenForm::TTestGenForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption),
      Generator(contraption ? static_cast<SKTestSignalGenerator*>(contraption->Processor) : nullptr)
{
    controlkit::LoadingScope loading(this);
    setWindowTitle(QStringLiteral("Test Signal Generator"));

    SineRadioButton = new QRadioButton(QStringLiteral("Sine"), this);
    SineRadioButton->setGeometry(8, 26, 54, 17);
    SineRadioButton->setChecked(true);
    NoiseRadioButton = new QRadioButton(QStringLiteral("Noise"), this);
    NoiseRadioButton->setGeometry(8, 48, 54, 17);
    QObject::connect(SineRadioButton, &QRadioButton::clicked, this, [this] { SineRadioButtonClick(); });
    QObject::connect(NoiseRadioButton, &QRadioButton::clicked, this, [this] { SineRadioButtonClick(); });

    VolumeKnob = new QJZRKnob(this);
    VolumeKnob->setGeometry(66, 18, 40, 40);
    VolumeKnob->SetMin(0.0);
    VolumeKnob->SetMax(1.0);
    VolumeKnob->SetFrequency(1.0);
    VolumeKnob->SetTickStyle(tsAuto);
    VolumeKnob->OnChange = [this](QObject*, double value) {
        if (Generator)
            Generator->Amplitude.Set(value);
    };
    VolumeLabel = new QLabel(QStringLiteral("Volume"), this);
    VolumeLabel->setGeometry(64, 58, 44, 14);
    VolumeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    FrequencyNumberEdit = new QJNumberEdit(this);
    FrequencyNumberEdit->SetMin(10.0);
    FrequencyNumberEdit->SetMax(20000.0);
    FrequencyNumberEdit->SetIncrement(1.0);
    FrequencyNumberEdit->SetKeptDecimals(3); // a thousandth of a hertz, as note frequencies are given
    // In its column right of the knob, as wide as its widest value needs; the form widens for it.
    const int boxWidth = FrequencyNumberEdit->sizeHint().width();
    FrequencyNumberEdit->setGeometry(114, 27, boxWidth, QJNumberEdit::kHeight);
    SetClientSize(std::max(182, 114 + boxWidth + 4), 73);
    FrequencyNumberEdit->OnChange = [this](QObject*, double value) {
        if (Generator)
            Generator->Frequency.Set(value);
    };
    HzLabel = new QLabel(QStringLiteral("(Hz)"), this);
    HzLabel->setGeometry(FrequencyNumberEdit->x(), 52, boxWidth, 14);
    HzLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TTestGenForm::SineRadioButtonClick()
{
    if (Generator)
        Generator->Waveform.Set(SineRadioButton->isChecked() ? 1 : 0);
}

void TTestGenForm::UpdateControls()
{
    if (Generator) {
        const int waveform = Generator->Waveform.Get();
        // Exclusive buttons refuse to be unchecked together; a waveform other than 0 or 1, which
        // only a document gives, checks neither.
        SineRadioButton->setAutoExclusive(false);
        NoiseRadioButton->setAutoExclusive(false);
        SineRadioButton->setChecked(waveform == 1);
        NoiseRadioButton->setChecked(waveform == 0);
        SineRadioButton->setAutoExclusive(true);
        NoiseRadioButton->setAutoExclusive(true);
        VolumeKnob->SetValue(Generator->Amplitude.Get());
        FrequencyNumberEdit->SetValue(Generator->Frequency.Get());
    }
    TContraptionForm::UpdateControls();
}

void RegisterTestGenMaker()
{
    static TMakerTemplate<SKTestSignalGenerator, TTestGenForm> maker("TestGen", "Signal Generators", 1002, false);
}
