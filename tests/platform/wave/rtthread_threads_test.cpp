#include "platform/wave/rtthread.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

long TimerSlackNs() { return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); }

// Takes the right to raise the scheduling priority from the calling thread alone (capabilities belong
// to a thread on Linux), so that a test run as root is refused real-time priority as a user is.
bool DropNiceCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

struct Outcome
{
    bool Granted = false;
    int Policy = -1;
    long Slack = -1;
    long SlackBefore = -1;
};

Outcome RunOnAThread(bool refuse)
{
    Outcome o;
    std::thread([&] {
        if (refuse && !DropNiceCapability())
            return;
        o.SlackBefore = TimerSlackNs();
        o.Granted = SetCurrentThreadTimeCritical();
        o.Policy = sched_getscheduler(0);
        o.Slack = TimerSlackNs();
    }).join();
    return o;
}

} // namespace

TEST(TimeCriticalThread, RefusedRealTimeGetsTheLeastTimerSlackGrantedIsFifo)
{
    // No real-time budget for the process, as for a user without rights; put back afterwards.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
    const Outcome refused = RunOnAThread(true);
    ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &saved), 0);
    ASSERT_NE(refused.Policy, -1) << "could not drop the capability";
    EXPECT_FALSE(refused.Granted);
    EXPECT_EQ(refused.Policy, SCHED_OTHER);
    EXPECT_GT(refused.SlackBefore, 1); // the kernel's default, so that the change shows
    EXPECT_EQ(refused.Slack, 1);

    // Where this process may run real-time threads, a granted one says so.
    const Outcome granted = RunOnAThread(false);
    if (!granted.Granted) {
        EXPECT_EQ(granted.Slack, 1);
        GTEST_SKIP() << "real-time priority is refused here; only the refused case was checked";
    }
    EXPECT_EQ(granted.Policy, SCHED_FIFO);
}
