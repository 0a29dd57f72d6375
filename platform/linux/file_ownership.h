// Who owns a file and who may use it, carried from one file to its replacement.
#pragma once

// Gives the file open as `to` the owner, group, permission bits, ACL and extended attributes of the file
// open as `from`. Returns 0, or the errno of the first step that failed (EPERM when this account may not
// give the file that owner or group).
//
// Every extended attribute this account can read is copied, the POSIX ACLs (system.posix_acl_*) among
// them; one it may not set (a security.* label, say) fails the copy rather than leave the replacement
// less guarded than the original. A file system without extended attributes has none to copy.
int CopyOwnership(int from, int to);
