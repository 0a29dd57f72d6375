#include "FileCalls.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

struct Armed {
    DWORD thread = 0;
    bool acting = false;
    FileCalls::Action action;
};

Armed& State() {
    static Armed armed;
    return armed;
}

void Before(const char* name) {
    Armed& armed = State();
    if (!armed.action || armed.acting || armed.thread != GetCurrentThreadId()) return;
    // The held call reads the error state its caller left.
    const DWORD error = GetLastError();
    armed.acting = true;
    try {
        armed.action(name);
    } catch (...) {
        armed.acting = false;
        throw;
    }
    armed.acting = false;
    SetLastError(error);
}

template <typename Fn, int Line>
struct Hook;

template <typename R, typename... A, int Line>
struct Hook<R(WINAPI*)(A...), Line> {
    static inline R(WINAPI* original)(A...) = nullptr;
    static inline const char* name = nullptr;
    static R WINAPI Call(A... args) {
        Before(name);
        return original(args...);
    }
};

// This program's import slot for a service, or none if it does not use it.
void** ImportSlot(const char* wanted) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), wanted) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

template <typename Fn, int Line>
void Install(const char* name) {
    using Hooked = Hook<Fn, Line>;
    void** slot = ImportSlot(name);
    if (slot == nullptr) return;
    Hooked::name = name;
    Hooked::original = reinterpret_cast<Fn>(*slot);
    DWORD was = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was))
        throw std::runtime_error("cannot patch the import of " + std::string(name));
    *slot = reinterpret_cast<void*>(&Hooked::Call);
    VirtualProtect(slot, sizeof *slot, was, &was);
}

#define KOLVETX_HOOK(service) Install<decltype(&service), __LINE__>(#service)

void InstallOnce() {
    static const bool installed = [] {
        KOLVETX_HOOK(CreateFileA);
        KOLVETX_HOOK(CreateFileW);
        KOLVETX_HOOK(ReadFile);
        KOLVETX_HOOK(WriteFile);
        KOLVETX_HOOK(FlushFileBuffers);
        KOLVETX_HOOK(CloseHandle);
        KOLVETX_HOOK(SetFilePointerEx);
        KOLVETX_HOOK(GetFileInformationByHandle);
        KOLVETX_HOOK(GetFileInformationByHandleEx);
        KOLVETX_HOOK(SetFileInformationByHandle);
        KOLVETX_HOOK(GetFinalPathNameByHandleA);
        KOLVETX_HOOK(GetFileTime);
        KOLVETX_HOOK(SetFileTime);
        KOLVETX_HOOK(GetFileAttributesA);
        KOLVETX_HOOK(SetFileAttributesA);
        KOLVETX_HOOK(FindFirstFileA);
        KOLVETX_HOOK(FindNextFileA);
        KOLVETX_HOOK(FindClose);
        KOLVETX_HOOK(CreateHardLinkA);
        KOLVETX_HOOK(MoveFileExA);
        KOLVETX_HOOK(DeleteFileA);
        KOLVETX_HOOK(CreateMutexA);
        KOLVETX_HOOK(WaitForSingleObject);
        KOLVETX_HOOK(ReleaseMutex);
        return true;
    }();
    (void)installed;
}

#undef KOLVETX_HOOK

}  // namespace

FileCalls::FileCalls(Action before) {
    InstallOnce();
    Armed& armed = State();
    armed.action = std::move(before);
    armed.thread = GetCurrentThreadId();
}

FileCalls::~FileCalls() {
    Armed& armed = State();
    armed.action = nullptr;
    armed.thread = 0;
}
