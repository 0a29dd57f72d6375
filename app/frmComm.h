// The invisible owner window: it exists to give the file dialog an owner.
#pragma once

#include "win32api.h"

class frmComm {
public:
    // Loads the form: the window is created, never shown.
    frmComm();
    frmComm(const frmComm&) = delete;
    frmComm& operator=(const frmComm&) = delete;
    ~frmComm();

    HWND hWnd() const { return window_; }
    void Unload();

private:
    HWND window_ = nullptr;
};
