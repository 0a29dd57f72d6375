// Registry keys of the test's own under HKEY_LOCAL_MACHINE, as the 32-bit
// program sees them, removed when the test ends.
// Linux: a fresh temporary Wine prefix (WINEPREFIX points at it meanwhile)
// whose system.reg is written in the exact form Wine writes.
// Windows: the real registry of the Wine prefix the tests run in.
#pragma once

#include "win32api.h"

#include <memory>
#include <string>
#include <vector>

class ScratchRegistry {
public:
    ScratchRegistry();
    ~ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // Creates key (below HKEY_LOCAL_MACHINE, "\"-separated) if needed and stores
    // one value with its raw registry type and bytes. name "" is the default value.
    void Put(const std::string& key, const std::string& name, DWORD type, const std::vector<BYTE>& data);
    void PutText(const std::string& key, const std::string& name,
                 const std::string& text);  // REG_SZ with its NUL
    void CreateKey(const std::string& key);
    void RemoveKey(const std::string& key);

    // Makes opening keys for full access fail as a user without write rights would (code 5).
    void DenyWriteAccess();

private:
    struct State;
    std::unique_ptr<State> state_;
};
