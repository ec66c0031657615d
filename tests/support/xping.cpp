// sk_xping WINDOW: how long a window's program leaves its event loop blocked, measured from outside.
// It sends the window the window manager's ping (_NET_WM_PING) and times the answer, which the
// program's toolkit gives from its event loop; the next ping goes out GAP milliseconds after an
// answer. It runs until the window is gone or it is sent SIGTERM or SIGINT, then prints
//   pings N answered M worst W ms
// (W: the longest wait for an answer, a ping still unanswered at the end counted until then) and a line
// "slow T ms at S s" for every answer that took longer than 100 ms, S counted from the start.
//   sk_xping WINDOW [GAP-MS]        (WINDOW as xdotool prints it; GAP 20 by default)
// Exit status 2 when the display or the window cannot be reached at the start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t Ending = 0;
bool WindowGone = false;

void OnSignal(int) { Ending = 1; }

int OnXError(Display*, XErrorEvent* e)
{
    if (e->error_code == BadWindow)
        WindowGone = true;
    return 0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sk_xping WINDOW [GAP-MS]\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto gap = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 20);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "sk_xping: no display\n");
        return 2;
    }
    XSetErrorHandler(&OnXError);
    std::signal(SIGTERM, &OnSignal);
    std::signal(SIGINT, &OnSignal);
    const Window root = DefaultRootWindow(display);
    // The toolkit sends its answer to the root window for its structure's listeners; the window's end
    // shows to those of the root's substructure.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || WindowGone) {
        std::fprintf(stderr, "sk_xping: no window %s\n", argv[1]);
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    const auto start = Clock::now();
    long sent = 0, answered = 0;
    bool waiting = false;
    Clock::time_point sentAt, nextAt = start;
    double worst = 0.0;
    std::vector<std::pair<double, double>> slow; // (ms, at s)
    while (!Ending && !WindowGone) {
        const auto now = Clock::now();
        if (!waiting && now >= nextAt) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(ping);
            e.xclient.data.l[1] = ++sent;
            e.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &e);
            XFlush(display);
            sentAt = Clock::now();
            waiting = true;
        }
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == window) {
                WindowGone = true;
            } else if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                       static_cast<Atom>(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == sent && waiting) {
                const auto back = Clock::now();
                const double ms = Ms(back - sentAt);
                worst = std::max(worst, ms);
                if (ms > 100.0)
                    slow.emplace_back(ms, Ms(sentAt - start) / 1000.0);
                ++answered;
                waiting = false;
                nextAt = back + gap;
            }
        }
        if (WindowGone)
            break;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, waiting ? 5 : static_cast<int>(std::max<double>(1.0, Ms(nextAt - Clock::now()))));
    }
    const double pending = waiting ? Ms(Clock::now() - sentAt) : 0.0;
    std::printf("pings %ld answered %ld worst %.0f ms pending %.0f ms\n", sent, answered, worst, pending);
    for (const auto& [ms, at] : slow)
        std::printf("slow %.0f ms at %.2f s\n", ms, at);
    XCloseDisplay(display);
    return 0;
}
