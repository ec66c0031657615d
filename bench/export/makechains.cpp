// sk_bench_chains OUTDIR: writes the export benchmark's documents, built from the studio's own
// modules and saved by its document writer, with the parameters the peers' versions of the chains use
// where our modules have the same controls:
//   p1-sine.skh      a 440 Hz sine at 0.5 into SoundOut
//   p2-fx.skh        the sine through a stereo feedback delay (250 / 375 ms, 0.5) and a reverb
//   p3-mix64.skh     64 sines, 55 Hz x 2^(i/12), gains and equal-power pans summed by mixers
//   p4-flange32.skh  32 flangers on the sine, lines 0..15 summed left and 16..31 right
// Each is read back through the document controller to check that every cord loads. The nodes
// flow in rows across the stored patcher pane, none over another, so that the pane shows them all.
#include "studiorig.h"

#include "app/alignpanel.h"
#include "controls/QJPatcherPanel.h"
#include "modules/effects/flanger.h"
#include "modules/effects/nastyreverb.h"
#include "modules/effects/sdelay.h"
#include "modules/generators/testgen.h"
#include "modules/mixers/monomixers.h"
#include "modules/mixers/panpotmixers.h"
#include "modules/mixers/stereomixers.h"
#include "patch/contraption.h"
#include "patch/maker.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct TChainBuilder
{
    static constexpr int PaneWidth = 620; // the patcher pane the documents store
    static constexpr int Margin = 20;     // from the pane's edges to the nodes
    static constexpr int Gap = 10;        // between two nodes of a row
    static constexpr int RowPitch = 40;   // from one row's top to the next

    benchrig::TStudioRig& Rig;
    std::vector<std::string> Cords;
    int X = Margin, Y = Margin; // where the next node goes

    TSkellingContraption* Add(const char* type)
    {
        TContraptionMaker* maker = nullptr;
        for (TContraptionMaker* m : TContraptionFactory::Instance()->Makers)
            if (std::string(m->Name) == type)
                maker = m;
        if (!maker)
            return nullptr;
        Rig.Form->LastPatcherX = X;
        Rig.Form->LastPatcherY = Y;
        QJPatcherPanel* panel = Rig.Form->PatcherPanel;
        const int before = panel->NodeCount();
        Rig.Form->NewContraptionItemClick(maker);
        if (panel->NodeCount() == before)
            return nullptr;
        // A node is as wide as its caption or its ports need, known once it is drawn: one that
        // would pass the pane's edge starts the next row.
        QJPatcherNode* node = panel->Nodes(panel->NodeCount() - 1);
        const int width = node->Box.Right - node->Box.Left;
        if (X > Margin && X + width > PaneWidth - Margin) {
            X = Margin;
            Y += RowPitch;
            node->SetLeft(X);
            node->SetTop(Y);
        }
        X += width + Gap;
        return TMainForm::ContraptionOf(node);
    }
    void Cord(TSkellingContraption* from, int outlet, TSkellingContraption* to, int inlet)
    {
        Cords.push_back("\t" + from->Name + "\t" + std::to_string(outlet) + "\t" + to->Name + "\t" +
                        std::to_string(inlet));
    }
    TSkellingContraption* Sine(double hz, double amplitude)
    {
        TSkellingContraption* c = Add("TestGen");
        auto* g = static_cast<SKTestSignalGenerator*>(c->Processor);
        g->Frequency.Set(hz);
        g->Amplitude.Set(amplitude);
        g->Waveform.Set(1);
        return c;
    }
    // The writer's text with the cords put in, as the patcher would have written them.
    bool Save(const std::string& path)
    {
        Rig.Form->Panel2->resize(PaneWidth, Rig.Form->Panel2->height());
        std::string text = Rig.Form->Document->Text();
        std::string lines;
        for (const std::string& c : Cords)
            lines += c + "\r\n";
        const std::string end = "end\r\n";
        const size_t at = text.rfind(end);
        if (at == std::string::npos)
            return false;
        text.insert(at, lines);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        // Read back: every cord must have become one of the patcher's.
        Rig.Form->Document->ClearModified();
        if (!Rig.Form->DocumentController->OpenFile(path))
            return false;
        return Rig.Form->PatcherPanel->ConnectionCount() == static_cast<int>(Cords.size());
    }
};

void Chain1(TChainBuilder& b)
{
    TSkellingContraption* sine = b.Sine(440.0, 0.5);
    TSkellingContraption* out = b.Add("SoundOut");
    b.Cord(sine, 0, out, 0);
    b.Cord(sine, 0, out, 1);
}

void Chain2(TChainBuilder& b)
{
    TSkellingContraption* sine = b.Sine(440.0, 0.5);
    TSkellingContraption* delay = b.Add("SDelay");
    auto* d = static_cast<SKSDelay*>(delay->Processor);
    d->DelayUnits.Set(0);
    d->LeftDelay.Set(250);
    d->RightDelay.Set(375);
    d->Feedback.Set(0.5);
    d->WetDryMix.Set(0.5);
    // The reverb is mono in, stereo out: the delay's two sides are summed into it by a mixer.
    TSkellingContraption* sum = b.Add("M2Mixer");
    auto* m = static_cast<SKMonoMixer*>(sum->Processor);
    m->MasterGain.Set(1.0);
    // A quarter each: the delay's feedback and the reverb's tail stay clear of clipping.
    m->GetChannelGain(0).Set(0.25);
    m->GetChannelGain(1).Set(0.25);
    TSkellingContraption* reverb = b.Add("NastyReverb");
    auto* r = static_cast<SKCmixReverb*>(reverb->Processor);
    r->ReverbTime.Set(2.0);
    r->WetDryMix.Set(0.5);
    TSkellingContraption* out = b.Add("SoundOut");
    b.Cord(sine, 0, delay, 0);
    b.Cord(sine, 0, delay, 1);
    b.Cord(delay, 0, sum, 0);
    b.Cord(delay, 1, sum, 1);
    b.Cord(sum, 0, reverb, 0);
    b.Cord(reverb, 0, out, 0);
    b.Cord(reverb, 1, out, 1);
}

void Chain3(TChainBuilder& b)
{
    // Six 12-input pan-pot mixers (64 voices) into a stereo mixer of six pairs.
    std::vector<TSkellingContraption*> mixers;
    for (int k = 0; k < 6; ++k) {
        TSkellingContraption* m = b.Add("P12Mixer");
        static_cast<SKPanPotMixer*>(m->Processor)->MasterGain.Set(1.0);
        mixers.push_back(m);
    }
    TSkellingContraption* bus = b.Add("S6Mixer");
    static_cast<SKStereoMixer*>(bus->Processor)->MasterGain.Set(1.0);
    for (int k = 0; k < 6; ++k)
        static_cast<SKStereoMixer*>(bus->Processor)->GetChannelGain(k).Set(1.0);
    for (int i = 0; i < 64; ++i) {
        const double f = 55.0 * std::pow(2.0, i / 12.0);
        const double g = (0.5 / 64.0) * (0.5 + ((i * 7) % 16) / 15.0);
        const double pan = ((i * 37) % 64) / 63.0;
        TSkellingContraption* sine = b.Sine(f, 1.0);
        TSkellingContraption* m = mixers[static_cast<size_t>(i / 12)];
        auto* p = static_cast<SKPanPotMixer*>(m->Processor);
        p->GetChannelGain(i % 12).Set(g);
        p->GetChannelPan(i % 12).Set(pan);
        b.Cord(sine, 0, m, i % 12);
    }
    TSkellingContraption* out = b.Add("SoundOut");
    for (int k = 0; k < 6; ++k) {
        b.Cord(mixers[static_cast<size_t>(k)], 0, bus, 2 * k);
        b.Cord(mixers[static_cast<size_t>(k)], 1, bus, 2 * k + 1);
    }
    b.Cord(bus, 0, out, 0);
    b.Cord(bus, 1, out, 1);
}

void Chain4(TChainBuilder& b)
{
    // Delays of 10 .. 15 ms swept at 0.5 Hz, no feedback, half dry and half wet: as combs, the
    // frequencies 1 / 15 ms .. 1 / 10 ms.
    TSkellingContraption* sine = b.Sine(440.0, 0.5);
    std::vector<TSkellingContraption*> sums;
    for (int k = 0; k < 4; ++k) {
        TSkellingContraption* m = b.Add("M8Mixer");
        auto* mm = static_cast<SKMonoMixer*>(m->Processor);
        mm->MasterGain.Set(1.0);
        for (int i = 0; i < 8; ++i)
            mm->GetChannelGain(i).Set(1.0 / 16.0);
        sums.push_back(m);
    }
    for (int i = 0; i < 32; ++i) {
        TSkellingContraption* fl = b.Add("Flanger");
        auto* f = static_cast<SKFlanger*>(fl->Processor);
        f->MinFrequency.Set(1000.0 / 15.0);
        f->MaxFrequency.Set(1000.0 / 10.0);
        f->Rate.Set(0.5);
        f->Feedback.Set(0.0);
        f->WetDryMix.Set(0.5);
        b.Cord(sine, 0, fl, 0);
        b.Cord(fl, 0, sums[static_cast<size_t>(i / 8)], i % 8);
    }
    TSkellingContraption* left = b.Add("M2Mixer");
    TSkellingContraption* right = b.Add("M2Mixer");
    for (TSkellingContraption* side : {left, right}) {
        auto* mm = static_cast<SKMonoMixer*>(side->Processor);
        mm->MasterGain.Set(1.0);
        mm->GetChannelGain(0).Set(1.0);
        mm->GetChannelGain(1).Set(1.0);
    }
    b.Cord(sums[0], 0, left, 0);
    b.Cord(sums[1], 0, left, 1);
    b.Cord(sums[2], 0, right, 0);
    b.Cord(sums[3], 0, right, 1);
    TSkellingContraption* out = b.Add("SoundOut");
    b.Cord(left, 0, out, 0);
    b.Cord(right, 0, out, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sk_bench_chains OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    benchrig::UseOffscreenPlatform();
    QApplication app(argc, argv);
    benchrig::TStudioRig rig;
    struct TChain
    {
        const char* File;
        void (*Build)(TChainBuilder&);
    };
    for (const TChain& c : {TChain{"p1-sine.skh", Chain1}, TChain{"p2-fx.skh", Chain2},
                            TChain{"p3-mix64.skh", Chain3}, TChain{"p4-flange32.skh", Chain4}}) {
        rig.Form->Document->ClearModified();
        rig.Form->DocumentController->New();
        TChainBuilder b{rig, {}};
        c.Build(b);
        if (!b.Save(dir + "/" + c.File)) {
            std::fprintf(stderr, "sk_bench_chains: %s did not load back whole\n", c.File);
            return 1;
        }
        std::printf("%s/%s\n", dir.c_str(), c.File);
    }
    return 0;
}
