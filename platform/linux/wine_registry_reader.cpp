// Wine's registry files read as Wine's loader reads them: every line kept
// raw, the values of those it can read parsed beside them.
#include "wine_registry_file.h"

#include "text.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// A byte of the file as a character: one past ASCII is no digit of any kind.
char32_t CharOf(char c) { return static_cast<unsigned char>(c); }

// What Wine's loader skips before it looks at a line, and around "=".
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t SkipSpaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    return pos;
}

// Reads Wine's escaped text from line[pos] up to an unescaped terminator,
// leaving pos just past it. False when the line ends first.
bool ReadEscaped(std::string_view line, std::size_t& pos, char terminator, RegistryName& out) {
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == terminator) {
            ++pos;
            return true;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            AppendUtf16(DecodeUtf8At(line, pos), out);
            continue;
        }
        ++pos;
        if (c != '\\') {
            out.push_back(static_cast<char16_t>(c));
            continue;
        }
        if (pos >= line.size()) return false;
        const char e = line[pos++];
        switch (e) {
            case 'a':
                out.push_back(u'\a');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'e':
                out.push_back(u'\x1b');
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'v':
                out.push_back(u'\v');
                break;
            case 'x': {
                std::size_t digits = 0;
                const std::uint32_t value = TakeHexDigits(line, pos, 4, digits);
                out.push_back(digits == 0 ? u'x' : static_cast<char16_t>(value));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits) {
                        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                    }
                    out.push_back(static_cast<char16_t>(value));
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    --pos;
                    AppendUtf16(DecodeUtf8At(line, pos), out);
                } else {
                    out.push_back(static_cast<char16_t>(e));  // "\\", "\"", "\[", "\]"
                }
                break;
        }
    }
    return false;
}

bool OnlyBlanksFrom(std::string_view line, std::size_t pos) {
    for (; pos < line.size(); ++pos) {
        if (!IsSpace(line[pos])) return false;
    }
    return true;
}

// Reads the hexadecimal digits at line[pos] (at most maxDigits) as a number.
bool ReadHexNumber(std::string_view line, std::size_t& pos, std::size_t maxDigits, std::uint32_t& value) {
    std::size_t digits = 0;
    value = TakeHexDigits(line, pos, maxDigits, digits);
    return digits > 0 && (pos == line.size() || HexValue(CharOf(line[pos])) < 0);
}

// A file split into lines, each without its newline; raw spans keep them.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Number() const { return number_; }
    // The next line without its newline, and with it in raw; a last line
    // without one gets one in raw, so a line added after it stands alone.
    // False at the end of the text.
    bool Next(std::string_view& line, std::string& raw) {
        ++number_;
        if (AtEnd()) return false;
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = text_.substr(pos_, end - pos_);
        raw.assign(line);
        raw.push_back('\n');
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

using ParseResult = std::variant<WineRegistryFile, WineRegistryError>;

class Parser {
public:
    explicit Parser(std::string_view text) : lines_(text) {}

    ParseResult Run() {
        std::string_view line;
        std::string raw;
        if (!lines_.Next(line, raw) || line != kHeader) return Error("not a Wine registry file");
        file_.preamble.append(raw);
        WineRegistrySection* section = nullptr;
        while (lines_.Next(line, raw)) {
            // Wine skips leading blanks on every line before it looks at it.
            line.remove_prefix(SkipSpaces(line, 0));
            if (!line.empty() && line.front() == '[') {
                section = &file_.sections.emplace_back();
                section->malformed = !ReadSectionHead(line, *section);
                section->head = raw;
                continue;
            }
            if (section == nullptr) {
                PreambleLine(line);
                file_.preamble.append(raw);
                continue;
            }
            WineRegistryLine& entry = section->lines.emplace_back();
            entry.raw = raw;
            if (!section->malformed) SectionLine(line, entry, *section);
        }
        return std::move(file_);
    }

private:
    WineRegistryError Error(std::string reason) const { return {lines_.Number(), std::move(reason)}; }

    void PreambleLine(std::string_view line) {
        if (line.starts_with("#arch=")) file_.win64 = line.substr(6) == "win64";
    }

    // Wine reads the name up to "]" and skips empty components ("\\a\\\\b\\"
    // is "a\\b"); whatever follows the "]" is at most a time stamp to it.
    static bool ReadSectionHead(std::string_view line, WineRegistrySection& section) {
        auto path = ParseWineSectionHead(line);
        if (!path) return false;
        section.path = std::move(*path);
        return true;
    }

    void SectionLine(std::string_view line, WineRegistryLine& entry, WineRegistrySection& section) {
        if (line.empty()) return;
        if (line.front() == ';') {
            if (line.starts_with(kVolatileMarker)) {
                section.volatileBoot = std::string(line.substr(kVolatileMarker.size()));
            }
            return;
        }
        if (line.front() == '#') {
            if (line == "#link") section.link = true;
            return;
        }
        if (line.front() != '"' && line.front() != '@') return;
        WineRegistryValue value;
        std::size_t pos = 1;
        if (line.front() == '"' && !ReadEscaped(line, pos, '"', value.name)) return;
        pos = SkipSpaces(line, pos);
        if (pos >= line.size() || line[pos] != '=') return;
        pos = SkipSpaces(line, pos + 1);
        if (!ReadData(line, pos, entry, value)) {
            value.type = REG_NONE;
            value.data.clear();
        }
        entry.value = std::move(value);
    }

    bool ReadData(std::string_view line, std::size_t pos, WineRegistryLine& entry, WineRegistryValue& value) {
        const std::string_view rest = line.substr(pos);
        // The text forms Wine knows; it refuses str() of any other type.
        if (rest.starts_with("\"")) return ReadText(line, pos + 1, REG_SZ, value);
        if (rest.starts_with("str:\"")) return ReadText(line, pos + 5, REG_SZ, value);
        if (rest.starts_with("str(2):\"")) return ReadText(line, pos + 8, REG_EXPAND_SZ, value);
        if (rest.starts_with("str(7):\"")) return ReadText(line, pos + 8, REG_MULTI_SZ, value);
        if (rest.starts_with("dword:")) {
            // Read as strtoul reads base 16, as Wine does: blanks, a sign or
            // "0x" first are fine, anything after the digits is ignored, no
            // digits give 0, and only the low 32 bits are kept.
            const std::string digits(line.substr(pos + 6));
            const auto number = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
            value.type = REG_DWORD;
            value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
            return true;
        }
        if (rest.starts_with("hex:")) {
            value.type = REG_BINARY;
            return ReadHexBytes(line, pos + 4, entry, value);
        }
        if (rest.starts_with("hex(")) {
            std::uint32_t type = 0;
            pos += 4;
            if (!ReadHexNumber(line, pos, 8, type) || line.substr(pos, 2) != "):") {
                error_ = "malformed hex() value";
                return false;
            }
            value.type = type;
            return ReadHexBytes(line, pos + 2, entry, value);
        }
        error_ = "unknown value form";
        return false;
    }

    // Wine stores text values with their terminating NUL, and ignores what
    // follows the closing quote.
    bool ReadText(std::string_view line, std::size_t pos, DWORD type, WineRegistryValue& value) {
        RegistryName text;
        if (!ReadEscaped(line, pos, '"', text)) {
            error_ = "malformed text value";
            return false;
        }
        text.push_back(0);
        value.type = type;
        AppendUtf16Bytes(text, value.data);
        return true;
    }

    // Comma-separated bytes; a line ending in "\" continues on the next one.
    // Blanks may stand around a comma and open a continued line, not open the
    // value (Wine refuses "hex: 01").
    bool ReadHexBytes(std::string_view line, std::size_t pos, WineRegistryLine& entry,
                      WineRegistryValue& value) {
        for (bool first = true;; first = false) {
            if (!first) pos = SkipSpaces(line, pos);
            if (pos >= line.size()) return true;
            if (line[pos] == '\\' && OnlyBlanksFrom(line, pos + 1)) {
                std::string raw;
                if (!lines_.Next(line, raw)) {
                    error_ = "the file ends inside a value";
                    return false;
                }
                entry.raw.append(raw);
                pos = SkipSpaces(line, 0);
                if (pos < line.size() && line[pos] == ',') {
                    error_ = "malformed byte in a hex value";
                    return false;
                }
                continue;
            }
            std::uint32_t byte = 0;
            if (!ReadHexNumber(line, pos, 2, byte)) {
                error_ = "malformed byte in a hex value";
                return false;
            }
            value.data.push_back(static_cast<BYTE>(byte));
            pos = SkipSpaces(line, pos);
            if (pos < line.size() && line[pos] == ',') {
                ++pos;
            } else if (pos < line.size() && line[pos] != '\\') {
                error_ = "malformed byte in a hex value";
                return false;
            }
        }
    }

    LineReader lines_;
    WineRegistryFile file_;
    std::string error_;
};

}  // namespace

std::variant<WineRegistryFile, WineRegistryError> ParseWineRegistry(std::string_view text) {
    return Parser(text).Run();
}

std::optional<RegistryName> ParseWineSectionHead(std::string_view line) {
    if (!line.starts_with('[')) return std::nullopt;
    std::size_t pos = 1;
    RegistryName written;
    if (!ReadEscaped(line, pos, ']', written)) return std::nullopt;
    RegistryName path;
    for (std::size_t start = 0; start <= written.size();) {
        const std::size_t end = std::min(written.find(u'\\', start), written.size());
        if (end > start) {
            if (!path.empty()) path.push_back(u'\\');
            path.append(written, start, end - start);
        }
        start = end + 1;
    }
    if (path.empty()) return std::nullopt;
    return path;
}
