// sk_studio_open DOC.skh [--times N]
//
// Opens the document N times (3 by default) in one process through the studio's main window, shown
// (offscreen unless QT_QPA_PLATFORM names another), as File > Open does, with the window drawn
// between the opens; prints each open's wall seconds, one "open_<n>_seconds value" pair a line. A
// later open should take what the first takes: the drawing between them must leave nothing behind
// that slows the next document's modules down (the vector state that Qt's fills leave, say).
#include "studiorig.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: sk_studio_open DOC.skh [--times N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string document;
    long times = 3;
    const auto readTimes = [&times](const char* v) {
        char* end = nullptr;
        times = std::strtol(v, &end, 10);
        return end != v && *end == '\0' && times >= 1 && times <= 1000;
    };
    if (!benchrig::ReadCommandLine(argc, argv, document, {{"--times", readTimes}}))
        return Usage();

    benchrig::UseOffscreenPlatform();
    QApplication app(argc, argv);
    benchrig::TStudioRig rig;
    rig.Form->resize(1000, 700);
    rig.Form->show();
    QApplication::processEvents();
    for (long n = 1; n <= times; ++n) {
        const auto start = std::chrono::steady_clock::now();
        if (!rig.Form->DocumentController->OpenFile(document)) {
            std::fprintf(stderr, "sk_studio_open: could not open %s\n", document.c_str());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("open_%ld_seconds %.3f\n", n, seconds);
        // The patcher and the editors drawn, as the user sees the document before opening the next.
        rig.Form->repaint();
        QApplication::processEvents();
    }
    return 0;
}
