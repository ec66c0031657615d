#include "app/savetarget.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

TSaveTarget::TKind KindOf(mode_t mode)
{
    using K = TSaveTarget::TKind;
    if (S_ISREG(mode))
        return K::File;
    if (S_ISDIR(mode))
        return K::Folder;
    if (S_ISFIFO(mode))
        return K::Pipe;
    if (S_ISSOCK(mode))
        return K::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return K::Device;
    return K::Other;
}

} // namespace

TSaveTarget SaveTarget(const std::string& fileName)
{
    namespace fs = std::filesystem;
    fs::path p(fileName);
    // A chain of links is followed as the system follows one, as far as it would (40 links).
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0)
            return {p.string(), TSaveTarget::TKind::Free}; // made there, if its folder lets us
        if (!S_ISLNK(st.st_mode))
            return {p.string(), KindOf(st.st_mode)};
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return {p.string(), TSaveTarget::TKind::Link};
        p = to.is_relative() ? p.parent_path() / to : to;
    }
    return {p.string(), TSaveTarget::TKind::Link}; // a loop: opening it fails as it would for any program
}

const char* SaveTargetKindText(TSaveTarget::TKind kind)
{
    using K = TSaveTarget::TKind;
    switch (kind) {
    case K::Free:
    case K::File: return "";
    case K::Folder: return "a folder";
    case K::Pipe: return "a named pipe";
    case K::Socket: return "a socket";
    case K::Device: return "a device";
    case K::Link: return "a link that leads to no file";
    case K::Other: break;
    }
    return "not a regular file";
}
