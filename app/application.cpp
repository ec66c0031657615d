#include "app/application.h"

#include "editor/editorhost.h"
#include "resources/pictures.h"

#include <clocale>
#include <csignal>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Skellidorn"));
    setOrganizationName(QStringLiteral("Fallowmere"));
    // The desktop entry the association writes: Wayland finds the program's icon through it.
    setDesktopFileName(QStringLiteral("skellidorn"));
    setWindowIcon(ProgramWindowIcon());
    // Qt set the whole locale from the environment; numbers go back to "." for strtod and printf.
    std::setlocale(LC_NUMERIC, "C");
    // Their default action ends the program at once: the write that went too far, or into a pipe
    // closed at its other end (the terminal's output gone), fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    ShowException = [](const QString& text) {
        ShowMessage(nullptr, text, QStringLiteral("Skellidorn"), QMessageBox::Critical);
    };
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // Caught before it unwinds through Qt's frames; the loop carries on with the next event.
        if (ShowException)
            ShowException(QString::fromUtf8(e.what()));
        return false;
    }
}

int TApplication::Guard(const std::function<int()>& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        if (ShowException)
            ShowException(QString::fromUtf8(e.what()));
        return 0;
    }
}
