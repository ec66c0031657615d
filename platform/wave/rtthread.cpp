#include "platform/wave/rtthread.h"

#include <pthread.h>
#include <sched.h>

void SetCurrentThreadTimeCritical()
{
    sched_param param{};
    const int top = sched_get_priority_max(SCHED_FIFO);
    if (top < 0)
        return;
    // Below the top so that the sound server's own threads, where there is one, still come first.
    param.sched_priority = top > 10 ? top - 10 : top;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
