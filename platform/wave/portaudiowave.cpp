#include "platform/wave/portaudiowave.h"

#include "platform/wave/inputsample.h"
#include "platform/wave/rateconverter.h"
#include "platform/wave/rtthread.h"

#include <alsa/asoundlib.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <semaphore.h>
#include <thread>

// A JACK server that stops answering without ending (stopped, suspended, hung) leaves every PortAudio
// call that needs it waiting: an initialisation (JACK's client open) for the server, a stream's open,
// start, abort and close for its process cycle, a session's end for its client's close. JACK's own
// calls have no limit of their own. So every PortAudio call but the callbacks and Pa_IsStreamActive
// (which only reads a flag) is made on one thread of this back end, the device thread, one job after
// another: listing the devices, opening and starting a stream, aborting and closing one, ending a
// session. The library is not thread-safe, and this way it needs no lock: nobody else calls it.
//
// The callers (the user-interface thread, a stream's owner) post jobs and wait for them with a limit:
// the first list a second at most (a list that comes later waits in TPending until the caller takes
// it), an open a quarter of a second before Open says wrPending (the open goes on, and the same Open
// asked again takes its device once it came), a close a quarter of a second, and not at all for the
// close of a device judged dead. The device thread times each call that may wait for a server; a
// call that has taken longer than a server that answers would need (AnswerLimit: the limit for a dead
// device, a second or three periods, and two periods more for the call itself) means that the server
// does not answer: an open waiting behind it, or in it, is given up (wrNotResponding), and a new one
// fails at once. A job given up on while it runs lets go of what it made once its call returns, on
// the device thread: a stream opened after all is closed there, and its ports go with it.
//
// So the user-interface thread never waits for a server beyond those limits, and never takes the
// library: a start that said wrPending is asked again by a timer of the window
// (TAudioEngineModule::FollowDevices) until it runs or fails, and the window paints and answers
// meanwhile; a list that came late is taken there too.
//
// A session (one Pa_Initialize) ends once nobody holds it: beginning one and ending one take seconds
// each at a server with long periods, so one that only listed is kept half a second for the open that
// follows, but one that opened a stream ends before the next stream opens, because PortAudio numbers
// the JACK ports of a session's streams on (out_2 and out_3 for its second). PortAudio's JACK part
// ends by deactivating its client and asserts that this worked: terminating a session whose JACK
// server went away ends the process, and so does closing one of its streams. A session is therefore
// terminated only when its client is still known to the server; otherwise it is kept, lost, until the
// process ends, with the streams that died in it.
//
// Threads: the session's fields are the device thread's own. Jobs, their states and the timing of
// the call in hand are under TBackEnd::Mutex; the rest is atomic. The state is never destroyed: the
// device thread may still be inside PortAudio when the process ends.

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

// ---- the device thread ----

using Millis = std::chrono::milliseconds;
using Micros = std::chrono::microseconds;

// How long the thread that lets a device go waits for its close, at most.
constexpr Millis CloseWait(250);
// How long Open waits for its device before it says wrPending.
constexpr Millis AnswerWait(250);
// How long the first Devices waits for the list, at most: the limit for a dead device.
constexpr Millis ListWait(1000);
// A server that does not call back for this long, or for three of its periods where they are longer,
// does not answer.
constexpr auto LeastSilence = std::chrono::seconds(1);
constexpr int SilentPeriods = 3;
// A call at a server that answers takes up to about this many of its periods (the period being the
// longest latency seen, two of JACK's periods): an initialisation at a period of a second takes three
// seconds, an open two.
constexpr int CallPeriods = 2;
// What the end of a session alone may take: a server that calls back once a second takes seconds.
constexpr Millis SessionEndTakes(3000);
// How long a session nobody holds is kept for a job that may take it up again (the open that follows
// a list at a launch, a start soon after a stop): at a server with long periods, ending a session and
// beginning one take seconds each.
constexpr Millis SessionLinger(500);

struct TCallbackGate;

// A stream to abort and close.
struct TCloseJob
{
    PaStream* Stream = nullptr;
    std::unique_ptr<TCallbackGate> Gate;
    bool Jack = false;
    bool Suspect = false; // judged dead: its server may have gone by the time the abort returns
    Clock::duration Expected = CloseWait; // how long the abort and the close should take
};

// One job of the device thread.
struct TJob
{
    // On the device thread; it may look at Abandoned between its calls and stop early.
    std::function<void(TJob&)> Run;
    // On the device thread, after Run, when the caller gave up on the job while it ran: lets go of
    // what it made.
    std::function<void()> LetGo;
    Clock::duration Expected = CloseWait; // with a server that answers
    bool Suspect = false;                 // a close of a device judged dead: its server may never answer
    std::atomic<bool> Abandoned{false};
    // Under the back end's Mutex.
    bool InHand = false;
    bool Finished = false;
};
using TJobRef = std::shared_ptr<TJob>;

struct TBackEnd
{
    // The device thread's own.
    int SessionUsers = 0;
    bool SessionOpen = false;       // Pa_Initialize succeeded and Pa_Terminate has not run
    int SessionStreams = 0;         // streams the session has opened
    std::string SessionJackName;    // the session's JACK client, empty without one

    // The session lost its JACK server: its JACK devices can only fail from now on.
    std::atomic<bool> SessionLost{false};
    // A JACK device of this session stopped calling back: its server does not answer, so none of the
    // session's JACK devices is taken for alive until the session ends.
    std::atomic<bool> JackSilent{false};
    // The process is ending: a close is not waited for.
    std::atomic<bool> Ending{false};
    // The longest period (or latency, where longer) a device of the back end showed, in microseconds:
    // what the limits of the calls are counted in.
    std::atomic<int64_t> PeriodUs{0};
    // How long the last initialisation that answered took, in microseconds: ALSA probes every card in
    // it, which on some machines takes longer than any limit of JACK's.
    std::atomic<int64_t> InitUs{0};

    std::mutex Mutex;
    std::condition_variable Changed;
    // Under Mutex.
    std::deque<TJobRef> Jobs;
    TJobRef InHand;
    bool Started = false;          // the device thread runs
    int SuspectJobs = 0;           // closes of devices judged dead, not finished
    Clock::time_point QueueUntil;  // when every job posted should be done
    bool InCall = false;           // the device thread is inside a call that may wait for a server
    Clock::time_point CallStarted;
    Clock::duration CallLimit{};   // how long that call may take before its server counts as not answering
    std::vector<TCloseJob> DeadStreams; // never closed
};

TBackEnd& BackEnd()
{
    static TBackEnd* const state = new TBackEnd;
    return *state;
}

int HostResult(PaError e) { return e == paNoError ? wrOK : wrHostBase + (e - paNotInitialized); }

Clock::duration BackEndPeriod() { return Micros(BackEnd().PeriodUs.load()); }

void NoteBackEndPeriod(int64_t us)
{
    std::atomic<int64_t>& p = BackEnd().PeriodUs;
    int64_t seen = p.load(std::memory_order_relaxed);
    while (us > seen && !p.compare_exchange_weak(seen, us, std::memory_order_relaxed)) {
    }
}

// How long a call may take before its server counts as not answering; `own`: what the call itself
// took when it last answered, where that is known to vary by machine.
Clock::duration AnswerLimit(Clock::duration own = Clock::duration::zero())
{
    const Clock::duration p = BackEndPeriod();
    return std::max<Clock::duration>(LeastSilence, SilentPeriods * p) + std::max(CallPeriods * p, 2 * own);
}

// Under Mutex: the device thread is inside a call that its server should have answered by now.
bool CallOverdue(const TBackEnd& b) { return b.InCall && Clock::now() - b.CallStarted > b.CallLimit; }

bool DeviceThreadStuck()
{
    TBackEnd& b = BackEnd();
    std::lock_guard lock(b.Mutex);
    return CallOverdue(b);
}

// On the device thread: one call that may wait for a server, timed for those who wait for it. Returns
// the call's result; `took`, when given, how long it took.
template <class F>
auto Call(F f, Clock::duration own = Clock::duration::zero(), Clock::duration* took = nullptr)
{
    TBackEnd& b = BackEnd();
    const auto start = Clock::now();
    {
        std::lock_guard lock(b.Mutex);
        b.InCall = true;
        b.CallStarted = start;
        b.CallLimit = AnswerLimit(own);
    }
    auto result = f();
    {
        std::lock_guard lock(b.Mutex);
        b.InCall = false;
        if (took)
            *took = Clock::now() - start;
    }
    return result;
}

// Whether the session's JACK client is still there: a client of a moment asks the server for it. On
// the device thread; waits while the server stands still.
bool JackClientStillThere()
{
    TBackEnd& b = BackEnd();
    if (b.SessionJackName.empty())
        return true;
    if (!Jack.Complete())
        return false;
    return Call([&b] {
        constexpr int NoStartServer = 0x01;
        int status = 0;
        void* probe = Jack.ClientOpen("Skellidorn probe", NoStartServer, &status);
        if (probe == nullptr)
            return false; // no server answers
        char* uuid = Jack.UuidForName(probe, b.SessionJackName.c_str());
        const bool there = uuid != nullptr;
        if (uuid != nullptr)
            Jack.FreeMemory(uuid);
        Jack.ClientClose(probe);
        return there;
    });
}

// On the device thread.
int AcquireSession()
{
    TBackEnd& b = BackEnd();
    if (!b.SessionOpen) {
        // Read when PortAudio's JACK part opens its client, in Pa_Initialize; kept by reference.
        PaJack_SetClientName(JackClientName);
        const Clock::duration own = Micros(b.InitUs.load());
        Clock::duration took{};
        const PaError e = Call([] { return Pa_Initialize(); }, own, &took);
        if (e != paNoError)
            return HostResult(e);
        // A server that stood still meanwhile says nothing of how long an initialisation takes.
        if (took <= AnswerLimit(own))
            b.InitUs = std::chrono::duration_cast<Micros>(took).count();
        b.SessionOpen = true;
        b.SessionStreams = 0;
        b.SessionJackName.clear();
        const char* name = nullptr;
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && PaJack_GetClientName(&name) == paNoError && name)
            b.SessionJackName = name; // the server's own string: copied, never freed
        b.JackSilent = false;
    }
    ++b.SessionUsers;
    return wrOK;
}

// On the device thread. The session itself ends once the thread has nothing else to do.
void ReleaseSession()
{
    TBackEnd& b = BackEnd();
    if (b.SessionUsers > 0)
        --b.SessionUsers;
}

// On the device thread, with nothing else to do: ends a session nobody holds.
void EndIdleSession()
{
    TBackEnd& b = BackEnd();
    if (!b.SessionOpen || b.SessionUsers > 0 || b.SessionLost)
        return;
    if (JackClientStillThere()) {
        Call([] { return Pa_Terminate(); });
        b.SessionOpen = false;
        b.JackSilent = false;
        return;
    }
    b.SessionLost = true; // kept to the end of the process
}

// On the device thread. The abort waits for the stream's callback, that is for the server.
void CloseStream(TCloseJob& job)
{
    TBackEnd& b = BackEnd();
    Clock::duration took{};
    Call([&job] { return Pa_AbortStream(job.Stream); }, Clock::duration::zero(), &took);
    // A server that went away while the abort waited for it would fail PortAudio's assertions in the
    // close: such a stream stays, with its session.
    const bool late = job.Suspect || took > job.Expected;
    if (job.Jack && late && !JackClientStillThere()) {
        b.SessionLost = true;
        std::lock_guard lock(b.Mutex);
        b.DeadStreams.push_back(std::move(job));
        return;
    }
    Call([&job] { return Pa_CloseStream(job.Stream); });
    job.Stream = nullptr;
}

// Under Mutex: a job goes into the queue.
void Enqueue(TBackEnd& b, const TJobRef& job)
{
    b.QueueUntil = std::max(b.QueueUntil, Clock::now()) + job->Expected;
    b.SuspectJobs += job->Suspect ? 1 : 0;
    b.Jobs.push_back(job);
}

void DeviceThread()
{
    TBackEnd& b = BackEnd();
    for (;;) {
        TJobRef job;
        {
            std::unique_lock lock(b.Mutex);
            b.Changed.wait(lock, [&] { return !b.Jobs.empty(); });
            job = std::move(b.Jobs.front());
            b.Jobs.pop_front();
            job->InHand = true;
            b.InHand = job;
        }
        job->Run(*job);
        bool letGo = false;
        {
            std::lock_guard lock(b.Mutex);
            // The caller gave up while it ran: it looks no more, and what the job made is let go of here.
            letGo = job->Abandoned.load();
            job->Finished = !letGo;
        }
        if (letGo && job->LetGo)
            job->LetGo();
        {
            std::lock_guard lock(b.Mutex);
            job->Finished = true;
            job->InHand = false;
            b.InHand.reset();
            b.SuspectJobs -= job->Suspect ? 1 : 0;
            // The session nobody holds ends, as a job of its own, which Settle and the callers see as
            // any other. PortAudio numbers the JACK ports of a session's streams on (out_2 and out_3
            // for its second): a session that opened a stream ends before the next one opens, so that
            // a start after a stop has the ports a patchbay knows. One that only listed is kept a
            // moment for the open that follows.
            if (b.SessionOpen && b.SessionUsers == 0 && !b.SessionLost && (b.SessionStreams > 0 || b.Jobs.empty())) {
                auto end = std::make_shared<TJob>();
                const bool linger = b.SessionStreams == 0 && !b.Ending.load();
                end->Run = [linger](TJob&) {
                    TBackEnd& back = BackEnd();
                    if (linger) {
                        std::unique_lock l(back.Mutex);
                        back.Changed.wait_for(l, SessionLinger,
                                              [&] { return !back.Jobs.empty() || back.Ending.load(); });
                        if (!back.Jobs.empty())
                            return; // a job that takes the session up again came meanwhile
                    }
                    EndIdleSession();
                };
                end->Expected = (linger ? SessionLinger : Millis(0)) + CloseWait + CallPeriods * BackEndPeriod();
                b.QueueUntil = std::max(b.QueueUntil, Clock::now()) + end->Expected;
                b.Jobs.push_front(end);
            }
        }
        job.reset();
        b.Changed.notify_all();
    }
}

// Hands a job to the device thread.
TJobRef Post(std::function<void(TJob&)> run, Clock::duration expected, bool suspect = false,
             std::function<void()> letGo = {})
{
    // On the caller's thread, before the device thread exists: it sets the environment.
    SilenceBackEnds();
    TBackEnd& b = BackEnd();
    auto job = std::make_shared<TJob>();
    job->Run = std::move(run);
    job->LetGo = std::move(letGo);
    job->Expected = expected;
    job->Suspect = suspect;
    {
        std::lock_guard lock(b.Mutex);
        if (!b.Started) {
            std::thread(&DeviceThread).detach();
            b.Started = true;
        }
        Enqueue(b, job);
    }
    b.Changed.notify_all();
    return job;
}

bool IsFinished(const TJobRef& job)
{
    TBackEnd& b = BackEnd();
    std::lock_guard lock(b.Mutex);
    return job->Finished;
}

bool WaitFinished(const TJobRef& job, Clock::time_point until)
{
    TBackEnd& b = BackEnd();
    std::unique_lock lock(b.Mutex);
    return b.Changed.wait_until(lock, until, [&] { return job->Finished; });
}

// What became of a job given up on.
enum class TGivenUp {
    Dropped, // it had not started: it never runs
    LetGo,   // it runs: the device thread lets go of what it makes
    Done,    // it had finished: what it made is the caller's to let go of
};

TGivenUp Abandon(const TJobRef& job)
{
    TBackEnd& b = BackEnd();
    std::unique_lock lock(b.Mutex);
    if (job->Finished)
        return TGivenUp::Done;
    if (job->InHand) {
        job->Abandoned = true;
        return TGivenUp::LetGo;
    }
    b.Jobs.erase(std::remove(b.Jobs.begin(), b.Jobs.end(), job), b.Jobs.end());
    job->Finished = true;
    b.SuspectJobs -= job->Suspect ? 1 : 0;
    lock.unlock();
    b.Changed.notify_all();
    return TGivenUp::Dropped;
}

// ---- an open device ----

class TPortAudioDevice;
double ChooseRate(PaDeviceIndex index, TWaveDirection direction, std::string& refusal);

// What the PortAudio callback is handed: the device while it has the stream. The device lets go
// (Device := null under Mutex) before it is freed; the callback takes Mutex only with try_lock, so it
// never waits, and plays silence without it.
struct TCallbackGate
{
    std::mutex Mutex;
    TPortAudioDevice* Device = nullptr;
};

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

    // The done callback of a device opened for another caller, who takes it now; no buffer is queued.
    void Rebind(TWaveDoneCallback done, void* user)
    {
        Done = done;
        User = user;
    }

    // On the device thread: the device of that host and name, found again (a server may have been
    // started again, at another rate, since the list was taken). A failure leaves what opened for
    // ShutHere.
    int OpenNamed(const std::string& hostName, const std::string& deviceName)
    {
        PaDeviceIndex found = paNoDevice;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && found == paNoDevice; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
            if (info && host && info->name && host->name && deviceName == info->name && hostName == host->name)
                found = i;
        }
        if (found == paNoDevice)
            return wrBadDevice; // gone since the list was taken
        std::string refusal;
        const double rate = ChooseRate(found, Direction, refusal);
        return rate <= 0.0 ? wrBadFormat : OpenStream(found, rate);
    }

    // On the device thread. rate: the device's own, when it is not the studio's, to be converted. A
    // failure leaves what opened for ShutHere.
    int OpenStream(PaDeviceIndex index, double rate)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info)
            return wrBadDevice;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        Jack = host && host->type == paJACK;
        Rate = rate;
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
        const PaError e = Call([&] {
            return Pa_OpenStream(&Stream, out ? nullptr : &p, out ? &p : nullptr, rate, paFramesPerBufferUnspecified,
                                 paClipOff | paDitherOff, &Callback, Gate.get());
        });
        if (e != paNoError) {
            Stream = nullptr;
            return HostResult(e);
        }
        ++BackEnd().SessionStreams;
        // Until the callback says how long its period is: as long as the latency the stream reports.
        if (const PaStreamInfo* s = Pa_GetStreamInfo(Stream))
            NotePeriod(std::max(s->outputLatency, s->inputLatency));
        Playing.store(out, std::memory_order_release);
        Dispatcher = std::thread([this] { Dispatch(); });
        NoteCallback();
        const PaError s = Call([this] { return Pa_StartStream(Stream); });
        if (s != paNoError)
            return HostResult(s);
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
    // Asks nothing of PortAudio, so it never waits for the server: the stream runs on, and with the
    // gate held the callback plays silence and leaves the queue to this thread meanwhile.
    int Reset() override
    {
        if (!Stream)
            return wrInvalidHandle;
        {
            std::lock_guard lock(QueueMutex);
            std::lock_guard gate(Gate->Mutex); // waits at most for a callback in progress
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
    // The one judgement of whether the device works, which the stream's watch asks at its empty waits.
    // Once it said no, Shut waits for nothing.
    int Status() override
    {
        if (!Stream)
            return wrInvalidHandle;
        const int s = Judge();
        if (s != wrOK)
            Suspected.store(true);
        return s;
    }
    bool KeepsWatch() const override { return true; }

public:
    bool Session = false; // holds one PortAudio initialisation

private:
    static constexpr uint32_t Capacity = 64;
    static constexpr uint32_t StageFrames = 256; // the studio's side of a conversion, one block
    // A gap this long between two judgements means that the process (or its thread) did not run: the
    // callback's silence is counted afresh from there.
    static constexpr auto JudgementGap = Millis(250);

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
        d->NotePeriod(static_cast<double>(frames) / d->Rate);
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
    // The longest period seen, in seconds.
    void NotePeriod(double seconds)
    {
        const auto us = static_cast<int64_t>(seconds * 1e6);
        if (us > PeriodUs.load(std::memory_order_relaxed)) {
            PeriodUs.store(us, std::memory_order_relaxed);
            NoteBackEndPeriod(us);
        }
    }
    Clock::duration Period() const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(PeriodUs.load()));
    }
    // A started stream whose callback has not run for this long has stopped (a server at 8 kHz with
    // 8192 frames calls back once a second).
    Clock::duration SilenceLimit() const
    {
        return std::max<Clock::duration>(LeastSilence, SilentPeriods * Period());
    }
    // What a close should take with a server that answers: the abort and the close each wait for a
    // period or so.
    Clock::duration CloseTakes() const { return 3 * Period() + CloseWait; }

    // wrDeviceGone: the stream died with its server (PortAudio's JACK part marks it inactive though
    // started when the server goes away), or its session lost its JACK server; wrDeviceFailed: its
    // callback stopped, or a JACK device of its session found its server silent. Never blocks.
    int Judge()
    {
        if (LetGoDone.load())
            return wrDeviceGone;
        if (!Started.load())
            return wrOK;
        if (Pa_IsStreamActive(Stream) != 1)
            return wrDeviceGone;
        TBackEnd& b = BackEnd();
        if (Jack && b.SessionLost.load())
            return wrDeviceGone;
        if (Jack && b.JackSilent.load())
            return wrDeviceFailed;
        const auto now = Clock::now();
        const Clock::time_point before{Clock::duration(LastJudged.exchange(now.time_since_epoch().count()))};
        if (now - before > JudgementGap)
            Resumed.store(now.time_since_epoch().count());
        const Clock::time_point last{Clock::duration(std::max(LastCallback.load(), Resumed.load()))};
        if (now - last <= SilenceLimit())
            return wrOK;
        if (Jack)
            b.JackSilent.store(true);
        return wrDeviceFailed;
    }

    // From now on the callback, should it ever run again, plays silence and touches nothing of ours.
    void LetGo()
    {
        if (LetGoDone.exchange(true))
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
                dst[i] = InputSample(in[2 * n + i]);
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


    // Lets the stream go, never waiting for a server: a stream that died with its server stays as it
    // is, with its session; any other goes to the device thread, which this thread waits for only a
    // short while, and not at all once the device was judged dead or the device thread waits for a
    // server that does not answer.
    void Shut()
    {
        if (Stream) {
            const bool gone = Judge() == wrDeviceGone;
            const bool suspect = gone || Suspected.load() || DeviceThreadStuck();
            auto job = std::make_shared<TCloseJob>(HandOverStream(suspect));
            const bool holds = Session;
            Session = false;
            if (gone) {
                TBackEnd& b = BackEnd();
                b.SessionLost = true;
                std::lock_guard lock(b.Mutex);
                b.DeadStreams.push_back(std::move(*job));
            } else {
                const TJobRef posted = Post(
                    [job, holds](TJob&) {
                        CloseStream(*job);
                        if (holds)
                            ReleaseSession();
                    },
                    job->Expected, suspect);
                // Waited for where it can end within the wait, so that its ports are gone at once.
                if (!suspect && !BackEnd().Ending.load() && CallPeriods * Period() <= CloseWait)
                    WaitFinished(posted, Clock::now() + CloseWait);
            }
        }
        EndDispatcher();
        if (Session) {
            Session = false;
            Post([](TJob&) { ReleaseSession(); }, SessionEndTakes);
        }
    }

public:
    // On the device thread, for an open that failed or was given up on: what opened is closed here,
    // and the session's hold given back.
    void ShutHere()
    {
        if (Stream) {
            TCloseJob job = HandOverStream(false);
            CloseStream(job);
        }
        EndDispatcher();
        if (Session) {
            Session = false;
            ReleaseSession();
        }
    }

private:
    // The stream and its gate, let go of, for its close.
    TCloseJob HandOverStream(bool suspect)
    {
        LetGo();
        TCloseJob job;
        job.Stream = Stream;
        job.Gate = std::move(Gate);
        job.Jack = Jack;
        job.Suspect = suspect;
        job.Expected = CloseTakes();
        Stream = nullptr;
        return job;
    }
    void EndDispatcher()
    {
        if (Dispatcher.joinable()) {
            Quit.store(true);
            sem_post(&DoneSignal);
            Dispatcher.join();
        }
    }

    const TWaveDirection Direction;
    TWaveDoneCallback Done; // set before any buffer is queued
    void* User;
    PaStream* Stream = nullptr;
    std::unique_ptr<TCallbackGate> Gate;
    std::unique_ptr<TRateConverter> Converter; // null at the studio's rate
    bool Jack = false;                         // a device of PortAudio's JACK part
    double Rate = StudioRate;                  // the stream's own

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
    std::atomic<bool> Started{false};        // the stream runs, as far as we started it
    std::atomic<bool> LetGoDone{false};      // the callback touches nothing of ours any more
    std::atomic<bool> Suspected{false};      // Status said that the device does not work
    std::atomic<Clock::rep> LastCallback{0}; // steady clock, when the callback last ran
    std::atomic<Clock::rep> LastJudged{0};   // steady clock, the last judgement
    std::atomic<Clock::rep> Resumed{0};      // steady clock, the end of a gap between judgements
    std::atomic<int64_t> PeriodUs{0};        // the longest callback period, in microseconds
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

// What a job of the system brings back: a list, or an opened device and what its open said.
struct TPortAudioWaveSystem::TPending
{
    struct TResult
    {
        std::vector<Entry> Entries[2];
        std::unique_ptr<TPortAudioDevice> Device;
        int Result = wrOK;
    };
    TJobRef Job;
    std::shared_ptr<TResult> Result = std::make_shared<TResult>();
    int Id = -1;                   // the device opened
    Clock::time_point WaitUntil;   // for the list: how long Devices waits for it
};

namespace {

// On the device thread: the devices of both directions, the system's default first.
void ListDevices(std::vector<TPortAudioWaveSystem::Entry> (&entries)[2])
{
    // A session kept for an open lists what was there when it began: a list is taken afresh.
    EndIdleSession();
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
            TPortAudioWaveSystem::Entry e;
            e.HostName = host && host->name ? host->name : "";
            e.DeviceName = info->name ? info->name : "";
            e.Jack = host && host->type == paJACK;
            e.Info.Name = e.HostName.empty() ? e.DeviceName : e.HostName + ": " + e.DeviceName;
            const double rate = ChooseRate(i, direction, e.Info.Refusal);
            e.Info.TakesStereo16At44100 = rate > 0.0;
            if (rate > 0.0 && rate != StudioRate)
                e.Info.ConversionMs = dir == 0 ? TRateConverter::LatencyMs(StudioRate, rate)
                                               : TRateConverter::LatencyMs(rate, StudioRate);
            // A JACK server's latency follows its period: the first open's limits are counted in it.
            if (e.Jack)
                NoteBackEndPeriod(static_cast<int64_t>(
                    1e6 * (dir == 0 ? info->defaultHighOutputLatency : info->defaultHighInputLatency)));
            entries[dir].push_back(std::move(e));
        }
    }
    ReleaseSession();
}

int DirectionIndex(TWaveDirection direction) { return direction == TWaveDirection::Output ? 0 : 1; }

} // namespace

TPortAudioWaveSystem::TPortAudioWaveSystem() = default;

TPortAudioWaveSystem::~TPortAudioWaveSystem()
{
    std::lock_guard lock(Mutex);
    Forget(0);
    Forget(1);
    if (Listing)
        Abandon(Listing->Job);
}

void TPortAudioWaveSystem::TakeList(std::unique_lock<std::mutex>&, bool late)
{
    if (!Listing) {
        Listing = std::make_shared<TPending>();
        Listing->WaitUntil = Clock::now() + ListWait;
        Listing->Job = Post([result = Listing->Result](TJob&) { ListDevices(result->Entries); },
                            CloseWait + 2 * CallPeriods * BackEndPeriod());
    }
    // Waited for from the first ask on, and taken then; once that wait is over, only TakeNewList takes
    // it, for the numbers the callers hold to stay valid until they take the new ones.
    if (late ? !IsFinished(Listing->Job)
             : Clock::now() >= Listing->WaitUntil || !WaitFinished(Listing->Job, Listing->WaitUntil))
        return;
    for (int dir = 0; dir < 2; ++dir)
        Entries[dir] = std::move(Listing->Result->Entries[dir]);
    Listed = true;
    Listing.reset();
}

std::vector<TWaveDeviceInfo> TPortAudioWaveSystem::Devices(TWaveDirection direction)
{
    std::unique_lock lock(Mutex);
    if (!Listed)
        TakeList(lock, false);
    std::vector<TWaveDeviceInfo> result;
    for (const Entry& e : Entries[DirectionIndex(direction)])
        result.push_back(e.Info);
    return result;
}

bool TPortAudioWaveSystem::ListPending()
{
    std::lock_guard lock(Mutex);
    return !Listed && Listing != nullptr;
}

bool TPortAudioWaveSystem::TakeNewList()
{
    std::unique_lock lock(Mutex);
    if (Listed || !Listing)
        return false;
    TakeList(lock, true);
    return Listed && (!Entries[0].empty() || !Entries[1].empty());
}

// Under Mutex.
bool TPortAudioWaveSystem::Find(TWaveDirection direction, int id, Entry& entry)
{
    const std::vector<Entry>& list = Entries[DirectionIndex(direction)];
    if (id < 0 || id >= static_cast<int>(list.size()))
        return false;
    entry = list[static_cast<size_t>(id)];
    return true;
}

int TPortAudioWaveSystem::DeviceState(TWaveDirection direction, int id)
{
    std::lock_guard lock(Mutex);
    Entry e;
    if (!Find(direction, id, e))
        return wrBadDevice;
    // PortAudio cannot be started afresh while a session that lost its JACK server is kept.
    return e.Jack && BackEnd().SessionLost.load() ? wrDeviceGone : wrOK;
}

// Under Mutex: gives up the open of direction `dir` that said wrPending.
void TPortAudioWaveSystem::Forget(int dir)
{
    const std::shared_ptr<TPending> p = std::move(Opening[dir]);
    if (!p)
        return;
    // Dropped: it never ran. LetGo: the device thread closes what it opens. Done: an opened device
    // goes with the result, here, through its close.
    Abandon(p->Job);
}

void TPortAudioWaveSystem::CancelOpen(TWaveDirection direction)
{
    std::lock_guard lock(Mutex);
    Forget(DirectionIndex(direction));
}

int TPortAudioWaveSystem::Open(TWaveDirection direction, int id, TWaveDoneCallback done, void* user,
                               std::unique_ptr<TWaveDevice>& device)
{
    device.reset();
    std::unique_lock lock(Mutex);
    const int dir = DirectionIndex(direction);
    if (!Listed)
        TakeList(lock, false);
    Entry wanted;
    const bool found = Find(direction, id, wanted);
    if (!found || (Opening[dir] && Opening[dir]->Id != id))
        Forget(dir);
    if (!found)
        return wrBadDevice;
    if (!wanted.Info.TakesStereo16At44100)
        return wrBadFormat;
    TBackEnd& b = BackEnd();
    // The stale JACK devices of a session that lost its server can only fail, and PortAudio's
    // clean-up of a failed open there would end the process.
    if (wanted.Jack && b.SessionLost.load()) {
        Forget(dir);
        return wrDeviceGone;
    }
    std::shared_ptr<TPending> p = Opening[dir];
    if (!p) {
        // A server known not to answer is not asked again.
        if ((wanted.Jack && b.JackSilent.load()) || DeviceThreadStuck())
            return wrNotResponding;
        p = std::make_shared<TPending>();
        p->Id = id;
        p->Result->Device = std::make_unique<TPortAudioDevice>(direction, done, user);
        const auto result = p->Result;
        p->Job = Post(
            [result, wanted](TJob& job) {
                TPortAudioDevice& d = *result->Device;
                int r = AcquireSession();
                if (r == wrOK) {
                    d.Session = true;
                    r = job.Abandoned.load() ? wrNotResponding : d.OpenNamed(wanted.HostName, wanted.DeviceName);
                }
                if (r != wrOK)
                    d.ShutHere();
                result->Result = r;
            },
            CloseWait + 3 * CallPeriods * BackEndPeriod(), false, [result] { result->Device->ShutHere(); });
        Opening[dir] = p;
        WaitFinished(p->Job, Clock::now() + AnswerWait);
    }
    if (IsFinished(p->Job)) {
        Opening[dir].reset();
        const int r = p->Result->Result;
        if (r != wrOK)
            return wanted.Jack && b.SessionLost.load() && r >= wrHostBase ? wrDeviceGone : r;
        p->Result->Device->Rebind(done, user);
        device = std::move(p->Result->Device);
        return wrOK;
    }
    // Its server has kept the device thread waiting longer than a server that answers would.
    if (DeviceThreadStuck()) {
        Forget(dir);
        return wrNotResponding;
    }
    return wrPending;
}

bool TPortAudioWaveSystem::Settle(std::chrono::milliseconds limit)
{
    // Not at all for the closes of devices judged dead, nor for a call that is overdue: their server
    // may never answer; nor for jobs that should take longer than the limit (a slow server's).
    TBackEnd& b = BackEnd();
    const auto until = Clock::now() + limit;
    std::unique_lock lock(b.Mutex);
    while (!b.Jobs.empty() || b.InHand) {
        const auto now = Clock::now();
        if (now >= until || b.QueueUntil > until || b.SuspectJobs > 0 || CallOverdue(b))
            return false;
        b.Changed.wait_until(lock, std::min(until, now + Millis(20)));
    }
    return true;
}

void TPortAudioWaveSystem::StopWaitingForCloses()
{
    TBackEnd& b = BackEnd();
    {
        std::lock_guard lock(b.Mutex);
        b.Ending.store(true);
    }
    b.Changed.notify_all();
}
