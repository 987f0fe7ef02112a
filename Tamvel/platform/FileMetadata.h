#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

#include <sys/types.h>

// What a file written anew in place of another keeps of it: owner and
// group, every permission bit (setuid, setgid and sticky included), the
// access ACL and the extended attributes. Qt knows none of these fully: its
// permissions add what the current user may do and drop setuid and setgid.
namespace FileMetadata {

struct Kept
{
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;     // st_mode & 07777
    QByteArray acl;      // the access ACL in the system's external form; empty when the mode says it all
    QList<std::pair<QByteArray, QByteArray>> attributes; // name and value; the ACL's own attribute is the acl above
};

// What the regular file at the path holds (a link is not followed); none
// when nothing or something else is there.
std::optional<Kept> of(const QByteArray &nativePath);

// Gives the open file what was kept, as far as this process may: the owner
// and group first (changing them clears setuid and setgid), then the mode,
// the ACL and the attributes. What the system refuses (another owner for a
// user who isn't root, an attribute of a namespace only root may set) is
// left as the new file has it.
void applyTo(int fd, const Kept &kept);

// What the person set up that a replacement of the file would go against:
// it was made read-only (nobody may write it, or this user may not), or it
// has a second name (a hard link), which would go on showing the old text.
enum class Protection { none, readOnly, hardLinked };
Protection protectionOf(const QByteArray &nativePath);

} // namespace FileMetadata
