// Wine's text registry files (system.reg and its kind), read and written
// without Wine. Every line keeps its raw text, so whatever a change does not
// touch is written back byte for byte.
#pragma once

#include "win32api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The types whose data is UTF-16 text, as Wine writes them.
inline bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Key and value names as Wine holds them: UTF-16.
using RegistryName = std::u16string;

struct WineRegistryValue {
    RegistryName name;  // empty for the default value ("@")
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // as Windows holds it: text types in UTF-16LE
};

// One line of a section (with its continuation lines), and the value it holds.
struct WineRegistryLine {
    std::string raw;  // newlines included
    std::optional<WineRegistryValue> value;
};

struct WineRegistrySection {
    RegistryName path;                        // "\"-separated, relative to the file's root
    std::string head;                         // the "[path] stamp" line
    std::vector<WineRegistryLine> lines;      // up to the next section, blank lines included
    bool link = false;                        // "#link": the key is a symbolic link
    bool malformed = false;                   // a key line Wine cannot read: no key, its values unread
    std::optional<std::string> volatileBoot;  // see kVolatileMarker
};

struct WineRegistryFile {
    std::string preamble;  // header, "#arch" and blank lines before the first section
    std::vector<WineRegistrySection> sections;
    bool win64 = false;  // "#arch=win64": a 64-bit prefix, with a 32-bit view under Wow6432Node
};

struct WineRegistryError {
    std::size_t line;  // 1-based
    std::string reason;
};

// Wine ignores comment lines in a section and drops them the next time it
// saves the registry itself, so this marker makes a key volatile only for as
// long as the file is ours: the key is gone for our reader after a restart,
// and Wine keeps it as an ordinary key once it rewrites the file.
inline constexpr std::string_view kVolatileMarker = ";kolvetx-volatile-boot=";

// Parses the whole text as Wine loads it: only a file without Wine's header
// line is an error. A line Wine cannot read is kept and ignored as Wine
// ignores it: an unknown line; a value whose name cannot be read; a value whose
// data cannot be read, which Wine keeps as REG_NONE without data; the values
// below a key line it cannot read. The last line needs no newline.
std::variant<WineRegistryFile, WineRegistryError> ParseWineRegistry(std::string_view text);

std::string SerializeWineRegistry(const WineRegistryFile& file);

// The key path of one "[path] stamp" line, as the parser reads it; nothing
// when the line is no key line Wine would read.
std::optional<RegistryName> ParseWineSectionHead(std::string_view line);

// The lines Wine writes, newlines included.
std::string FormatWineValue(const WineRegistryValue& value);
std::string FormatWineSectionHead(const RegistryName& path, std::int64_t unixSeconds);
std::string FormatWineTimeLine(std::uint64_t fileTime);

// Names compare as Wine compares them, without regard to (ASCII) case.
RegistryName FoldRegistryName(const RegistryName& name);
int CompareRegistryNames(const RegistryName& a, const RegistryName& b);
// Component by component, a parent before its subkeys: the order Wine saves keys in.
int CompareRegistryPaths(const RegistryName& a, const RegistryName& b);
