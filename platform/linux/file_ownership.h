// What makes a file someone's: the owner, group, permission bits, ACL and
// extended attributes (Wine keeps DOS attributes in user.DOSATTRIB).
#pragma once

// Gives the file open as `to` the owner, group, permission bits, ACL and
// extended attributes of the file open as `from`. Returns 0, or the errno of
// the first step that failed (EPERM when this account may not give the file
// that owner or group).
int CopyOwnership(int from, int to);
