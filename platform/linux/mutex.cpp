// Named mutexes as abstract Unix sockets: one name can be bound by one
// process at a time, every account sees the same names, no file is left
// anywhere, and the kernel lets go of the name when its owner dies.
#include "errors.h"
#include "handles.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(20);

// 0 when owned now, otherwise the errno (EADDRINUSE while another holds it).
int TryToOwn(BackendHandle& mutex) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace, not the filesystem.
    std::memcpy(address.sun_path + 1, mutex.name.data(), mutex.name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + mutex.name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    mutex.fd = fd;
    return 0;
}

}  // namespace

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    const std::string text = name != nullptr ? name : "";
    if (text.empty() || text.size() > sizeof(sockaddr_un::sun_path) - 1 || initialOwner) {
        FailWith(ERROR_INVALID_PARAMETER);  // only named mutexes, owned by waiting, are needed here
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return new BackendHandle{BackendHandle::Kind::Mutex, -1, text};
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    BackendHandle* mutex = AsHandle(object, BackendHandle::Kind::Mutex);
    if (mutex == nullptr) {
        FailWith(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (mutex->fd >= 0) return WAIT_OBJECT_0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const int error = TryToOwn(*mutex);
        if (error == 0) return WAIT_OBJECT_0;
        if (error != EADDRINUSE) {
            FailWithErrno(error);
            return WAIT_FAILED;
        }
        if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(kRetryEvery);
    }
}

BOOL WINAPI ReleaseMutex(HANDLE object) {
    BackendHandle* mutex = AsHandle(object, BackendHandle::Kind::Mutex);
    if (mutex == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    if (mutex->fd < 0) return FailWith(ERROR_NOT_OWNER);
    close(mutex->fd);
    mutex->fd = -1;
    return TRUE;
}
