// The program under test, started by the driver so its id and exit code are known.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class TargetProcess {
public:
    // Starts the command line made of arguments; throws std::runtime_error
    // naming the program when it cannot start.
    explicit TargetProcess(const std::vector<std::wstring>& arguments);
    ~TargetProcess();
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    DWORD id() const { return id_; }
    HANDLE handle() const { return process_; }
    bool WaitForExit(DWORD milliseconds) const;
    DWORD ExitCode() const;
    void Kill() const;

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};
