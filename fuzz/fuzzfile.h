// The fuzz input as a file with a name, for readers that open files themselves: one in-memory file
// per process, rewritten for every input, so the fuzzer never touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

class FuzzFile
{
public:
    FuzzFile()
    {
        Fd = memfd_create("skellidorn-fuzz", 0);
        if (Fd < 0)
            std::abort();
        Name = "/proc/self/fd/" + std::to_string(Fd);
    }
    void Set(const uint8_t* data, size_t size)
    {
        if (ftruncate(Fd, 0) != 0)
            std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(Fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<size_t>(n);
        }
    }
    off_t Size() const { return lseek(Fd, 0, SEEK_END); }
    bool Holds(const uint8_t* data, size_t size) const
    {
        if (Size() != static_cast<off_t>(size))
            return false;
        std::string now(size, '\0');
        return pread(Fd, now.data(), size, 0) == static_cast<ssize_t>(size) &&
               (size == 0 || std::memcmp(now.data(), data, size) == 0);
    }
    const char* Path() const { return Name.c_str(); }

private:
    int Fd = -1;
    std::string Name;
};

// A failed property of the code under test: libFuzzer reports the crash with its input.
#define FUZZ_CHECK(cond)                                                                                    \
    do {                                                                                                    \
        if (!(cond))                                                                                        \
            __builtin_trap();                                                                               \
    } while (0)
