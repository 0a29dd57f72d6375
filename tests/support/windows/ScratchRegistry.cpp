// Scratch keys in the real registry of the prefix the tests run in, in the
// 32-bit view the program reads. Keys this object creates are volatile, so
// a run that dies before its clean-up leaves nothing past the wineserver.
#include "ScratchRegistry.h"

#include <sddl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Added to the access mask at each open and create, so that checks, writes and deletions meet the
// same keys.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// The registry functions return their error code instead of setting the last error, so callers
// hand it over.
[[noreturn]] void Fail(const std::string& what, const std::string& key, LSTATUS code) {
    throw std::runtime_error("ScratchRegistry: " + what + " HKLM\\" + key + " failed with code " +
                             std::to_string(code));
}

// Splits at backslashes and drops empty parts. For "Software\Wine" the ends are 8 and 13; start
// then becomes 14, past the size, and the loop stops.
std::vector<std::string> Components(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        const std::size_t end = std::min(key.find('\\', start), key.size());
        if (end > start) parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Any failure to open counts as absence, a refused access included.
bool KeyExists(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kView, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// Owns one open key. A failed open throws from the constructor, so the destructor runs only for a
// key that was opened.
class OpenKey {
public:
    OpenKey(const std::string& key, REGSAM access) {
        const LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, access | kView, &key_);
        if (code != ERROR_SUCCESS) Fail("opening", key, code);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() { RegCloseKey(key_); }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Read access only, for everyone: what a standard user has on HKLM keys.
void SetReadOnlyAcl(const std::string& key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The P keeps inherited entries out of the list; without it a parent key could grant the write
    // access back.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        Fail("building a read-only ACL for", key, static_cast<LSTATUS>(GetLastError()));
    }
    OpenKey opened(key, WRITE_DAC);
    const LSTATUS code = RegSetKeySecurity(opened.get(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    // Checked only after the descriptor is freed, because Fail throws.
    if (code != ERROR_SUCCESS) Fail("restricting", key, code);
}

// The owner may always change the ACL back, which the clean-up needs.
void SetFullAcl(const std::string& key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        // Failures stay silent here: the destructor calls this, and an exception leaving it would
        // end the process. It also lets a key that is already gone pass.
        return;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, WRITE_DAC | kView, &opened) == ERROR_SUCCESS) {
        RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(opened);
    }
    LocalFree(descriptor);
}

void CreateVolatileKey(const std::string& key) {
    HKEY made = nullptr;
    const LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                         KEY_ALL_ACCESS | kView, nullptr, &made, nullptr);
    if (code != ERROR_SUCCESS) Fail("creating", key, code);
    RegCloseKey(made);
}

// Deletes the key with all below it, through its parent: "Software\A\B" opens "Software\A" and
// removes "B". A key without a backslash has an empty parent, which opens HKLM itself. A missing
// parent or key is no error.
void DeleteTree(const std::string& key) {
    const auto slash = key.rfind('\\');
    const std::string parent = slash == std::string::npos ? std::string() : key.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? key : key.substr(slash + 1);
    HKEY parentKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | kView, &parentKey) !=
        ERROR_SUCCESS) {
        return;
    }
    RegDeleteTreeA(parentKey, leaf.c_str());
    RegCloseKey(parentKey);
}

}  // namespace

struct ScratchRegistry::State {
    std::vector<std::string> created;  // the topmost key of each branch this object made
    std::vector<std::string> touched;  // every key it stored into, for DenyWriteAccess
    bool denied = false;

    // Makes what is missing of the path and notes the topmost new key, which is enough to delete
    // the branch later. With only "Software" present, "Software\A\B" creates and records
    // "Software\A"; the loop then skips "B", and the call after it creates the full path.
    void Create(const std::string& key) {
        std::string path;
        bool madeHere = false;
        for (const std::string& part : Components(key)) {
            path += (path.empty() ? "" : "\\") + part;
            if (madeHere || KeyExists(path)) continue;
            CreateVolatileKey(path);
            created.push_back(path);
            madeHere = true;
        }
        if (madeHere) {
            // A volatile key cannot have lasting children: make the rest volatile too.
            CreateVolatileKey(key);
        }
        // A key that existed before is listed here as well, but not in created, so the clean-up
        // does not delete it.
        if (std::find(touched.begin(), touched.end(), key) == touched.end()) touched.push_back(key);
        // After DenyWriteAccess, a key made later gets the same restriction at once.
        if (denied) SetReadOnlyAcl(key);
    }
};

ScratchRegistry::ScratchRegistry() : state_(std::make_unique<State>()) {}

ScratchRegistry::~ScratchRegistry() {
    // Access comes back first, since a read-only key would refuse the deletion. Branches then go
    // newest first, so one recorded inside an older one is removed before it.
    for (const std::string& key : state_->touched) SetFullAcl(key);
    for (auto key = state_->created.rbegin(); key != state_->created.rend(); ++key) DeleteTree(*key);
}

void ScratchRegistry::CreateKey(const std::string& key) { state_->Create(key); }

void ScratchRegistry::Put(const std::string& key, const std::string& name, DWORD type,
                          const std::vector<BYTE>& data) {
    state_->Create(key);
    // Rights are checked when a key is opened, so the restriction has to be lifted before OpenKey
    // asks for write access, and is restored after the value is stored.
    if (state_->denied) SetFullAcl(key);
    {
        OpenKey opened(key, KEY_SET_VALUE);
        // A null name addresses the key's default value.
        const LSTATUS code = RegSetValueExA(opened.get(), name.empty() ? nullptr : name.c_str(), 0, type,
                                            data.data(), static_cast<DWORD>(data.size()));
        if (code != ERROR_SUCCESS) Fail("storing \"" + name + "\" under", key, code);
    }
    if (state_->denied) SetReadOnlyAcl(key);
}

void ScratchRegistry::PutText(const std::string& key, const std::string& name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    // The size stored for REG_SZ text includes its terminating zero.
    data.push_back(0);
    Put(key, name, REG_SZ, data);
}

void ScratchRegistry::RemoveKey(const std::string& key) {
    // A key under DenyWriteAccess could not be deleted without this.
    SetFullAcl(key);
    DeleteTree(key);
}

void ScratchRegistry::DenyWriteAccess() {
    // Set before the loop and kept, so that Create and Put honour it for later keys too.
    state_->denied = true;
    for (const std::string& key : state_->touched) SetReadOnlyAcl(key);
}
