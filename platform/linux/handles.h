// What a HANDLE of this backend stands for: an open file, or a named mutex
// (owned while its socket is bound).
#pragma once

#include "win32api.h"

#include <string>

struct BackendHandle {
    enum class Kind { File, Mutex };
    Kind kind;
    int fd = -1;       // the open file, or the bound socket of an owned mutex
    std::string name;  // a mutex's
};

// The handle's object when it is of that kind, otherwise null.
inline BackendHandle* AsHandle(HANDLE handle, BackendHandle::Kind kind) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* object = static_cast<BackendHandle*>(handle);
    return object->kind == kind ? object : nullptr;
}
