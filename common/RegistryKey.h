// An open registry key, closed when it goes out of scope.
#pragma once

#include "win32api.h"

#include <utility>

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }

    HKEY get() const { return key_; }
    PHKEY receive() { return &key_; }
    // Closes now, giving the platform's result code.
    LSTATUS close() { return RegCloseKey(std::exchange(key_, nullptr)); }

private:
    HKEY key_ = nullptr;
};

// Both builds see the registry as the 32-bit game does.
inline constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS | kThirtyTwoBitRegistryView;
// The shipped 32-bit program asks for full access alone: it has the game's
// view already.
static_assert(sizeof(void*) != 4 || kKeyAccess == 0xF003F);
