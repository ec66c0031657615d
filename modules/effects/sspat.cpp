#include "modules/effects/sspat.h"

#include "controls/QJZRSlider.h"
#include "controls/controlkit.h"
#include "controls/trigsplineedit.h"
#include "patch/bounded.h"
#include "patch/kvopt.h"
#include "patch/maker.h"
#include "platform/desktop/syscolors.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

constexpr int Block = static_cast<int>(KVBlockSize);

// A double handed on as a float, within the float range (NaN stays NaN).
float ToFloat(double v) { return static_cast<float>(Bounded(v, -FLT_MAX, FLT_MAX, v)); }

// A position coordinate as the geometry takes it: within +/-MaxCoordinate; not a number is the origin.
float Held(float v) { return static_cast<float>(Bounded(v, -SKSSpat::MaxCoordinate, SKSSpat::MaxCoordinate, 0.0)); }

// An amount as the formulas use it: a finite double, and the default 1 for a value that is not a
// number, so no product of amounts and distances becomes NaN.
double Amount(const KVDoubleProperty& p) { return Bounded(p.Get(), -DBL_MAX, DBL_MAX, 1.0); }

} // namespace

// ---- delay tap

double SpatialDelayTap::MaxDelay(const KVDelayLine& line)
{
    // Sample 0 of a block reads one block further back than the delay; one sample more keeps the
    // interpolation off the newest sample after the wrap.
    return (line.Length - Block - 1) / KVSampleRate;
}

void SpatialDelayTap::Process(double d, double k, KVSignal& out)
{
    // Beyond the line the read would wrap onto stale sound, before the write position onto sound a
    // second old.
    const double target = Bounded(d * k / 342.0, 0.0, MaxDelay(*Line), Counter < 0 ? 0.0 : Delay);
    if (Counter < 0) {
        Counter = 0;
        Delay = target;
    } else {
        Counter = Block;
        Step = (target - Delay) / Block;
    }
    const float e = static_cast<float>(1.0 / KVSampleRate);
    float f = Block * e;
    for (int i = 0; i < Block; ++i) {
        if (Counter > 0) {
            Delay += Step;
            --Counter;
        }
        out.Samples[i] = Line->ReadInterpolated(Delay + f);
        f -= e;
    }
}

// ---- processor

SKSSpat::SKSSpat() : KVSignalProcessor(nullptr, 1, 3)
{
    DopplerTap.Line = &Line;
    AmbienceTap.Line = &Line;
    for (int o = 0; o < 3; ++o)
        SetOutletSignal(o, &Out[o]);
    PanLaw.FillEqualPowerCurve();
    DistanceSmoother.Setup(BlockRate, 1.0f, 1.0f, 31.415926); // 5 Hz
    // The default path stands from the start, so an unusable first text keeps it like any later one.
    Path.SetPath(PathSegments.Get());
    Trajectory.Span = static_cast<float>(Path.GetPeriod());
}

KVPropertyTable* SKSSpat::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"PathSegments", PathSegments},
                                     {"PathOriginX", PathOriginX},
                                     {"PathOriginY", PathOriginY},
                                     {"PathRotation", PathRotation},
                                     {"PathScale", PathScale},
                                     {"TrajectoryRate", TrajectoryRate},
                                     {"SpaceScale", SpaceScale},
                                     {"DopplerAmount", DopplerAmount},
                                     {"AmplitudeAmount", AmplitudeAmount},
                                     {"SpeakerSeparation", SpeakerSeparation},
                                     {"ReverbAmount", ReverbAmount}});
}

std::string_view SKSSpat::WholePoints(std::string_view text)
{
    if (text.size() != KVCStringProperty::MaxReadLength)
        return text;
    // Every second comma closes a point; what follows the last of them may be a cut number.
    size_t commas = 0;
    size_t keep = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ',' && ++commas % 2 == 0)
            keep = i;
    return keep == std::string_view::npos ? text : text.substr(0, keep);
}

float SKSSpat::PanGain(const KVFunctionTable& table, float u)
{
    const float index = u * static_cast<float>(table.Count);
    if (!(index > 0.0f))
        return table.Data[0];
    if (index >= static_cast<float>(table.Count))
        return table.Data[table.Count];
    return KVInterpLookup(table.Data, index);
}

void SKSSpat::SetCutoff(KVGainSmoother& smoother, double hz)
{
    double w = 2.0 * 3.1415926 * hz;
    if (!std::isfinite(w))
        w = 0.0; // a smoother that holds its state
    smoother.Setup(smoother.Rate, smoother.State, smoother.Target, w);
}

void SKSSpat::UpdateTrajectory()
{
    const double n = Path.GetPeriod();
    const double v = TrajectoryRate.Get();
    // Both ways: a lap per block backwards is as far from a smooth motion as one forwards.
    Trajectory.Increment = static_cast<float>(Bounded(v / n / BlockRate, -MaxIncrement, MaxIncrement, 0.0));
    SetCutoff(DistanceSmoother, 5.0 * n * v);
}

void SKSSpat::Process()
{
    if (TrajectoryRate.TestAndClearChanged())
        UpdateTrajectory();
    if (PathSegments.TestAndClearChanged()) {
        {
            const KVCStringProperty::Reading reading(PathSegments);
            const char* text = reading.Text();
            Path.SetPath(WholePoints(text ? std::string_view(text) : std::string_view()));
        }
        Trajectory.Start = 0.0f;
        Trajectory.Span = static_cast<float>(Path.GetPeriod());
        UpdateTrajectory();
    }
    Path.SetOffset(ToFloat(PathOriginX.Get()), ToFloat(PathOriginY.Get()));
    Path.SetRotation(PathRotation.Get());
    Path.SetScale(PathScale.Get());

    Line.Write(*Inlets[0].Signal);

    TrajectoryState& tr = Trajectory;
    const float t = tr.Phase * tr.Span + tr.Start;
    tr.Phase += tr.Increment;
    if (tr.Phase > 1.0f)
        tr.Phase -= 1.0f;
    else if (tr.Phase < 0.0f) // backwards: a float falling for hours would freeze the source
        tr.Phase += 1.0f;

    float x, y;
    Path.GetPosition(t, x, y);
    x = Held(x);
    y = Held(y);

    // The speakers stand on y = -1, the listener s behind them on the centre line; the source is seen
    // on the speaker line at xs. A source level with the listener would be seen at infinity.
    const float s = static_cast<float>(Bounded(SpeakerSeparation.Get(), -2.0 * MaxCoordinate, 2.0 * MaxCoordinate, 1.0) / 2.0);
    float divisor = s + y + 1.0f;
    if (!(std::fabs(divisor) >= MinDivisor))
        divisor = divisor < 0.0f ? -MinDivisor : MinDivisor;
    const float xs = s * x / divisor;
    const float depth = y + 1.0f;
    const float d = std::sqrt((x - xs) * (x - xs) + depth * depth);

    DistanceSmoother.SetTarget(Bounded(d * SpaceScale.Get(), -MaxDistance, MaxDistance, DistanceSmoother.Target));
    const float D = DistanceSmoother.Step();

    AmbienceTap.Process(3.0 * SpaceScale.Get(), 0.0, Out[2]);
    const double r = (2.5 - depth) * Amount(ReverbAmount);
    Out[2] *= static_cast<float>(1.0 / (r * r + 1.0));

    const double a = D * Amount(AmplitudeAmount) * 2.0;
    const double g = 1.0 / (a * a + 1.0);
    const float p = (xs + 1.0f) / 2.0f;
    LeftGain.Set(PanGain(PanLaw, p) * g);
    RightGain.Set(PanGain(PanLaw, 1.0f - p) * g);

    DopplerTap.Process(D, 40.0 * Amount(DopplerAmount), Out[0]);
    float* left = Out[0].Samples;
    float* right = Out[1].Samples;
    for (int i = 0; i < Block; ++i) {
        right[i] = static_cast<float>(RightGain.Advance() * left[i]);
        left[i] = static_cast<float>(LeftGain.Advance() * left[i]);
    }
}

// ---- editor

namespace {

const QColor Teal(0x00, 0x80, 0x80);
const QColor Red(0xff, 0x00, 0x00);
const QColor Blue(0x00, 0x00, 0xff);

// A panel with a one-pixel lowered edge, filled with its face colour or black.
class LoweredPanel : public QWidget
{
public:
    LoweredPanel(QWidget* parent, bool black) : QWidget(parent), Black(black) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Black ? QColor(Qt::black) : SysColor(clBtnFace, this));
        controlkit::DrawEdge(p, rect(), controlkit::SunkenOuter, this);
    }

private:
    bool Black;
};

// The trajectory view: draws and takes the mouse through its form.
class TrajectoryView : public QWidget
{
public:
    TrajectoryView(QWidget* parent, TSSpatForm* form) : QWidget(parent), Form(form) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Form->DrawTrajectory(p, width(), height());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        Form->PaintBox1MouseDown(at.x(), at.y(), e->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        Form->PaintBox1MouseMove(at.x(), at.y(), e->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent*) override { Form->PaintBox1MouseUp(); }

private:
    TSSpatForm* Form;
};

// The drag a press or a move makes, from the keys held.
int ModeFor(Qt::KeyboardModifiers keys)
{
    if (keys & Qt::ControlModifier)
        return 2;
    if (keys & Qt::ShiftModifier)
        return 3;
    return 1;
}

// A view coordinate truncated, held where the painter can take it.
int Pixel(float v) { return static_cast<int>(Bounded(v, -32767.0, 32767.0, 0.0)); }

} // namespace

TSSpatForm::TSSpatForm(TEngineHost* owner, TSkellingContraption* contraption)
    : TContraptionForm(owner, contraption), Processor(static_cast<SKSSpat*>(contraption->Processor))
{
    controlkit::LoadingScope loading(this);
    setWindowTitle("SSpat");
    SetClientSize(552, 193);

    auto caption = [this](const char* text, int left, int top) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->move(left, top);
        label->adjustSize();
    };

    caption("Path:", 5, 20);
    auto* pathPanel = new LoweredPanel(this, false);
    pathPanel->setGeometry(5, 35, 153, 153);
    QJTrigSplineEdit1 = new QJTrigSplineEdit(pathPanel);
    QJTrigSplineEdit1->setGeometry(1, 1, 151, 151);
    QJTrigSplineEdit1->OnChange = [this](QObject*) { QJTrigSplineEdit1Change(); };

    caption("Trajectory:", 164, 20);
    auto* viewPanel = new LoweredPanel(this, true);
    viewPanel->setGeometry(164, 35, 153, 153);
    PaintBox1 = new TrajectoryView(viewPanel, this);
    PaintBox1->setGeometry(1, 1, 151, 151);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    PaintBox1->setFont(font);

    auto fader = [this](const char* text, int top, int height, double min, double max, KVDoubleProperty& property) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setGeometry(318, top, 86, height);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A caption longer than its room is drawn smaller rather than cut.
        controlkit::FitText(label);
        auto* slider = new QJZRSlider(this);
        slider->SetOrientation(soHorizontal);
        slider->setGeometry(407, top, 140, height);
        slider->SetMin(min);
        slider->SetMax(max);
        slider->OnChange = [&property](QObject*, double value) { property.Set(value); };
        return slider;
    };
    RateSlider = fader("Velocity:", 30, 30, -3.0, 3.0, Processor->TrajectoryRate);
    RateSlider->SetFrequency(3.0);
    RateSlider->EndTicks = false;
    RateSlider->SetTickStyle(tsAuto);
    ScaleSlider = fader("Scale:", 61, 20, 1.0, 20.0, Processor->SpaceScale);
    DopplerSlider = fader("Doppler Amount:", 87, 20, 0.0, 2.0, Processor->DopplerAmount);
    AmpSlider = fader("Amp Amount:", 113, 20, 0.0, 1.0, Processor->AmplitudeAmount);
    SeparationSlider = fader("Separation:", 139, 20, 1.0, 10.0, Processor->SpeakerSeparation);
    ReverbSlider = fader("Reverb Scaling:", 165, 20, 0.5, 2.0, Processor->ReverbAmount);
}

void TSSpatForm::UpdateControls()
{
    const char* text = Processor->PathSegments.Get();
    const std::string_view whole = SKSSpat::WholePoints(text ? std::string_view(text) : std::string_view());
    QJTrigSplineEdit1->SetCommaText(QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size())));
    // Drawn from the text as the path editor writes it, which is what a change in it stores.
    Path.SetPath(QJTrigSplineEdit1->CommaText().toStdString());
    Path.SetOffset(ToFloat(Processor->PathOriginX.Get()), ToFloat(Processor->PathOriginY.Get()));
    Path.SetRotation(Processor->PathRotation.Get());
    Path.SetScale(Processor->PathScale.Get());
    PaintBox1->update();
    QJTrigSplineEdit1->update();

    RateSlider->SetValue(Processor->TrajectoryRate.Get());
    ScaleSlider->SetValue(Processor->SpaceScale.Get());
    DopplerSlider->SetValue(Processor->DopplerAmount.Get());
    AmpSlider->SetValue(Processor->AmplitudeAmount.Get());
    SeparationSlider->SetValue(Processor->SpeakerSeparation.Get());
    ReverbSlider->SetValue(Processor->ReverbAmount.Get());
    TContraptionForm::UpdateControls();
}

void TSSpatForm::QJTrigSplineEdit1Change()
{
    const std::string text = QJTrigSplineEdit1->CommaText().toStdString();
    Path.SetPath(text);
    PaintBox1->update();
    Processor->PathSegments.Set(std::string_view(text));
}

double TSSpatForm::WrapRotation(double r)
{
    constexpr double Turn = 6.2831852;
    if (!std::isfinite(r))
        return 0.0;
    if (std::fabs(r) > 4.0 * Turn) // whole turns at once: a stored angle may be any size
        r = std::fmod(r, Turn);
    while (r > Turn)
        r -= Turn;
    while (!(r >= -Turn))
        r += Turn;
    return r;
}

void TSSpatForm::PaintBox1MouseDown(int x, int y, Qt::KeyboardModifiers keys)
{
    LastX = x;
    LastY = y;
    DragMode = ModeFor(keys);
}

void TSSpatForm::PaintBox1MouseMove(int x, int y, Qt::KeyboardModifiers keys)
{
    if (DragMode == 0)
        return;
    DragMode = ModeFor(keys);
    const int w = std::max(PaintBox1->width(), 1);
    const int h = std::max(PaintBox1->height(), 1);
    float dx = static_cast<float>(x - LastX) * 2.0f / static_cast<float>(w);
    float dy = -static_cast<float>(y - LastY) * 2.0f / static_cast<float>(h);
    if (DragMode == 1) {
        const float ox = Path.OffsetX, oy = Path.OffsetY;
        if (ox + dx > 1.0f)
            dx = 1.0f - ox;
        else if (!(ox + dx >= -1.0f))
            dx = -ox - 1.0f;
        if (oy + dy > 1.0f)
            dy = 1.0f - oy;
        else if (!(oy + dy >= -1.0f))
            dy = -oy - 1.0f;
        Path.SetOffset(ox + dx, oy + dy);
        Processor->PathOriginX.Set(Path.OffsetX);
        Processor->PathOriginY.Set(Path.OffsetY);
    } else if (DragMode == 2) {
        const double r = WrapRotation(dy * 6.283 + Path.Rotation);
        Path.SetRotation(r);
        Processor->PathRotation.Set(r);
    } else {
        const double c = Bounded(Path.Scale + dy, 0.1, 5.0, 1.0);
        Path.SetScale(c);
        Processor->PathScale.Set(c);
    }
    PaintBox1->update();
    LastX = x;
    LastY = y;
}

void TSSpatForm::PaintBox1MouseUp() { DragMode = 0; }

void TSSpatForm::DrawTrajectory(QPainter& p, int w, int h) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(0, 0, w, h, Qt::black);
    // The frame in whole view pixels, which a pen would draw half a pixel off on a dense screen.
    controlkit::PixelLine(p, 0, 0, w - 1, 0, Teal);
    controlkit::PixelLine(p, 0, h - 1, w - 1, h - 1, Teal);
    controlkit::PixelLine(p, 0, 0, 0, h - 1, Teal);
    controlkit::PixelLine(p, w - 1, 0, w - 1, h - 1, Teal);
    p.setBrush(Qt::NoBrush);

    const float cx = static_cast<float>(w / 2);
    const float cy = static_cast<float>(h / 2);
    // The path at the resolution of the device drawn on: its points on the device's pixels, a line
    // one device pixel wide, so that a dense screen shows it as sharp as the other controls.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const float scale = static_cast<float>(dpr);
    auto at = [&](float t) {
        float x, y;
        Path.GetPosition(t, x, y);
        return QPointF(Pixel((cx + cx * x) * scale) / dpr, Pixel((cy - cy * y) * scale) / dpr);
    };

    const float n = static_cast<float>(Path.GetPeriod());
    QPolygonF line;
    line << at(0.0f);
    for (int k = 0; k <= 200; ++k)
        line << at(0.005f * n * static_cast<float>(k));
    line << at(0.0f);
    QPen fine(Teal);
    fine.setCosmetic(true);
    fine.setWidth(1);
    p.setPen(fine);
    p.drawPolyline(line);

    float sx, sy;
    Path.GetPosition(0.0f, sx, sy);
    const float px = cx + cx * sx, py = cy - cy * sy;
    p.fillRect(QRect(QPoint(Pixel(px - 1.0f), Pixel(py - 1.0f)), QPoint(Pixel(px + 2.0f) - 1, Pixel(py + 2.0f) - 1)), Red);

    const float ox = cx * Path.OffsetX, oy = cy * Path.OffsetY;
    const int row = Pixel(cy - oy);
    const int column = Pixel(cx + ox);
    controlkit::PixelLine(p, Pixel(cx - 3.0f + ox), row, Pixel(cx + 4.0f + ox) - 1, row, Blue);
    controlkit::PixelLine(p, column, Pixel(cy - 3.0f - oy), column, Pixel(cy + 4.0f - oy) - 1, Blue);

    // The speakers, at the bottom corners where the path's y = -1 lies.
    p.setFont(PaintBox1->font());
    const QFontMetrics metrics(PaintBox1->font());
    p.setPen(SysColor(clWindowText, PaintBox1));
    for (const auto& [text, left] : {std::pair{"L", 4}, std::pair{"R", w - 11}}) {
        const QString s = QString::fromLatin1(text);
        const QRect box(left, h - 18, metrics.horizontalAdvance(s), metrics.height());
        p.fillRect(box, Blue);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, s);
    }
    p.restore();
}

// ---- maker

void RegisterSSpatMaker()
{
    static TMakerTemplate<SKSSpat, TSSpatForm> maker("SSpat", "Effects", 1020, false);
}
