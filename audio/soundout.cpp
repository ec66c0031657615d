/*
 * Records the two inlets into a stereo wave file and plays that file back. Playback stays separate
 * from the inlets until GetOutputSignals chooses between them. TransportState holds -1 without a
 * usable file, 0 stopped, 1 recording, 2 waiting for the input stage's file playback, and 3
 * playing. Each Process first acts on a newly changed Action, then records or plays one block
 * through Samples, which is written out or refilled whenever it fills or runs out. A stop,
 * commanded or reached by the stage itself, writes out buffered frames and returns to state 0.
 */
#include "audio/soundout.h"

#include "audio/devicesamples.h"
#include "audio/soundin.h"

#include <istream>

namespace {
constexpr float SampleScale = 1.0f / 32768.0f; // 2^-15
// Samples holds stereo frames interleaved, so its capacity in samples is twice the frame count.
constexpr int BufferSamples = 2 * static_cast<int>(SKSoundOut::BufferFramesMax);
} // namespace

std::istream& SKTransportCommandProperty::Read(std::istream& is)
{
    KVIntProperty::Read(is);
    // Whatever command a stored document holds is replaced by 0, so loading one never starts the
    // transport.
    Store(0);
    return is;
}

void SKOutputFileProperty::Recall(const KVProperty& stored)
{
    // While a take or playback runs, or a command waits, a recalled preset leaves the output file
    // as it is.
    if (!Stage.TransportBusy())
        KVCStringProperty::Recall(stored);
}

SKSoundOut::SKSoundOut(KVDynSigContext* context, TEngineHost* host, const SKSoundIn* soundIn)
    : KVSignalProcessor(context, 2, 0), Host(host), SoundIn(soundIn)
{
    // Clears the initial changed bit so the first Process does not take the default value as a
    // command.
    Action.TestAndClearChanged();
}

SKSoundOut::~SKSoundOut()
{
    if (WaveFile != nullptr && TransportState.Get() == 1)
        FlushRecording();
    WaveFile.reset(); // patches the header and closes the file
}

KVPropertyTable* SKSoundOut::GetPropertyTable()
{
    static KVStaticPropertyTable::ClassInfo info;
    return DescribeProperties(info, *this, {{"OutputFile", OutputFile},
                                     {"Action", Action},
                                     {"FileMode", FileMode},
                                     {"PunchMode", PunchMode},
                                     {"RecordDuration", RecordDuration}});
}

bool SKSoundOut::TransportBusy() const
{
    const int state = TransportState.Get();
    // A nonzero command that is set but not yet taken by Process already counts as busy.
    return state == 1 || state == 2 || state == 3 || (Action.Changed() && Action.Get() != 0);
}

void SKSoundOut::Reset()
{
    if (OutputFile.TestAndClearChanged())
        OpenOutputFile();
}

void SKSoundOut::OpenOutputFile()
{
    // The engine lock keeps Process from running while WaveFile is flushed and replaced.
    if (Host != nullptr)
        Host->LockEngine();
    if (WaveFile != nullptr) {
        // A take in progress ends here: what is buffered goes into the old file first.
        if (TransportState.Get() == 1)
            FlushRecording();
        WaveFile.reset();
    }
    const char* name = OutputFile.Get();
    if (name != nullptr && *name != '\0') {
        auto file = std::make_unique<SKWaveOutFile>(name, SampleRate, uint16_t(2), false);
        if (file->File != nullptr) {
            FileLength.Set(static_cast<double>(file->FrameCount) / SampleRate * 1000.0);
            FilePosition.Set(0.0);
            TransportState.Set(0);
            WaveFile = std::move(file);
        } else {
            // State -1 makes Process return at once until a file opens.
            TransportState.Set(-1);
        }
    } else {
        TransportState.Set(-1);
    }
    if (Host != nullptr)
        Host->UnlockEngine();
}

void SKSoundOut::EndTake()
{
    if (WaveFile == nullptr || TransportState.Get() == -1)
        return;
    if (TransportState.Get() == 1)
        FlushRecording();
    EndTransport(0);
}

void SKSoundOut::GetOutputSignals(const KVSignal*& left, const KVSignal*& right) const
{
    // The block in which playback reaches the end of the file is still the file's.
    if (TransportState.Get() == 3 || PlayedThisBlock) {
        left = &PlaybackL;
        right = &PlaybackR;
    } else {
        left = InputL;
        right = InputR;
    }
}

bool SKSoundOut::SoundInActive() const
{
    return SoundIn != nullptr && SoundIn->Active.Get();
}

void SKSoundOut::StartPlayback()
{
    if (WaveFile == nullptr)
        return;
    WaveFile->Seek(0);
    BufferFrames = WaveFile->Read(Samples.data(), BufferFramesMax);
    SampleIndex = 0;
}

void SKSoundOut::StartRecording()
{
    SampleIndex = 0;
    BufferFrames = 0;
    if (WaveFile == nullptr)
        return;
    // Only "Overwrite" empties the file; any other mode appends, so no stray value erases a take.
    if (FileMode.Get() == 1) {
        if (!WaveFile->Truncate())
            EndTransport(-1); // the file could not be emptied: no file to record into
    } else {
        WaveFile->Seek(WaveFile->FrameCount);
    }
}

bool SKSoundOut::FlushRecording()
{
    if (WaveFile == nullptr)
        return true;
    // Two samples per frame: a SampleIndex of 1024 writes 512 frames. The result is true only when
    // every frame was written and the header patch succeeded.
    const uint32_t frames = static_cast<uint32_t>(SampleIndex / 2);
    const bool whole = WaveFile->Write(Samples.data(), frames) == frames;
    SampleIndex = 0;
    const bool patched = WaveFile->UpdateHeader();
    return whole && patched;
}

void SKSoundOut::EndTransport(int state)
{
    Action.Store(0);
    Action.TestAndClearChanged(); // the stage's own stop is not a new command
    TransportState.Set(state);
}

void SKSoundOut::RecordBlock(bool& stop)
{
    // The buffer holds whole blocks: SampleIndex moves by one block's samples and restarts at 0.
    ToDeviceSamples(InputL->Samples, InputR->Samples, Samples.data() + SampleIndex);
    SampleIndex += 2 * static_cast<int>(KVBlockSize);
    // BufferFrames is not reset when the buffer is written out, so it counts the whole take for
    // the duration check below.
    BufferFrames += KVBlockSize;
    if (SampleIndex >= BufferSamples) {
        const uint32_t written = WaveFile->Write(Samples.data(), BufferFramesMax);
        SampleIndex = 0;
        // Patched after every buffer, so a crash or a kill loses at most the buffer in memory.
        WaveFile->UpdateHeader();
        if (written < BufferFramesMax) {
            stop = true; // the disk took less: the take ends with what reached it
            return;
        }
    }
    if (PunchMode.Get() == 1) {
        // Punch mode 1 records only while the input stage is playing its file.
        if (!SoundInActive())
            stop = true;
    } else if (PunchMode.Get() == 2) {
        // With SampleRate 44100 and RecordDuration 1000, the take stops in the block that brings
        // BufferFrames to 44100 or more.
        if (static_cast<double>(RecordDuration.Get()) <= static_cast<double>(BufferFrames) / SampleRate * 1000.0)
            stop = true;
    }
}

void SKSoundOut::PlayBlock(bool& stop)
{
    for (uint32_t i = 0; i < KVBlockSize; ++i) {
        PlaybackL[i] = static_cast<float>(Samples[static_cast<size_t>(SampleIndex++)]) * SampleScale;
        PlaybackR[i] = static_cast<float>(Samples[static_cast<size_t>(SampleIndex++)]) * SampleScale;
    }
    PlayedThisBlock = true;
    // Playback ends once every buffered frame has played and the file is at its end. Otherwise the
    // buffer is refilled once it is used up.
    if (static_cast<uint32_t>(SampleIndex) >= 2 * BufferFrames && WaveFile->Position == WaveFile->FrameCount) {
        stop = true;
    } else if (SampleIndex >= BufferSamples) {
        BufferFrames = WaveFile->Read(Samples.data(), BufferFramesMax);
        SampleIndex = 0;
    }
}

void SKSoundOut::Process()
{
    InputL = Inlets[0].Signal;
    InputR = Inlets[1].Signal;
    PlayedThisBlock = false;
    if (TransportState.Get() == -1 || WaveFile == nullptr)
        return;

    bool stop = false;
    if (Action.TestAndClearChanged()) {
        const int state = TransportState.Get();
        switch (Action.Get()) {
        case 0:
            if (state != 0)
                stop = true;
            break;
        case 1:
            // A new command ends a take in progress; what it buffered is kept.
            if (state == 1)
                FlushRecording();
            TransportState.Set(3);
            StartPlayback();
            break;
        case 2:
            if (state == 1)
                FlushRecording();
            StartRecording();
            // StartRecording sets -1 when the file cannot be emptied, and nothing more happens for
            // this block.
            if (TransportState.Get() == -1)
                return;
            // In punch mode 1 with the input stage idle, the take waits in state 2 and starts in
            // the first block that finds it playing.
            TransportState.Set(PunchMode.Get() == 1 && !SoundInActive() ? 2 : 1);
            break;
        default:
            break;
        }
    }

    // EndTransport resets Action to 0, so after a stop no block is recorded or played.
    if (Action.Get() != 0) {
        switch (TransportState.Get()) {
        case 1:
            RecordBlock(stop);
            break;
        case 2:
            if (SoundInActive()) {
                TransportState.Set(1);
                RecordBlock(stop);
            }
            break;
        case 3:
            PlayBlock(stop);
            break;
        default:
            break;
        }
    }

    FilePosition.Set(static_cast<double>(WaveFile->Position) / SampleRate * 1000.0);
    FileLength.Set(static_cast<double>(WaveFile->FrameCount) / SampleRate * 1000.0);

    if (stop) {
        // Playback has nothing to write, while a recording or waiting take writes its buffer and
        // patches the header.
        if (TransportState.Get() != 3)
            FlushRecording();
        EndTransport(0);
    }
}
