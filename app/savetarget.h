// Where a file chosen to be written goes, and what is there now. A link is followed, through a chain
// of them, to the name it gives, also a name with no file yet. Only a regular file or a free name is
// ever replaced by a new file written beside it and renamed over it: a rename over a named pipe, a
// socket or a device node would put a file in its place (as the superuser, also in /dev). The export
// writes what is not replaceable in place; a document refuses it.
#pragma once

#include <string>

struct TSaveTarget
{
    enum class TKind
    {
        Free,    // nothing there, or nothing the program may look at
        File,    // a regular file
        Folder,
        Pipe,    // a named pipe (FIFO)
        Socket,
        Device,  // a character or block device node
        Link,    // a link that cannot be followed (a loop, or one that cannot be read)
        Other
    };
    std::string Path; // the name the writing goes to: the chosen one, or where its links lead
    TKind Kind = TKind::Free;

    // A regular file or a free name: a new file may take its place.
    bool Replaceable() const { return Kind == TKind::Free || Kind == TKind::File; }
};

TSaveTarget SaveTarget(const std::string& fileName);

// What the kind is, for a message ("a named pipe", "a device", ...); "" for the replaceable kinds.
const char* SaveTargetKindText(TSaveTarget::TKind kind);
