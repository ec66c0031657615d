#include "platform/wave/portaudiowave.h"

#include "platform/wave/rtthread.h"

#include <alsa/asoundlib.h>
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

// ---- quiet libraries ----

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// ALSA and JACK print every failed probe on stderr; the studio reports device failures itself.
void SilenceBackEnds()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&QuietAlsa);
        // JACK comes in through PortAudio, so look its hooks up instead of linking it.
        using SetFunction = void (*)(void (*)(const char*));
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetFunction>(dlsym(RTLD_DEFAULT, name)))
                set(&QuietJack);
        // Listing devices must never start a sound server behind the user's back.
        setenv("JACK_NO_START_SERVER", "1", 0);
    });
}

// ---- one PortAudio initialisation shared by the lists and the open devices ----

std::mutex SessionMutex;
int SessionUsers = 0;

int AcquireSession()
{
    std::lock_guard lock(SessionMutex);
    if (SessionUsers == 0) {
        SilenceBackEnds();
        const PaError e = Pa_Initialize();
        if (e != paNoError)
            return wrHostBase + (e - paNotInitialized);
    }
    ++SessionUsers;
    return wrOK;
}

void ReleaseSession()
{
    std::lock_guard lock(SessionMutex);
    if (SessionUsers > 0 && --SessionUsers == 0)
        Pa_Terminate();
}

int HostResult(PaError e) { return e == paNoError ? wrOK : wrHostBase + (e - paNotInitialized); }

// ---- an open device ----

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

    int OpenStream(PaDeviceIndex index)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info)
            return wrBadDevice;
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = 2;
        p.sampleFormat = paFloat32;
        const bool out = Direction == TWaveDirection::Output;
        // The streams keep their own ring of large buffers; the device's high latency costs little
        // and keeps a loaded desktop from breaking up the sound.
        p.suggestedLatency = out ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
        const PaError e = Pa_OpenStream(&Stream, out ? nullptr : &p, out ? &p : nullptr, 44100.0,
                                        paFramesPerBufferUnspecified, paClipOff | paDitherOff, &Callback, this);
        if (e != paNoError) {
            Stream = nullptr;
            return HostResult(e);
        }
        Playing.store(out, std::memory_order_release);
        Dispatcher = std::thread([this] { Dispatch(); });
        const PaError s = Pa_StartStream(Stream);
        if (s != paNoError) {
            Shut();
            return HostResult(s);
        }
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
            // With the stream aborted the callback is not running, so this thread may take its part.
            Pa_AbortStream(Stream);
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
            Pa_StartStream(Stream);
        }
        // Every buffer is the caller's again only once its callback ran.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Dispatched.load() != Completed.load() && std::chrono::steady_clock::now() < deadline)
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

private:
    static constexpr uint32_t Capacity = 64;

    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self)
    {
        auto* d = static_cast<TPortAudioDevice*>(self);
        if (d->Direction == TWaveDirection::Output)
            d->Play(static_cast<float*>(output), frames);
        else
            d->Record(static_cast<const float*>(input), frames);
        return paContinue;
    }

    // Audio thread: copies from the head of the queue, silence when it is empty or paused.
    void Play(float* out, unsigned long frames)
    {
        unsigned long n = 0;
        if (Playing.load(std::memory_order_acquire)) {
            const uint32_t v = Volume.load(std::memory_order_relaxed);
            const float gl = static_cast<float>(v & 0xFFFF) / (65535.0f * 32768.0f);
            const float gr = static_cast<float>(v >> 16) / (65535.0f * 32768.0f);
            while (n < frames) {
                const uint32_t head = PendingHead.load(std::memory_order_relaxed);
                if (head == PendingTail.load(std::memory_order_acquire))
                    break;
                TWaveHeader* h = Pending[head % Capacity];
                const uint32_t total = h->Length / 4;
                const uint32_t take = std::min<unsigned long>(total - HeadFrame, frames - n);
                const int16_t* src = h->Data + 2 * HeadFrame;
                for (uint32_t i = 0; i < take; ++i) {
                    out[2 * (n + i)] = static_cast<float>(src[2 * i]) * gl;
                    out[2 * (n + i) + 1] = static_cast<float>(src[2 * i + 1]) * gr;
                }
                n += take;
                HeadFrame += take;
                if (HeadFrame >= total) {
                    HeadFrame = 0;
                    PendingHead.store(head + 1, std::memory_order_release);
                    HandBack(h);
                }
            }
        }
        std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    }

    void Record(const float* in, unsigned long frames)
    {
        if (!in || !Playing.load(std::memory_order_acquire))
            return;
        unsigned long n = 0;
        while (n < frames) {
            const uint32_t head = PendingHead.load(std::memory_order_relaxed);
            if (head == PendingTail.load(std::memory_order_acquire))
                return; // nowhere to put it: the input is lost, as on any overrun
            TWaveHeader* h = Pending[head % Capacity];
            const uint32_t total = h->Length / 4;
            const uint32_t take = std::min<unsigned long>(total - HeadFrame, frames - n);
            int16_t* dst = h->Data + 2 * HeadFrame;
            for (uint32_t i = 0; i < 2 * take; ++i)
                dst[i] = ToSample(in[2 * n + i]);
            n += take;
            HeadFrame += take;
            if (HeadFrame >= total) {
                h->BytesRecorded = h->Length;
                HeadFrame = 0;
                PendingHead.store(head + 1, std::memory_order_release);
                HandBack(h);
            }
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
            Pa_AbortStream(Stream);
            Pa_CloseStream(Stream);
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

    std::mutex QueueMutex; // between the threads that queue and reset, never taken by the callback
    TWaveHeader* Pending[Capacity] = {};
    std::atomic<uint32_t> PendingHead{0}, PendingTail{0};
    uint32_t HeadFrame = 0; // frames of the head buffer already played or recorded
    TWaveHeader* DoneRing[Capacity] = {};
    std::atomic<uint32_t> DoneHead{0}, DoneTail{0};
    std::atomic<int> InFlight{0};
    std::atomic<uint64_t> Completed{0}, Dispatched{0};
    std::atomic<bool> Playing{false};
    std::atomic<uint32_t> Volume{0xFFFFFFFFu};
    std::atomic<bool> Quit{false};
    sem_t DoneSignal;
    std::thread Dispatcher;
};

bool TakesOurFormat(PaDeviceIndex index, TWaveDirection direction)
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
    return Pa_IsFormatSupported(out ? nullptr : &p, out ? &p : nullptr, 44100.0) == paFormatIsSupported;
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
            e.Info.TakesStereo16At44100 = TakesOurFormat(i, direction);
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
    const int o = d->OpenStream(found);
    if (o != wrOK)
        return o;
    device = std::move(d);
    return wrOK;
}
