// A test's body run in a forked child, for what must not touch the test process: a process limit
// reached, a signal that ends it. The child leaves no core file.
#pragma once

#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The child's wait status: exited with body's result, or ended by the signal that stopped it; -1
// when there is no child.
inline int StatusOfChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        _exit(body());
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

} // namespace testsupport
