// What makes a file someone's: the owner, group, permission bits, ACL and
// extended attributes (Wine keeps DOS attributes in user.DOSATTRIB).
#pragma once

#include "descriptor.h"
#include "win32api.h"

// Gives the file open as `to` the owner, group, permission bits, ACL and
// extended attributes of the file open as `from`. Returns 0, or the errno of
// the first step that failed (EPERM when this account may not give the file
// that owner or group), and names that step in *failed.
enum class OwnershipStep { Owner, Mode, Attributes };
int CopyOwnership(int from, int to, OwnershipStep* failed = nullptr);
// The code for a failed step of CopyOwnership: the errno's own for the owner,
// one whose description names the step for the others.
DWORD OwnershipCopyError(OwnershipStep step, int error);

// The file just created as `name` in `folder`, open as `created`, made
// someone's as the file open as `model` is, before a byte is written. When
// that cannot be done the new file goes again, and the Windows code says why.
DWORD MakeLike(int model, Descriptor& created, int folder, const char* name);
