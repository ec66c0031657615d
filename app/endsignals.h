// SIGTERM, SIGHUP and SIGINT, which a desktop's log-out, a service manager, a closed terminal or
// Ctrl+C in the terminal that started the studio send, end the studio in order instead of killing it:
// the handler only writes a byte to a pipe, and the user-interface thread, woken by it, runs the given
// ending (TMainForm::CloseWithoutSaving).
//
// SIGHUP or SIGINT that the parent left ignored stays ignored: a shell starts a background job of a
// script with SIGINT ignored, so that Ctrl+C meant for the script leaves it alone, and nohup ignores
// SIGHUP so that closing the terminal does. SIGTERM is always taken.
//
// GUI thread only; one at a time. Destroying it gives the signals their earlier handling back.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TEndSignals : public QObject
{
public:
    explicit TEndSignals(std::function<void()> end, QObject* parent = nullptr);
    ~TEndSignals() override;
    // Whether the signals are ours; false when the pipe or the handlers could not be set up (the
    // signals then keep their earlier handling).
    bool Active() const { return Notifier != nullptr; }

private:
    void Arrived();
    std::function<void()> End;
    QSocketNotifier* Notifier = nullptr;
};
