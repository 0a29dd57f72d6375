// An X server of the test's own (Xvfb) for the Windows program's windows.
#pragma once

#include <sys/types.h>

#include <string>

class VirtualDisplay {
public:
    // screen as Xvfb takes it: width x height x depth. Throws std::runtime_error when Xvfb cannot start.
    // With authFile (an Xauthority file) the server lets in only clients that give one of its cookies.
    explicit VirtualDisplay(const std::string& screen = "1024x768x24", const std::string& authFile = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // for DISPLAY, e.g. ":3"

private:
    pid_t server_ = -1;
    std::string name_;
};
