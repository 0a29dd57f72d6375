// The registry over the Wine prefix's system.reg, which holds
// HKEY_LOCAL_MACHINE. Each call reads the file afresh; a change rewrites it
// whole. Key handles point to small objects of our own.
#include "text.h"
#include "wine_registry_store.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace {

// Serves the Win32 registry calls from the Wine registry file under HKEY_LOCAL_MACHINE. An open or
// create turns root and subkey into a stored path, mapped to the 32-bit or 64-bit view, and
// registers it in a process-wide, mutex-guarded set whose element addresses serve as the handles.
// Later calls look the handle up there, check the access granted at open, and only then touch the
// store. Queries answer from the snapshot taken at open while the file's stamp still matches it;
// creating a key or setting a value goes through WineRegistryStore::Change and ends in Save.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | 0x0004 /* KEY_CREATE_SUB_KEY */ | 0x00010000 /* DELETE */ |
                                0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */;

// What a handle stands for. The path is already resolved and mapped to its view, so later calls
// use it as it is. A null snapshot is allowed and makes each query load the file.
struct OpenKey {
    RegistryName path;  // as stored, below HKEY_LOCAL_MACHINE
    REGSAM access;
    // The file as read when the key was opened: a real prefix's system.reg
    // takes a while to parse, and a query rarely meets a changed file.
    std::shared_ptr<const WineRegistryStore> snapshot;
};

// The keys open now, so that a stray handle is answered, not followed.
class OpenKeys {
public:
    HKEY Add(RegistryName path, REGSAM access, std::shared_ptr<const WineRegistryStore> snapshot = nullptr) {
        auto* key = new OpenKey{std::move(path), access, std::move(snapshot)};
        std::lock_guard lock(mutex_);
        keys_.insert(key);
        return reinterpret_cast<HKEY>(key);
    }
    // The handle is only compared with the set's members; what gets dereferenced is the set's own
    // element, under the lock. The caller receives a copy, whose shared snapshot stays alive even
    // if another thread closes the handle meanwhile.
    std::optional<OpenKey> Find(HKEY handle) {
        std::lock_guard lock(mutex_);
        const auto found = keys_.find(reinterpret_cast<OpenKey*>(handle));
        if (found == keys_.end()) return std::nullopt;
        return **found;
    }
    // Taking the key out of the set under the lock means that of two closes of one handle only the
    // first gets to delete it; the second finds nothing and returns false.
    bool Remove(HKEY handle) {
        std::unique_lock lock(mutex_);
        const auto found = keys_.find(reinterpret_cast<OpenKey*>(handle));
        if (found == keys_.end()) return false;
        OpenKey* key = *found;
        keys_.erase(found);
        // The delete may drop the last reference to a whole parsed registry, so other threads need
        // not wait for it. Nobody can find the key any more at this point.
        lock.unlock();
        delete key;
        return true;
    }

private:
    // Guards keys_, and through it the OpenKey objects, which Find copies while holding it.
    std::mutex mutex_;
    // Owns its elements: Add allocates them and Remove frees them.
    std::unordered_set<OpenKey*> keys_;
};

// A function-local static is built on first use, and the language makes that first use safe
// between threads.
OpenKeys& Keys() {
    static OpenKeys keys;
    return keys;
}

// The key below HKEY_LOCAL_MACHINE that root and subKey name, as the view
// sees it: a 32-bit program's "Software" is "Software\Wow6432Node" on a
// 64-bit prefix. Empty components (a trailing "\") are dropped.
std::optional<RegistryName> KeyPath(HKEY root, LPCSTR subKey, REGSAM access, bool win64, LSTATUS& code) {
    RegistryName path;
    // Only HKEY_LOCAL_MACHINE is known as a predefined root. Any other root must be a handle from
    // Keys(), whose path then becomes the prefix.
    if (root != HKEY_LOCAL_MACHINE) {
        auto base = Keys().Find(root);
        if (!base) {
            code = ERROR_INVALID_HANDLE;
            return std::nullopt;
        }
        path = base->path;
    }
    const RegistryName relative = Utf16FromUtf8(subKey != nullptr ? subKey : "");
    // A leading backslash is refused, while doubled or trailing ones are skipped by the loop
    // below.
    if (!relative.empty() && relative.front() == u'\\') {
        code = ERROR_BAD_PATHNAME;
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        // With no further backslash, find gives npos and min turns it into the size, so the last
        // component ends there and start moves past the size to end the loop. "Software\Foo\"
        // yields "Software" and "Foo"; the empty piece after the last backslash adds nothing.
        const std::size_t end = std::min(relative.find(u'\\', start), relative.size());
        if (end > start) path += (path.empty() ? u"" : u"\\") + relative.substr(start, end - start);
        start = end + 1;
    }
    // The 64-bit view needs KEY_WOW64_64KEY alone. With neither flag, or with both, the 32-bit
    // view applies.
    const bool nativeView = (access & KEY_WOW64_64KEY) != 0 && (access & KEY_WOW64_32KEY) == 0;
    if (win64 && !nativeView) {
        const std::size_t first = std::min(path.find(u'\\'), path.size());
        if (CompareRegistryNames(path.substr(0, first), u"Software") == 0) {
            const RegistryName rest = first < path.size() ? path.substr(first + 1) : RegistryName();
            const std::size_t second = std::min(rest.find(u'\\'), rest.size());
            // On a 64-bit prefix "Software\Foo" becomes "Software\Wow6432Node\Foo", and "Software"
            // alone becomes "Software\Wow6432Node". A path that already has the node is left
            // alone, so a subkey opened below a mapped handle is not mapped twice.
            if (CompareRegistryNames(rest.substr(0, second), u"Wow6432Node") != 0) {
                path = path.substr(0, first) + u"\\Wow6432Node" + (rest.empty() ? u"" : u"\\" + rest);
            }
        }
    }
    code = ERROR_SUCCESS;
    return path;
}

// Names the stored key that root and subKey stand for.
LSTATUS LocateKey(HKEY root, LPCSTR subKey, REGSAM access, const WineRegistryStore& store,
                  RegistryName& stored) {
    LSTATUS code = ERROR_SUCCESS;
    const auto path = KeyPath(root, subKey, access, store.Win64(), code);
    if (!path) return code;
    // stored is written only on success; on failure the caller's name stays as it was.
    const auto resolved = store.Resolve(*path);
    if (!resolved) return ERROR_FILE_NOT_FOUND;
    stored = *resolved;
    return ERROR_SUCCESS;
}

// Hands the stored value of an open key to a caller, text as convert makes it.
template <typename Convert>
LSTATUS QueryValue(HKEY handle, const RegistryName& valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize, Convert convert) {
    const auto key = Keys().Find(handle);
    if (!key) return ERROR_INVALID_HANDLE;
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
    if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    // Declared outside the branch because store, and later value, may point into it until the data
    // has been copied out.
    std::optional<WineRegistryStore> reloaded;
    const WineRegistryStore* store = key->snapshot.get();
    // A handle from RegCreateKeyExA has no snapshot and loads here each time; one from
    // RegOpenKeyExA loads only when the file's stamp has changed since the open. The fresh copy
    // serves this call alone and does not replace the snapshot.
    if (store == nullptr || WineRegistryStore::CurrentStamp() != store->Stamp()) {
        if (const LSTATUS code = WineRegistryStore::Load(reloaded); code != ERROR_SUCCESS) return code;
        store = &*reloaded;
    }
    // The key may have been there at open and be gone from the reloaded file, which is a different
    // answer from a missing value.
    if (!store->KeyExists(key->path)) return ERROR_KEY_DELETED;
    const WineRegistryValue* value = store->FindValue(key->path, valueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;

    const std::string converted =
        IsTextType(value->type) ? convert(value->data) : std::string(value->data.begin(), value->data.end());
    // Set before the size checks, so a caller learns the type even when it passes no buffer or one
    // that is too small.
    if (type != nullptr) *type = value->type;
    // The size counts bytes after conversion: "é" with its NUL is 4 bytes as stored, but 3 for an
    // ANSI caller.
    const auto needed = static_cast<DWORD>(converted.size());
    if (dataSize == nullptr) return ERROR_SUCCESS;
    if (data == nullptr) {
        *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // Too small a buffer gets the needed size and no data at all, so the caller can allocate and
    // ask again.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(converted.begin(), converted.end(), data);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY key) {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    std::optional<WineRegistryStore> store;
    if (const LSTATUS code = WineRegistryStore::Load(store); code != ERROR_SUCCESS) return code;
    RegistryName stored;
    if (const LSTATUS code = LocateKey(root, subKey, access, *store, stored); code != ERROR_SUCCESS)
        return code;
    if (!store->KeyExists(stored)) return ERROR_FILE_NOT_FOUND;
    // Write access is tested at open, so a caller that may not write learns it here rather than at
    // its first change.
    if ((access & kWriteAccess) != 0) {
        if (const LSTATUS denied = store->CheckWritePermission(); denied != ERROR_SUCCESS) return denied;
    }
    *key = Keys().Add(stored, access, std::make_shared<const WineRegistryStore>(std::move(*store)));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY handle, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize) {
    // Text reaches an ANSI caller in the ANSI code page, its NUL converted too.
    return QueryValue(handle, Utf16FromUtf8(valueName != nullptr ? valueName : ""), reserved, type, data,
                      dataSize,
                      [](const std::vector<BYTE>& stored) { return Utf8FromUtf16(Utf16FromBytes(stored)); });
}

LSTATUS WINAPI RegQueryValueExW(HKEY handle, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize) {
    // Text reaches a wide caller as stored.
    return QueryValue(
        handle, valueName != nullptr ? RegistryName(valueName) : RegistryName(), reserved, type, data,
        dataSize, [](const std::vector<BYTE>& stored) { return std::string(stored.begin(), stored.end()); });
}

LSTATUS WINAPI RegCloseKey(HKEY handle) {
    // This root is never in the set, so Remove would answer that the handle is invalid.
    if (handle == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;  // predefined keys stay open
    return Keys().Remove(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY key, LPDWORD disposition) {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    RegistryName stored;
    bool exists = false;
    const LSTATUS code = WineRegistryStore::Change([&](WineRegistryStore& store) {
        if (const LSTATUS located = LocateKey(root, subKey, access, store, stored); located != ERROR_SUCCESS)
            return located;
        exists = store.KeyExists(stored);
        if ((access & kWriteAccess) != 0 || !exists) {
            if (const LSTATUS denied = store.CheckCanWrite(); denied != ERROR_SUCCESS) return denied;
        }
        if (exists) return static_cast<LSTATUS>(ERROR_SUCCESS);
        // A key that already exists keeps its own options; a new one lasts
        // only where its parent does.
        const bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
        if (!isVolatile && store.BelowVolatileKey(stored))
            return static_cast<LSTATUS>(ERROR_CHILD_MUST_BE_VOLATILE);
        store.CreateKey(stored, isVolatile);
        return store.Save();
    });
    if (code != ERROR_SUCCESS) return code;
    if (disposition != nullptr) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *key = Keys().Add(stored, access);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY handle, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                              DWORD dataSize) {
    const auto key = Keys().Find(handle);
    if (!key) return ERROR_INVALID_HANDLE;
    if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
    if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    WineRegistryValue value{Utf16FromUtf8(valueName != nullptr ? valueName : ""), type, {}};
    // With null data the length is forced to 0, giving an empty value.
    const std::string_view bytes(reinterpret_cast<const char*>(data), data != nullptr ? dataSize : 0);
    if (IsTextType(type)) {
        // Stored as Windows stores an ANSI caller's text: in UTF-16.
        AppendUtf16Bytes(Utf16FromUtf8(bytes), value.data);
    } else {
        value.data.assign(bytes.begin(), bytes.end());
    }
    // key is a copy made by Find, so its path stays valid here even if the handle is closed
    // meanwhile. The key is looked for again because it may have been deleted since the open.
    return WineRegistryStore::Change([&](WineRegistryStore& store) {
        if (const LSTATUS denied = store.CheckCanWrite(); denied != ERROR_SUCCESS) return denied;
        if (!store.KeyExists(key->path)) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
        store.SetValue(key->path, std::move(value));
        return store.Save();
    });
}
