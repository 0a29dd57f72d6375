#include "frmComm.h"

#include "ProgramEnd.h"
#include "SystemErrorText.h"

#include <utility>

frmComm::frmComm() {
    // A predefined class keeps the form free of a window procedure of its own.
    window_ =
        CreateWindowExA(0, "STATIC", "Dummy", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) {
        throw UnplannedFailure(MessageId::OwnerWindowFailed, {DescribeSystemError(GetLastError())});
    }
}

frmComm::~frmComm() { Unload(); }

void frmComm::Unload() {
    if (window_ != nullptr) DestroyWindow(std::exchange(window_, nullptr));
}
