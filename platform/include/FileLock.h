// One run at a time per file, whatever path, mount, drive letter or prefix
// reaches it: the lock belongs to the file itself, not to a name. Each
// platform keeps it in its own way, so that the game is never kept from
// opening or saving the file while a run holds it.
#pragma once

#include "Win32Handles.h"

#include <memory>
#include <string>

class FileLock {
public:
    // HeldOutOfSight: refused, by a holder this process cannot see (one in
    // another PID namespace), so it cannot be told whether that is a run.
    enum class Outcome { Owned, Busy, HeldOutOfSight, Failed };

    FileLock();
    FileLock(FileLock&&) noexcept;
    FileLock& operator=(FileLock&&) noexcept;
    ~FileLock();

    // Locks the file that `found` (opened with no access, every sharing) is
    // open on, waiting up to waitMilliseconds while something else holds it.
    // On Busy, holder says who holds it when that is not another run of this
    // program by this account (empty when it is). On Failed, the last error
    // says why.
    static Outcome Take(FileHandle found, DWORD waitMilliseconds, FileLock& lock, std::string& holder);

    bool owned() const { return state_ != nullptr; }
    // The locked file, open for reading from its first byte.
    FileHandle OpenForReading(const std::string& path) const;
    // False once another program opened the file after it was locked, where
    // the platform can tell; the lock then stands aside at once, so the game
    // does not wait on this run.
    bool Undisturbed(const std::string& path) const;
    // Locks another file too, one this run has just made and still holds
    // open, so that once it takes the locked file's name no other run starts
    // on it before this one ends. False when it cannot be locked.
    bool Cover(const FileHandle& made);
    // Lets go of the file first locked, keeping what Cover took; or the other way.
    void ReleaseFirst();
    void ReleaseCovers();
    void Release();

    struct State;

private:
    std::unique_ptr<State> state_;
};
