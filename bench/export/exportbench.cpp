// sk_export_bench DOC.skh [--seconds S] [--out FILE]
//
// Opens the document as the studio does, without a window, renders S seconds (600 by default)
// through the export's render loop into FILE (by default a temporary file, removed afterwards) and
// prints the audio seconds, the CPU seconds of the render and of the whole process, and how many
// times faster than real time each is, one "name value" pair a line.
#include "studiorig.h"

#include "app/waveexport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: sk_export_bench DOC.skh [--seconds S] [--out FILE]\n");
    return 2;
}

double ProcessCpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double WholeProcessCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& v) { return static_cast<double>(v.tv_sec) + v.tv_usec * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    std::string document;
    std::string out;
    double seconds = 600.0;
    if (!benchrig::ReadCommandLine(argc, argv, document,
                                   {{"--seconds", [&](const char* v) { return benchrig::ParseSeconds(v, seconds); }},
                                    {"--out", [&](const char* v) {
                                        out = v;
                                        return true;
                                    }}}))
        return Usage();

    benchrig::UseOffscreenPlatform();
    QApplication app(argc, argv);
    benchrig::DocumentRig rig;
    if (!rig.Document->Controller.OpenFile(document)) {
        std::fprintf(stderr, "sk_export_bench: could not open %s\n", document.c_str());
        return 1;
    }

    const bool temporary = out.empty();
    if (temporary)
        out = (std::filesystem::temp_directory_path() / ("sk_export_bench-" + std::to_string(getpid()) + ".wav"))
                  .string();
    const auto frames = static_cast<uint64_t>(std::llround(seconds * ExportSampleRate));

    const double before = ProcessCpuNow();
    const TExportReport report = RenderWaveExport(*rig.Engine, out, 0, frames, false, nullptr);
    const double render = ProcessCpuNow() - before;
    if (temporary)
        std::filesystem::remove(out);
    if (report.Outcome != TExportOutcome::Written) {
        std::fprintf(stderr, "sk_export_bench: the export to %s failed\n", out.c_str());
        return 1;
    }
    const double audio = static_cast<double>(report.FramesWritten) / ExportSampleRate;
    const double process = WholeProcessCpu();
    std::printf("audio_seconds %.3f\n", audio);
    std::printf("render_cpu_seconds %.3f\n", render);
    std::printf("render_x_real_time %.1f\n", render > 0 ? audio / render : 0.0);
    std::printf("process_cpu_seconds %.3f\n", process);
    std::printf("process_x_real_time %.1f\n", process > 0 ? audio / process : 0.0);
    return 0;
}
