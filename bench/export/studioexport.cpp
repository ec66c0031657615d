// sk_studio_export DOC.skh --out FILE [--seconds S]
//
// Exports the document as the studio does from File > Export as Wave File: the main window shown (on
// the offscreen platform unless QT_QPA_PLATFORM names another), the document opened through it, the
// export dialog shown, set to a timed segment of S seconds (600 by default) without pre-roll, and its
// Export pressed with FILE as the save dialog's answer; the render runs on the user-interface thread
// with the progress window up, drawn at every step. Prints the wall and CPU seconds of the export and
// the wall seconds of the whole process, one "name value" pair a line, to set beside sk_export_bench's
// render_cpu_seconds.
#include "studiorig.h"

#include "app/exportwaveform.h"
#include "app/progressform.h"
#include "controls/QJNumberEdit.h"

#include <QRadioButton>

#include <chrono>
#include <ctime>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: sk_studio_export DOC.skh --out FILE [--seconds S]\n");
    return 2;
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessCpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    std::string document, out;
    double seconds = 600.0;
    if (!benchrig::ReadCommandLine(argc, argv, document,
                                   {{"--seconds", [&](const char* v) { return benchrig::ParseSeconds(v, seconds); }},
                                    {"--out", [&](const char* v) {
                                        out = v;
                                        return true;
                                    }}}) ||
        out.empty())
        return Usage();

    benchrig::UseOffscreenPlatform();
    QApplication app(argc, argv);
    benchrig::TStudioRig rig;
    rig.Form->show();
    MakeExportAsWaveForm(rig.Engine.get());
    MakeProgressForm(rig.Form.get());
    ConnectExport(*rig.Form);
    QApplication::processEvents();
    if (!rig.Form->DocumentController->OpenFile(document)) {
        std::fprintf(stderr, "sk_studio_export: could not open %s\n", document.c_str());
        return 1;
    }
    EditorHost().SaveFileName = [&out](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(out);
    };

    TExportAsWaveForm& dialog = *ExportAsWaveForm;
    dialog.show();
    dialog.TimedSegmentRadioButton->setChecked(true);
    dialog.PatternRadioButtonClick();
    dialog.PreRollNumberEdit->SetValue(0.0);
    dialog.RecordNumberEdit->SetValue(seconds);
    QApplication::processEvents();
    const auto exportStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuNow();
    dialog.ExportButtonClick();
    const double exported = Since(exportStart);
    const double exportedCpu = ProcessCpuNow() - cpuStart;
    QApplication::processEvents();

    FreeProgressForm();
    FreeExportAsWaveForm();
    std::printf("export_wall_seconds %.3f\n", exported);
    std::printf("export_cpu_seconds %.3f\n", exportedCpu);
    std::printf("process_wall_seconds %.3f\n", Since(start));
    return 0;
}
