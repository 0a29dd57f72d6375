// A file's owner as Windows names one: the descriptor holds the owner's
// uid, and the account's name is the user name of that uid.
#include "errors.h"
#include "handles.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Descriptor {
    uid_t owner;
};

}  // namespace

DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, DWORD what, PSID* owner, PSID*, void**, void**,
                             PSECURITY_DESCRIPTOR* descriptor) {
    const BackendHandle* file = AsHandle(handle, BackendHandle::Kind::File);
    if (file == nullptr) return ERROR_INVALID_HANDLE;
    if (type != SE_FILE_OBJECT || what != OWNER_SECURITY_INFORMATION || owner == nullptr || descriptor == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) return TranslateErrno(errno);
    auto* held = new Descriptor{info.st_uid};
    *owner = held;
    *descriptor = held;
    return ERROR_SUCCESS;
}

BOOL WINAPI LookupAccountSidA(LPCSTR, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain, LPDWORD domainSize,
                              PSID_NAME_USE use) {
    if (sid == nullptr || nameSize == nullptr || domainSize == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    const uid_t uid = static_cast<const Descriptor*>(sid)->owner;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An account the system cannot name is still named by its number.
    const std::string text = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
                                 ? std::string(found->pw_name)
                                 : "uid " + std::to_string(uid);
    if (name == nullptr || *nameSize <= text.size() || domain == nullptr || *domainSize < 1) {
        *nameSize = static_cast<DWORD>(text.size() + 1);
        *domainSize = 1;
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    text.copy(name, text.size());
    name[text.size()] = '\0';
    *nameSize = static_cast<DWORD>(text.size());
    domain[0] = '\0';
    *domainSize = 0;
    if (use != nullptr) *use = SidTypeUser;
    return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    delete static_cast<Descriptor*>(memory);
    return nullptr;
}
