// Time-critical priority for the wave streams' threads.
#pragma once

#include <thread>

// Asks for SCHED_FIFO for the calling thread; where the system refuses (no rights, a container, a
// sanitizer), the thread keeps its normal priority and nothing is reported.
void SetCurrentThreadTimeCritical();
