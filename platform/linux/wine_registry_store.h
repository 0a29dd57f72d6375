// The Wine prefix's system.reg (HKEY_LOCAL_MACHINE) as one loaded copy:
// looking keys and values up as Wine would, changing them, and saving the
// file back whole and atomically.
#pragma once

#include "wine_registry_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Place;

// Tells one version of system.reg from another: writers (ours and Wine's)
// replace the file by renaming a new one over it.
struct RegistryFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const RegistryFileStamp&) const = default;
};

class WineRegistryStore {
public:
    // Reads WINEPREFIX/system.reg: ERROR_FILE_NOT_FOUND without one,
    // ERROR_BADDB at once when it is not a regular file (a FIFO would block)
    // or not a registry Wine wrote.
    static LSTATUS Load(std::optional<WineRegistryStore>& store);
    // Loads the file while holding the writers' lock on it and runs change,
    // which may Save. Writers that change it at the same time take turns, so
    // none loses another's change.
    static LSTATUS Change(const std::function<LSTATUS(WineRegistryStore&)>& change);

    bool Win64() const { return file_.win64; }
    const RegistryFileStamp& Stamp() const { return stamp_; }
    // The stamp of the file as it is now, or nothing when it cannot be read.
    static std::optional<RegistryFileStamp> CurrentStamp();

    // The key path as stored, through "#link" keys; nothing when a link leads
    // outside the machine's registry or round in circles. Keys not there yet
    // keep the names given.
    std::optional<RegistryName> Resolve(const RegistryName& path) const;
    // A key exists with a section of its own or one below it. Volatile keys
    // from an earlier boot, and everything below them, do not.
    bool KeyExists(const RegistryName& path) const;
    // The key ends with the boot: it was created volatile, or it exists only
    // through keys below it that all do (a volatile create makes the keys on
    // its way volatile too).
    bool IsVolatile(const RegistryName& path) const;
    // The nearest key above path that exists is volatile, so a key created
    // at path must be volatile too, as Wine requires.
    bool BelowVolatileKey(const RegistryName& path) const;
    // As Wine loads the file: of a value written twice, in one section of
    // the key or in two, the later one.
    const WineRegistryValue* FindValue(const RegistryName& key, const RegistryName& name) const;

    // ERROR_ACCESS_DENIED when the file has no write permission bit (for
    // root too, as Wine treats read-only files).
    LSTATUS CheckWritePermission() const;
    // Also ERROR_BUSY while a wineserver holds the prefix: it keeps the
    // registry in memory and would overwrite the file when it saves.
    LSTATUS CheckCanWrite() const;

    // Changes in memory, written by Save.
    void CreateKey(const RegistryName& path, bool isVolatile);
    // Also drops the key's other lines of that name, so Wine reads this one.
    void SetValue(const RegistryName& key, WineRegistryValue value);
    // Replaces system.reg with the changed text, atomically, keeping its
    // owner, group, mode, ACL and extended attributes; through a link, the
    // file it names is replaced, in the folder held since Change reached it.
    // Volatile keys of earlier boots are left out. Only inside Change.
    LSTATUS Save();

private:
    WineRegistryStore(std::string filePath, WineRegistryFile file, RegistryFileStamp stamp);
    static LSTATUS Read(const std::string& path, int fd, std::optional<WineRegistryStore>& store);
    void Reindex();
    bool IsStale(const RegistryName& foldedPath) const;
    // The key's sections in file order: Wine merges a key written twice.
    const std::vector<std::size_t>* LiveSections(const RegistryName& path) const;
    void DropStaleSections();
    void Touch(WineRegistrySection& section);

    std::string filePath_;                // the file as named in the prefix
    int lockedFd_ = -1;                   // the file as loaded and locked, during Change
    const Place* lockedPlace_ = nullptr;  // where it lies, its folder held open, during Change
    WineRegistryFile file_;
    RegistryFileStamp stamp_;
    std::string bootId_;
    std::vector<RegistryName> foldedPaths_;
    std::unordered_map<RegistryName, std::vector<std::size_t>> index_;
    std::unordered_set<RegistryName> staleRoots_;
};

// The kernel's id of this boot, which changes on every restart. Tests may
// name another file in KOLVETX_BOOT_ID_FILE to stand for a restart.
std::string CurrentBootId();

// True while a wineserver runs for the prefix folder. It holds an fcntl
// write lock on "lock" in its server folder server-<dev>-<inode> (in hex, of
// the prefix folder), which is below /tmp/.wine-<uid>, or, in Debian's Wine,
// below the temporary folder named in the prefix's "wineserver" file.
bool WineServerRunning(const std::string& prefixFolder);
