#include "platform/wave/rtthread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

bool SetCurrentThreadTimeCritical()
{
    sched_param param{};
    const int top = sched_get_priority_max(SCHED_FIFO);
    if (top >= 0) {
        // Below the top so that the sound server's own threads, where there is one, still come first.
        param.sched_priority = top > 10 ? top - 10 : top;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            return true;
    }
    // A real-time thread has no slack anyway; this one gets the least the kernel allows (1 ns).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return false;
}
