// What a file name is on disk, for tests of what a save or an export leaves there: a regular file, a
// link, a FIFO, a device, a socket or nothing; a socket's node made; the names in a folder.
#pragma once

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// A file name's node, with a device's numbers.
struct Node
{
    char Kind = '-'; // 'f' file, 'l' link, 'p' FIFO, 'c' character device, 's' socket, '-' nothing
    dev_t Device = 0;
    bool operator==(const Node&) const = default;
};

inline Node NodeAt(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    const char kind = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p'
                      : S_ISCHR(st.st_mode) ? 'c' : S_ISSOCK(st.st_mode) ? 's' : '?';
    return {kind, kind == 'c' ? st.st_rdev : 0};
}

inline std::ostream& operator<<(std::ostream& os, const Node& n) { return os << n.Kind; }

// A socket bound at `path`, left behind as its node when the socket is closed.
inline bool MakeSocketNode(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0)
        close(s);
    return bound;
}

// The names in a folder, sorted: what a save or an export leaves beside its file.
inline std::vector<std::string> FolderNames(const QTemporaryDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
