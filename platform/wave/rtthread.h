// Time-critical priority for the threads that carry sound: the wave streams' threads and the device's
// hand-off of finished buffers.
#pragma once

// Asks for SCHED_FIFO for the calling thread and returns whether it was granted. Where the system
// refuses (no rights, a container, a sanitizer) the thread keeps its normal priority, nothing is
// reported, and its timer slack is set to the minimum instead: a normal thread's timed waits would
// otherwise end up to the kernel's default slack (50 us) late, every buffer.
bool SetCurrentThreadTimeCritical();
