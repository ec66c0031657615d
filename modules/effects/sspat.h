// The spatialiser: a mono source that travels along a closed path in a plane, rendered for two
// loudspeakers and an ambience send. The source's place gives a pan, a distance that delays the sound
// (so an approaching source rises in pitch) and attenuates it, and a depth that scales the ambience.
#pragma once

#include "editor/contraptionform.h"
#include "patch/delay.h"
#include "patch/dspblocks.h"
#include "patch/functiontable.h"
#include "patch/processor.h"
#include "patch/splinepath.h"

#include <string_view>

class QJTrigSplineEdit;
class QJZRSlider;
class QPainter;
class QWidget;

// A reader of a delay line at a delay in seconds that glides to each new setting over one block.
// Audio thread only.
struct SpatialDelayTap
{
    const KVDelayLine* Line = nullptr; // read, not owned
    int Counter = -1;                  // samples left in the glide; -1 until the first block
    double Delay = 0.0;                // seconds, 0 .. MaxDelay(Line)
    double Step = 0.0;                 // seconds per sample while Counter > 0

    // The longest delay the line serves for every sample of a block, in seconds.
    static double MaxDelay(const KVDelayLine& line);

    // out[i] := the line's block just written, delayed by the glide from the current delay to
    // d * k / 342 seconds. A target beyond what the line holds is clamped to it; a negative one to 0;
    // one that is not a number keeps the current delay.
    void Process(double d, double k, KVSignal& out);
};

// Threads: the editor sets the properties on the GUI thread. Process runs on the audio thread and
// reads "TrajectoryRate" and "PathSegments" on their changed bits, the path's text inside a
// KVCStringProperty::Reading scope (which keeps a text being replaced alive and allocates nothing),
// and every other property at every block, without a lock. Path, trajectory, line, taps, ramps and
// smoother belong to the audio thread once the processor is in a graph.
class SKSSpat : public KVSignalProcessor
{
public:
    static constexpr float BlockRate = 172.265625f;     // blocks per second
    static constexpr float MaxIncrement = 0.99f;        // phase per block, either way
    static constexpr float MaxCoordinate = 1e6f;        // path units a position is held within
    static constexpr float MinDivisor = 1e-3f;          // closest the projection's divisor comes to 0
    static constexpr double MaxDistance = 1e6;          // distance units the smoother aims at, either way

    struct TrajectoryState
    {
        float Start = 0.0f;      // path time at phase 0
        float Span = 0.0f;       // path time of one lap: the period, set with the path
        float Phase = 0.0f;      // 0 .. 1
        float Increment = 0.01f; // phase per block, -0.99 .. 0.99; recomputed at the first block
    };

    SKSSpat();

    void Process() override;
    KVPropertyTable* GetPropertyTable() override;

    // The part of a path text that holds whole points: a text as long as a read keeps may have been
    // cut inside its last point, which is then dropped with the comma before it. Any other text is
    // returned whole.
    static std::string_view WholePoints(std::string_view text);
    // The equal-power pan law read at u (0 .. 1; below the first entry, at or beyond 1 the guard).
    static float PanGain(const KVFunctionTable& table, float u);
    // Coefficients of the distance smoother for a cutoff of `hz` at the block rate, state and target
    // kept; a cutoff that is not finite holds the state.
    static void SetCutoff(KVGainSmoother& smoother, double hz);

    KVCStringProperty PathSegments{"0,0.5, -0.5,-0.2, 0.5,-0.2"}; // "x,y, x,y, ...", at most 100 points
    KVDoubleProperty PathOriginX{0.0};      // path units
    KVDoubleProperty PathOriginY{0.0};      // path units
    KVDoubleProperty PathRotation{0.0};     // radians
    KVDoubleProperty PathScale{1.0};        // factor
    KVDoubleProperty TrajectoryRate{0.5};   // path segments per second; negative runs backwards
    KVDoubleProperty SpaceScale{1.0};       // distance units per path unit
    KVDoubleProperty DopplerAmount{1.0};    // factor on the distance delay
    KVDoubleProperty AmplitudeAmount{1.0};  // factor in the distance attenuation
    KVDoubleProperty SpeakerSeparation{1.0}; // path units from the speaker line to twice the listener
    KVDoubleProperty ReverbAmount{1.0};     // factor in the ambience attenuation

    KVTrigSplinePath Path{2048};
    TrajectoryState Trajectory;
    KVDelayLine Line{1.0};
    SpatialDelayTap DopplerTap;
    SpatialDelayTap AmbienceTap;
    KVSignal Out[3];             // left, right, ambience
    KVFunctionTable PanLaw{1024};
    KVVInterp LeftGain, RightGain;
    KVGainSmoother DistanceSmoother; // advanced once per block; state 1 at first

private:
    void UpdateTrajectory();
};

class TSSpatForm : public TContraptionForm
{
public:
    TSSpatForm(TEngineHost* owner, TSkellingContraption* contraption);
    void UpdateControls() override;

    void QJTrigSplineEdit1Change();
    void PaintBox1MouseDown(int x, int y, Qt::KeyboardModifiers keys);
    void PaintBox1MouseMove(int x, int y, Qt::KeyboardModifiers keys);
    void PaintBox1MouseUp();
    // Draws the trajectory view over a canvas of w x h pixels.
    void DrawTrajectory(QPainter& p, int w, int h) const;

    // A rotation brought within -6.2831852 .. 6.2831852 by whole turns of that size; one that is not
    // finite becomes 0.
    static double WrapRotation(double r);

    SKSSpat* Processor;
    KVTrigSplinePath Path{2048}; // the path as drawn, with the transform the user drags
    int DragMode = 0;            // 0 none, 1 move the origin, 2 rotate, 3 scale
    int LastX = 0, LastY = 0;    // the press, then the previous drag step, in view pixels

    QJTrigSplineEdit* QJTrigSplineEdit1;
    QWidget* PaintBox1;
    QJZRSlider* RateSlider;
    QJZRSlider* ScaleSlider;
    QJZRSlider* DopplerSlider;
    QJZRSlider* AmpSlider;
    QJZRSlider* SeparationSlider;
    QJZRSlider* ReverbSlider;
};
