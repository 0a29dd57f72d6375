/*
 * Copies data out of another process. RemoteMemory owns a buffer there for its own lifetime, while
 * ReadRemoteWideString reads at an address it does not own.
 */
#include "RemoteMemory.h"

RemoteMemory::RemoteMemory(HANDLE process, std::size_t bytes)
    : process_(process),
      address_(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)),
      bytes_(bytes) {}

RemoteMemory::~RemoteMemory() {
    // MEM_RELEASE requires a size of 0. The process handle is borrowed, so it must still be open
    // here.
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

std::optional<std::string> RemoteMemory::Read() const {
    if (address_ == nullptr) return std::nullopt;
    std::string bytes(bytes_, '\0');
    SIZE_T read = 0;
    if (!ReadProcessMemory(process_, address_, bytes.data(), bytes.size(), &read)) return std::nullopt;
    bytes.resize(read);
    return bytes;
}

std::optional<std::wstring> ReadRemoteWideString(HANDLE process, const void* address, std::size_t maxChars) {
    if (address == nullptr) return std::nullopt;
    std::wstring text;
    const auto* cursor = static_cast<const wchar_t*>(address);
    for (std::size_t i = 0; i < maxChars; ++i) {
        wchar_t c = 0;
        SIZE_T read = 0;
        // Reading one character at a time touches nothing past the terminator, where memory may be
        // unreadable.
        if (!ReadProcessMemory(process, cursor + i, &c, sizeof c, &read) || read != sizeof c)
            return std::nullopt;
        if (c == L'\0') return text;
        text.push_back(c);
    }
    // No terminator within maxChars: "abc" needs at least 4.
    return std::nullopt;
}
