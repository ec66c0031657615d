// The application object. It names the program, gives it its icon and puts LC_NUMERIC back to "C"
// after Qt has taken the user's locale, so every number the program reads or writes uses "."; and it
// guards the message loop: an exception escaping an event handler is shown and the loop goes on.
// A write past the process's file-size limit, or into a pipe whose reader went away, fails like one on
// a full disk (SIGXFSZ and SIGPIPE are ignored), so the save and export report it and the patch stays.
//
// GUI thread only.
#pragma once

#include <QApplication>

#include <functional>

class TApplication : public QApplication
{
public:
    // argc and argv outlive the application; Qt takes its own options out of them.
    TApplication(int& argc, char** argv);

    // Delivers the event; an exception from std::exception's family that escapes the receiver is
    // shown through ShowException and counts as an event not handled. Others pass on.
    bool notify(QObject* receiver, QEvent* event) override;

    // The entry's guard around the whole run: an exception of std::exception's family that escapes
    // `run` is shown through ShowException and the program ends as after any other run, with 0;
    // otherwise run's result. Others pass on.
    int Guard(const std::function<int()>& run);

    // Shows the text of an escaped exception; by default a message box through the editor host.
    std::function<void(const QString& text)> ShowException;
};
