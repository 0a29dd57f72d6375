// What a HANDLE, a search handle or a PSID of this backend points to. Each
// object carries its kind, so one of another kind, passed where this one is
// expected, is refused rather than misread.
#pragma once

#include "win32api.h"

struct BackendObject {
    enum class Kind { File, Search, Account };
    explicit BackendObject(Kind of) : kind(of) {}
    BackendObject(const BackendObject&) = delete;
    BackendObject& operator=(const BackendObject&) = delete;
    virtual ~BackendObject() = default;
    const Kind kind;
};

// The one way an object leaves as a HANDLE, so that As sees the very
// pointer it was given.
inline HANDLE ToHandle(BackendObject* object) { return object; }

// The object handle points to when it is a T, otherwise null.
template <typename T>
T* As(const void* handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* object = static_cast<BackendObject*>(const_cast<void*>(handle));
    return object->kind == T::kKind ? static_cast<T*>(object) : nullptr;
}
