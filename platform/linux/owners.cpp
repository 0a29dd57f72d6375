// A file's owner or group as Windows names one: the account object holds
// the uid or gid, and the account's name is the user or group name of it.
#include "backend_object.h"
#include "errors.h"
#include "open_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// One Account is handed out twice by GetSecurityInfo, as the SID and as the security descriptor.
// Both pointers are the same object, so the SID is good until LocalFree is given the descriptor,
// and freeing both would delete it twice.
struct Account final : BackendObject {
    static constexpr Kind kKind = Kind::Account;
    Account(bool isGroup, unsigned number) : BackendObject(kKind), group(isGroup), id(number) {}
    bool group;
    unsigned id;
};

}  // namespace

DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, DWORD what, PSID* owner, PSID* group, void**,
                             void**, PSECURITY_DESCRIPTOR* descriptor) {
    const OpenFile* file = As<OpenFile>(handle);
    if (file == nullptr) return ERROR_INVALID_HANDLE;
    // Compared whole, not as a bit mask: a request for owner and group together matches neither
    // value and ends in ERROR_INVALID_PARAMETER.
    const bool wantsGroup = what == GROUP_SECURITY_INFORMATION;
    PSID* answer = wantsGroup ? group : owner;
    if (type != SE_FILE_OBJECT || (what != OWNER_SECURITY_INFORMATION && !wantsGroup) || answer == nullptr ||
        descriptor == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) return TranslateErrno(errno);
    HANDLE held = ToHandle(new Account(wantsGroup, wantsGroup ? info.st_gid : info.st_uid));
    *answer = held;
    *descriptor = held;
    return ERROR_SUCCESS;
}

BOOL WINAPI LookupAccountSidA(LPCSTR, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain,
                              LPDWORD domainSize, PSID_NAME_USE use) {
    const Account* held = As<Account>(sid);
    if (held == nullptr || nameSize == nullptr || domainSize == nullptr)
        return FailWith(ERROR_INVALID_PARAMETER);
    std::vector<char> buffer(16384);
    std::string text;
    // An account the system cannot name is still named by its number.
    if (held->group) {
        group entry{};
        group* found = nullptr;
        // Zero with found still null means that no such group exists, so both are tested. gr_name
        // points into buffer, hence the copy into text. A failed lookup, even for a too small
        // buffer, gives "gid 1000" for id 1000.
        text = getgrgid_r(held->id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
                   ? std::string(found->gr_name)
                   : "gid " + std::to_string(held->id);
    } else {
        passwd entry{};
        passwd* found = nullptr;
        text = getpwuid_r(held->id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
                   ? std::string(found->pw_name)
                   : "uid " + std::to_string(held->id);
    }
    // The size passed in counts the terminator, the size given back on success does not. For
    // "root", a nameSize of 4 fails and becomes 5; with 5 the call succeeds and leaves 4. The
    // domain is an empty string, so it needs one character.
    if (name == nullptr || *nameSize <= text.size() || domain == nullptr || *domainSize < 1) {
        *nameSize = static_cast<DWORD>(text.size() + 1);
        *domainSize = 1;
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    // std::string::copy writes no terminator, so it is set by hand; the size check above left room
    // for it.
    text.copy(name, text.size());
    name[text.size()] = '\0';
    *nameSize = static_cast<DWORD>(text.size());
    domain[0] = '\0';
    *domainSize = 0;
    if (use != nullptr) *use = SidTypeUser;
    return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    // Windows gives back the memory it could not free.
    Account* held = As<Account>(memory);
    if (held == nullptr) return memory;
    delete held;
    return nullptr;
}
