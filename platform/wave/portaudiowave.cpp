#include "platform/wave/portaudiowave.h"

#include "platform/wave/rateconverter.h"
#include "platform/wave/rtthread.h"

#include <alsa/asoundlib.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <semaphore.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double StudioRate = 44100.0;
// The name patchbays show for the studio's JACK client and its ports ("Skellidorn:out_0").
constexpr const char* JackClientName = "Skellidorn";

// ---- quiet libraries ----

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// The few JACK calls the session watch makes. JACK comes in through PortAudio, so they are looked up
// instead of linked; where PortAudio was built without JACK they are all missing.
struct TJackCalls
{
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    using UuidFor = char* (*)(void*, const char*);
    using Free = void (*)(void*);
    Open ClientOpen = nullptr;
    Close ClientClose = nullptr;
    UuidFor UuidForName = nullptr;
    Free FreeMemory = nullptr;
    bool Complete() const { return ClientOpen && ClientClose && UuidForName && FreeMemory; }
};
TJackCalls Jack;

// ALSA and JACK print every failed probe on stderr; the studio reports device failures itself.
void SilenceBackEnds()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&QuietAlsa);
        using SetFunction = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetFunction>(dlsym(RTLD_DEFAULT, name)))
                set(&QuietJack);
        Jack.ClientOpen = reinterpret_cast<TJackCalls::Open>(dlsym(RTLD_DEFAULT, "jack_client_open"));
        Jack.ClientClose = reinterpret_cast<TJackCalls::Close>(dlsym(RTLD_DEFAULT, "jack_client_close"));
        Jack.UuidForName = reinterpret_cast<TJackCalls::UuidFor>(dlsym(RTLD_DEFAULT, "jack_get_uuid_for_client_name"));
        Jack.FreeMemory = reinterpret_cast<TJackCalls::Free>(dlsym(RTLD_DEFAULT, "jack_free"));
        // Listing devices must never start a sound server behind the user's back.
        setenv("JACK_NO_START_SERVER", "1", 0);
    });
}

// ---- one PortAudio initialisation shared by the lists and the open devices ----

// PortAudio ends its JACK part by deactivating its client and asserts that this worked: terminating a
// session whose JACK server went away ends the process. A session is therefore terminated only when
// its client is still known to the server; otherwise it is kept, lost, until the process ends.
std::mutex SessionMutex;
int SessionUsers = 0;         // under SessionMutex
bool SessionLost = false;     // under SessionMutex: a JACK server or a stream of this session died
std::string SessionJackName;  // under SessionMutex: the session's JACK client, empty without one

int HostResult(PaError e) { return e == paNoError ? wrOK : wrHostBase + (e - paNotInitialized); }

// Whether the session's JACK client is still there: a client of a moment asks the server for it.
// Under SessionMutex.
bool JackClientStillThere()
{
    if (SessionJackName.empty())
        return true;
    if (!Jack.Complete())
        return false;
    constexpr int NoStartServer = 0x01;
    int status = 0;
    void* probe = Jack.ClientOpen("Skellidorn probe", NoStartServer, &status);
    if (probe == nullptr)
        return false; // no server answers
    char* uuid = Jack.UuidForName(probe, SessionJackName.c_str());
    const bool there = uuid != nullptr;
    if (uuid != nullptr)
        Jack.FreeMemory(uuid);
    Jack.ClientClose(probe);
    return there;
}

int AcquireSession()
{
    std::lock_guard lock(SessionMutex);
    if (SessionUsers == 0) {
        SilenceBackEnds();
        // Read when PortAudio's JACK part opens its client, in Pa_Initialize; kept by reference.
        PaJack_SetClientName(JackClientName);
        const PaError e = Pa_Initialize();
        if (e != paNoError)
            return HostResult(e);
        SessionJackName.clear();
        const char* name = nullptr;
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && PaJack_GetClientName(&name) == paNoError && name)
            SessionJackName = name; // the server's own string: copied, never freed
    }
    ++SessionUsers;
    return wrOK;
}

void ReleaseSession()
{
    std::lock_guard lock(SessionMutex);
    if (SessionUsers == 0 || --SessionUsers > 0)
        return;
    if (!SessionLost && JackClientStillThere()) {
        Pa_Terminate();
        return;
    }
    SessionLost = true;
    SessionUsers = 1; // kept to the end of the process
}

bool IsSessionLost()
{
    std::lock_guard lock(SessionMutex);
    return SessionLost;
}

// ---- an open device ----

class TPortAudioDevice;

// What the PortAudio callback is handed: the device while it has the stream. The device lets go
// (Device := null under Mutex) before it is freed; the callback takes Mutex only with try_lock, so it
// never waits, and plays silence without it.
struct TCallbackGate
{
    std::mutex Mutex;
    TPortAudioDevice* Device = nullptr;
};

// A stream that died is never stopped or closed: it stays here with its gate, and holds its session.
void KeepDeadStream(PaStream* stream, std::unique_ptr<TCallbackGate> gate)
{
    static std::vector<std::pair<PaStream*, std::unique_ptr<TCallbackGate>>> dead;
    std::lock_guard lock(SessionMutex);
    SessionLost = true;
    dead.emplace_back(stream, std::move(gate));
}

class TPortAudioDevice final : public TWaveDevice
{
public:
    TPortAudioDevice(TWaveDirection direction, TWaveDoneCallback done, void* user)
        : Direction(direction), Done(done), User(user)
    {
        sem_init(&DoneSignal, 0, 0);
    }
    ~TPortAudioDevice() override
    {
        Shut();
        sem_destroy(&DoneSignal);
    }

    // rate: the device's own, when it is not the studio's, to be converted.
    int OpenStream(PaDeviceIndex index, double rate)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info)
            return wrBadDevice;
        const bool out = Direction == TWaveDirection::Output;
        if (rate != StudioRate) {
            Converter = out ? std::make_unique<TRateConverter>(StudioRate, rate)
                            : std::make_unique<TRateConverter>(rate, StudioRate);
            if (!Converter->Valid())
                return wrBadFormat;
        }
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = 2;
        p.sampleFormat = paFloat32;
        // The streams keep their own ring of large buffers; the device's high latency costs little
        // and keeps a loaded desktop from breaking up the sound.
        p.suggestedLatency = out ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
        Gate = std::make_unique<TCallbackGate>();
        Gate->Device = this;
        const PaError e = Pa_OpenStream(&Stream, out ? nullptr : &p, out ? &p : nullptr, rate,
                                        paFramesPerBufferUnspecified, paClipOff | paDitherOff, &Callback, Gate.get());
        if (e != paNoError) {
            Stream = nullptr;
            return HostResult(e);
        }
        Playing.store(out, std::memory_order_release);
        Dispatcher = std::thread([this] { Dispatch(); });
        NoteCallback();
        const PaError s = Pa_StartStream(Stream);
        if (s != paNoError) {
            Shut();
            return HostResult(s);
        }
        Started.store(true);
        return wrOK;
    }

    int Prepare(TWaveHeader* h) override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (!h || !h->Data || h->Length % 4 != 0)
            return wrBadParameter;
        h->Flags.fetch_or(WaveHeaderPrepared);
        return wrOK;
    }
    int Unprepare(TWaveHeader* h) override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (!h)
            return wrBadParameter;
        if (h->Flags.load() & WaveHeaderInQueue)
            return wrStillPlaying;
        h->Flags.fetch_and(~WaveHeaderPrepared);
        return wrOK;
    }
    int Queue(TWaveHeader* h) override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (!h)
            return wrBadParameter;
        const uint32_t f = h->Flags.load();
        if (!(f & WaveHeaderPrepared))
            return wrUnprepared;
        if (f & WaveHeaderInQueue)
            return wrStillPlaying;
        std::lock_guard lock(QueueMutex);
        if (InFlight.load() >= static_cast<int>(Capacity))
            return wrQueueFull;
        InFlight.fetch_add(1);
        h->BytesRecorded = 0;
        h->Flags.store((f | WaveHeaderInQueue) & ~WaveHeaderDone);
        const uint32_t tail = PendingTail.load(std::memory_order_relaxed);
        Pending[tail % Capacity] = h;
        PendingTail.store(tail + 1, std::memory_order_release);
        return wrOK;
    }
    int Pause() override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (Direction != TWaveDirection::Output)
            return wrNotSupported;
        Playing.store(false);
        return wrOK;
    }
    int Start() override
    {
        if (!Stream)
            return wrInvalidHandle;
        Playing.store(true);
        return wrOK;
    }
    int Stop() override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (Direction != TWaveDirection::Input)
            return wrNotSupported;
        Playing.store(false);
        return wrOK;
    }
    int Reset() override
    {
        if (!Stream)
            return wrInvalidHandle;
        {
            std::lock_guard lock(QueueMutex);
            // With the stream aborted, or let go when it died, the callback does not touch the queue,
            // so this thread may take its part.
            const bool dead = Dead();
            if (dead) {
                LetGo();
            } else {
                Started.store(false);
                Pa_AbortStream(Stream);
            }
            if (Direction == TWaveDirection::Input)
                Playing.store(false);
            uint32_t head = PendingHead.load(std::memory_order_acquire);
            const uint32_t tail = PendingTail.load(std::memory_order_acquire);
            for (; head != tail; ++head) {
                TWaveHeader* h = Pending[head % Capacity];
                if (Direction == TWaveDirection::Input)
                    h->BytesRecorded = HeadFrame * 4;
                HeadFrame = 0;
                PendingHead.store(head + 1, std::memory_order_release);
                HandBack(h);
            }
            HeadFrame = 0;
            StageStart = StageCount = 0;
            if (Converter)
                Converter->Reset();
            if (!dead && Pa_StartStream(Stream) == paNoError) {
                NoteCallback();
                Started.store(true);
            }
        }
        // Every buffer is the caller's again only once its callback ran.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Dispatched.load() != Completed.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return wrOK;
    }
    int Close() override
    {
        if (!Stream)
            return wrInvalidHandle;
        if (InFlight.load() != 0)
            return wrStillPlaying;
        Shut();
        return wrOK;
    }
    int GetVolume(uint32_t& volume) override
    {
        if (!Stream)
            return wrInvalidHandle;
        volume = Volume.load();
        return wrOK;
    }
    int SetVolume(uint32_t volume) override
    {
        if (!Stream)
            return wrInvalidHandle;
        Volume.store(volume);
        return wrOK;
    }
    int Status() override
    {
        if (!Stream)
            return wrInvalidHandle;
        return Dead() ? wrDeviceFailed : wrOK;
    }

private:
    static constexpr uint32_t Capacity = 64;
    static constexpr uint32_t StageFrames = 256; // the studio's side of a conversion, one block
    // A started stream whose callback has not run for this long has stopped; PortAudio calls back
    // many times within it at any latency it chooses.
    static constexpr auto CallbackSilenceLimit = std::chrono::seconds(1);

    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user)
    {
        auto* gate = static_cast<TCallbackGate*>(user);
        std::unique_lock lock(gate->Mutex, std::try_to_lock);
        TPortAudioDevice* d = lock.owns_lock() ? gate->Device : nullptr;
        if (d == nullptr) {
            if (output)
                std::fill_n(static_cast<float*>(output), 2 * frames, 0.0f);
            return paContinue;
        }
        d->NoteCallback();
        if (d->Direction == TWaveDirection::Output)
            d->Play(static_cast<float*>(output), frames);
        else
            d->Record(static_cast<const float*>(input), frames);
        return paContinue;
    }

    void NoteCallback()
    {
        LastCallback.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    // Whether the stream died: let go already, inactive though started (PortAudio's JACK part marks
    // it so when the server goes away), or silent for too long. Any thread; never blocks.
    bool Dead() const
    {
        if (Lost.load())
            return true;
        if (!Started.load())
            return false;
        if (Pa_IsStreamActive(Stream) != 1)
            return true;
        const Clock::time_point last{Clock::duration(LastCallback.load(std::memory_order_relaxed))};
        return Clock::now() - last > CallbackSilenceLimit;
    }

    // From now on the callback, should it ever run again, plays silence and touches nothing of ours.
    void LetGo()
    {
        if (Lost.exchange(true))
            return;
        std::lock_guard lock(Gate->Mutex);
        Gate->Device = nullptr;
    }

    // Audio thread: walks `frames` frames through the buffers at the head of the queue, handing back
    // each one it finishes; `each(data, n, count)` plays or records `count` frames of the head buffer,
    // from `data`, as frames n onwards of the walk. Returns the frames the queue had.
    template <class Each>
    unsigned long WalkQueue(unsigned long frames, Each each)
    {
        unsigned long n = 0;
        while (n < frames) {
            const uint32_t head = PendingHead.load(std::memory_order_relaxed);
            if (head == PendingTail.load(std::memory_order_acquire))
                break;
            TWaveHeader* h = Pending[head % Capacity];
            const uint32_t total = h->Length / 4;
            const uint32_t take = std::min<unsigned long>(total - HeadFrame, frames - n);
            each(h->Data + 2 * HeadFrame, n, take);
            n += take;
            HeadFrame += take;
            if (HeadFrame >= total) {
                if (Direction == TWaveDirection::Input)
                    h->BytesRecorded = h->Length;
                HeadFrame = 0;
                PendingHead.store(head + 1, std::memory_order_release);
                HandBack(h);
            }
        }
        return n;
    }

    // The queue's frames into `out`, the volume applied.
    unsigned long TakeQueued(float* out, unsigned long frames)
    {
        const uint32_t v = Volume.load(std::memory_order_relaxed);
        const float gl = static_cast<float>(v & 0xFFFF) / (65535.0f * 32768.0f);
        const float gr = static_cast<float>(v >> 16) / (65535.0f * 32768.0f);
        return WalkQueue(frames, [&](const int16_t* src, unsigned long n, uint32_t take) {
            for (uint32_t i = 0; i < take; ++i) {
                out[2 * (n + i)] = static_cast<float>(src[2 * i]) * gl;
                out[2 * (n + i) + 1] = static_cast<float>(src[2 * i + 1]) * gr;
            }
        });
    }

    // Audio thread: the queue's sound, converted to the device's rate when it runs at another; silence
    // when paused or when the queue is empty.
    void Play(float* out, unsigned long frames)
    {
        unsigned long n = 0;
        if (Playing.load(std::memory_order_acquire)) {
            if (!Converter) {
                n = TakeQueued(out, frames);
            } else {
                while (n < frames) {
                    if (StageCount == 0) {
                        // Only what the output needs, so that the converter holds no more than its
                        // filter's look-ahead. A queue run dry gives silence, which keeps its time.
                        const double need = std::ceil(static_cast<double>(frames - n) / Converter->Ratio()) + 2.0;
                        const uint32_t want = static_cast<uint32_t>(std::min(need, static_cast<double>(StageFrames)));
                        const unsigned long got = TakeQueued(Stage, want);
                        std::fill(Stage + 2 * got, Stage + 2 * want, 0.0f);
                        StageStart = 0;
                        StageCount = want;
                    }
                    long used = 0;
                    const long made = Converter->Convert(Stage + 2 * StageStart, StageCount, used, out + 2 * n,
                                                         static_cast<long>(frames - n));
                    StageStart += static_cast<uint32_t>(used);
                    StageCount -= static_cast<uint32_t>(used);
                    n += static_cast<unsigned long>(made);
                    if (made == 0 && used == 0)
                        break;
                }
            }
        }
        std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    }

    // Recorded frames into the queue; what finds no buffer is lost, as on any overrun.
    void PutQueued(const float* in, unsigned long frames)
    {
        WalkQueue(frames, [&](int16_t* dst, unsigned long n, uint32_t take) {
            for (uint32_t i = 0; i < 2 * take; ++i)
                dst[i] = ToSample(in[2 * n + i]);
        });
    }

    void Record(const float* in, unsigned long frames)
    {
        if (!in || !Playing.load(std::memory_order_acquire))
            return;
        if (!Converter) {
            PutQueued(in, frames);
            return;
        }
        // All the input goes in, and all the output the converter can give comes out: a stage that came
        // back full may have more behind it.
        unsigned long n = 0;
        for (;;) {
            long used = 0;
            const long made = Converter->Convert(in + 2 * n, static_cast<long>(frames - n), used, Stage, StageFrames);
            n += static_cast<unsigned long>(used);
            PutQueued(Stage, static_cast<unsigned long>(made));
            if ((n >= frames && made < static_cast<long>(StageFrames)) || (made == 0 && used == 0))
                break;
        }
    }

    static int16_t ToSample(float x)
    {
        if (!(x > -1.0f)) // also NaN
            return x < 0.0f ? -32767 : 0;
        if (x >= 1.0f)
            return 32767;
        return static_cast<int16_t>(x * 32767.0f);
    }

    // Lock-free hand-over to the dispatcher: a slot in the done ring and a semaphore post.
    void HandBack(TWaveHeader* h)
    {
        const uint32_t tail = DoneTail.load(std::memory_order_relaxed);
        DoneRing[tail % Capacity] = h;
        DoneTail.store(tail + 1, std::memory_order_release);
        Completed.fetch_add(1, std::memory_order_release);
        sem_post(&DoneSignal);
    }

    // Runs the done callbacks, in order, away from the audio thread. Every buffer passes through here
    // on its way back to the stream's time-critical thread, so this hop is time-critical too: at normal
    // priority a busy machine holds it back past the end of the ring, and the device runs dry.
    void Dispatch()
    {
        SetCurrentThreadTimeCritical();
        for (;;) {
            while (sem_wait(&DoneSignal) != 0 && errno == EINTR) {
            }
            const uint32_t head = DoneHead.load(std::memory_order_relaxed);
            if (head == DoneTail.load(std::memory_order_acquire)) {
                if (Quit.load())
                    return;
                continue;
            }
            TWaveHeader* h = DoneRing[head % Capacity];
            DoneHead.store(head + 1, std::memory_order_release);
            h->Flags.store((h->Flags.load() & ~WaveHeaderInQueue) | WaveHeaderDone);
            InFlight.fetch_sub(1);
            if (Done)
                Done(User, h);
            Dispatched.fetch_add(1, std::memory_order_release);
        }
    }

    void Shut()
    {
        if (Stream) {
            if (Dead()) {
                // Stopping it would hang in PortAudio: the stream and its gate stay, with the session.
                LetGo();
                KeepDeadStream(Stream, std::move(Gate));
                Session = false;
            } else {
                Pa_AbortStream(Stream);
                Pa_CloseStream(Stream);
            }
            Stream = nullptr;
        }
        if (Dispatcher.joinable()) {
            Quit.store(true);
            sem_post(&DoneSignal);
            Dispatcher.join();
        }
        if (Session) {
            Session = false;
            ReleaseSession();
        }
    }

public:
    bool Session = false; // holds one PortAudio initialisation

private:
    const TWaveDirection Direction;
    const TWaveDoneCallback Done;
    void* const User;
    PaStream* Stream = nullptr;
    std::unique_ptr<TCallbackGate> Gate;
    std::unique_ptr<TRateConverter> Converter; // null at the studio's rate

    std::mutex QueueMutex; // between the threads that queue and reset, never taken by the callback
    TWaveHeader* Pending[Capacity] = {};
    std::atomic<uint32_t> PendingHead{0}, PendingTail{0};
    uint32_t HeadFrame = 0; // frames of the head buffer already played or recorded
    // The studio's side of a conversion: output, frames taken from the queue and not yet converted
    // (StageCount of them from StageStart); input, the converted frames on their way to the queue.
    float Stage[2 * StageFrames] = {};
    uint32_t StageStart = 0, StageCount = 0;
    TWaveHeader* DoneRing[Capacity] = {};
    std::atomic<uint32_t> DoneHead{0}, DoneTail{0};
    std::atomic<int> InFlight{0};
    std::atomic<uint64_t> Completed{0}, Dispatched{0};
    std::atomic<bool> Playing{false};
    std::atomic<uint32_t> Volume{0xFFFFFFFFu};
    std::atomic<bool> Quit{false};
    std::atomic<bool> Started{false};         // the stream runs, as far as we started it
    std::atomic<bool> Lost{false};            // let go: the stream died
    std::atomic<Clock::rep> LastCallback{0};  // steady clock, when the callback last ran
    sem_t DoneSignal;
    std::thread Dispatcher;
};

bool TakesStereoAt(PaDeviceIndex index, TWaveDirection direction, double rate)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const bool out = direction == TWaveDirection::Output;
    if (!info || (out ? info->maxOutputChannels : info->maxInputChannels) < 2)
        return false;
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 2;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = out ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
    return Pa_IsFormatSupported(out ? nullptr : &p, out ? &p : nullptr, rate) == paFormatIsSupported;
}

std::string RateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f Hz", rate);
    return text;
}

// The rate a device runs at for the studio: 44100 Hz when it takes it, else its own rate, converted.
// 0, with the reason, when it takes stereo at neither.
double ChooseRate(PaDeviceIndex index, TWaveDirection direction, std::string& refusal)
{
    refusal.clear();
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info)
        return 0.0;
    const int channels = direction == TWaveDirection::Output ? info->maxOutputChannels : info->maxInputChannels;
    if (channels < 2) {
        refusal = "It has only one channel, and the studio plays and records in stereo.";
        return 0.0;
    }
    if (TakesStereoAt(index, direction, StudioRate))
        return StudioRate;
    const double own = info->defaultSampleRate;
    if (own > 0.0 && TakesStereoAt(index, direction, own)) {
        if (TRateConverter(StudioRate, own).Valid())
            return own;
        refusal = "Its rate of " + RateText(own) + " cannot be converted to or from 44100 Hz.";
        return 0.0;
    }
    refusal = "It takes stereo sound neither at 44100 Hz nor at its own rate";
    refusal += own > 0.0 ? " of " + RateText(own) + "." : ".";
    return 0.0;
}

} // namespace

std::string PortAudioErrorText(int hostError)
{
    const char* text = Pa_GetErrorText(static_cast<PaError>(hostError + paNotInitialized));
    return text ? text : "";
}

std::string TPortAudioWaveSystem::ErrorText(int result)
{
    std::string text;
    if (result >= wrHostBase && result < wrHostBase + 1000)
        text = PortAudioErrorText(result - wrHostBase);
    if (text.empty())
        return WaveErrorText(result);
    if (text.size() > 255)
        text.resize(255);
    return text;
}

void TPortAudioWaveSystem::List()
{
    Listed = true;
    if (AcquireSession() != wrOK)
        return; // no sound library: no real devices
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (int dir = 0; dir < 2; ++dir) {
        const TWaveDirection direction = dir == 0 ? TWaveDirection::Output : TWaveDirection::Input;
        const PaDeviceIndex def = dir == 0 ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        std::vector<PaDeviceIndex> order;
        if (def >= 0 && def < count)
            order.push_back(def);
        for (PaDeviceIndex i = 0; i < count; ++i)
            if (i != def)
                order.push_back(i);
        for (PaDeviceIndex i : order) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || (dir == 0 ? info->maxOutputChannels : info->maxInputChannels) < 1)
                continue;
            const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
            Entry e;
            e.HostName = host && host->name ? host->name : "";
            e.DeviceName = info->name ? info->name : "";
            e.Info.Name = e.HostName.empty() ? e.DeviceName : e.HostName + ": " + e.DeviceName;
            const double rate = ChooseRate(i, direction, e.Info.Refusal);
            e.Info.TakesStereo16At44100 = rate > 0.0;
            if (rate > 0.0 && rate != StudioRate)
                e.Info.ConversionMs = dir == 0 ? TRateConverter::LatencyMs(StudioRate, rate)
                                               : TRateConverter::LatencyMs(rate, StudioRate);
            Entries[dir].push_back(std::move(e));
        }
    }
    ReleaseSession();
}

std::vector<TWaveDeviceInfo> TPortAudioWaveSystem::Devices(TWaveDirection direction)
{
    std::lock_guard lock(Mutex);
    if (!Listed)
        List();
    std::vector<TWaveDeviceInfo> result;
    for (const Entry& e : Entries[direction == TWaveDirection::Output ? 0 : 1])
        result.push_back(e.Info);
    return result;
}

int TPortAudioWaveSystem::Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
                               std::unique_ptr<TWaveDevice>& device)
{
    device.reset();
    Entry wanted;
    {
        std::lock_guard lock(Mutex);
        if (!Listed)
            List();
        const std::vector<Entry>& list = Entries[direction == TWaveDirection::Output ? 0 : 1];
        if (id < 0 || id >= static_cast<int>(list.size()))
            return wrBadDevice;
        wanted = list[id];
    }
    if (!wanted.Info.TakesStereo16At44100)
        return wrBadFormat;
    const int r = AcquireSession();
    if (r != wrOK)
        return r;
    auto d = std::make_unique<TPortAudioDevice>(direction, done, user);
    d->Session = true;
    PaDeviceIndex found = paNoDevice;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && found == paNoDevice; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (info && host && info->name && host->name && wanted.DeviceName == info->name &&
            wanted.HostName == host->name)
            found = i;
    }
    if (found == paNoDevice)
        return wrBadDevice; // gone since the list was taken; the session goes with d
    // Decided again: a server may have been started again at another rate since the list was taken.
    std::string refusal;
    const double rate = ChooseRate(found, direction, refusal);
    if (rate <= 0.0)
        return wrBadFormat;
    const int o = d->OpenStream(found, rate);
    if (o != wrOK)
        // A session that lost its JACK server keeps its stale JACK devices, which can only fail.
        return IsSessionLost() && o >= wrHostBase ? wrDeviceFailed : o;
    device = std::move(d);
    return wrOK;
}
