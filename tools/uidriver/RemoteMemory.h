// A buffer inside another process, for messages whose pointer the system
// passes on unchanged (the file dialog's CDM_ messages).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

class RemoteMemory {
public:
    RemoteMemory(HANDLE process, std::size_t bytes);
    ~RemoteMemory();
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    bool valid() const { return address_ != nullptr; }
    LPARAM address() const { return reinterpret_cast<LPARAM>(address_); }
    std::optional<std::string> Read() const;

private:
    HANDLE process_;
    void* address_;
    std::size_t bytes_;
};

// A NUL-terminated UTF-16 string at address in process (at most maxChars).
std::optional<std::wstring> ReadRemoteWideString(HANDLE process, const void* address, std::size_t maxChars);
