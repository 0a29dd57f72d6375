/*
 * Reads the text of a Wine registry file into sections, lines and values, and formats values,
 * section heads and times in the same syntax. The parser walks the lines once, in order, and keeps
 * next to what it understood the exact text it came from. Writing a file out joins only that kept
 * text, so lines the parser could not read come back as they were, and a changed value shows up
 * only if the line's raw text is replaced too. The escaping done when formatting mirrors the
 * unescaping done when reading, so the two have to change together. The comparisons at the end
 * order keys without regard to case.
 */
#include "wine_registry_file.h"

#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

char16_t FoldUnit(char16_t c) { return static_cast<char16_t>(AsciiUpper(c)); }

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
    // Text is appended to out as it is read, so after a false return out holds the part before the
    // end of the line, and callers drop it.
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == terminator) {
            ++pos;
            return true;
        }
        // The decoder has to move pos past the whole character, since nothing else in this branch
        // does and the loop would not end.
        if (static_cast<unsigned char>(c) >= 0x80) {
            AppendUtf16(DecodeUtf8At(line, pos), out);
            continue;
        }
        ++pos;
        if (c != '\\') {
            out.push_back(static_cast<char16_t>(c));
            continue;
        }
        // A backslash as the last character escapes nothing, so the text counts as unterminated.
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
            // Up to four digits are taken, so "\x41" gives the unit 0x41 and a fifth digit would
            // be plain text. With no digit after it, the "x" stands for itself.
            case 'x': {
                std::size_t digits = 0;
                const std::uint32_t value = TakeHexDigits(line, pos, 4, digits);
                out.push_back(digits == 0 ? u'x' : static_cast<char16_t>(value));
                break;
            }
            default:
                // Up to three octal digits: "\101" is 1, then 1*8+0 = 8, then 8*8+1 = 65, the
                // letter "A". The largest, "\777", is 511 and fits one unit.
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits) {
                        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                    }
                    out.push_back(static_cast<char16_t>(value));
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    // The lead byte was already taken as e; stepping back lets the decoder see the
                    // whole sequence.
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

// Also true when pos is at the end of the line, so a backslash that is the very last character
// counts as a continuation.
bool OnlyBlanksFrom(std::string_view line, std::size_t pos) {
    for (; pos < line.size(); ++pos) {
        if (!IsSpace(line[pos])) return false;
    }
    return true;
}

// Reads the hexadecimal digits at line[pos] (at most maxDigits) as a number.
bool ReadHexNumber(std::string_view line, std::size_t& pos, std::size_t maxDigits, std::uint32_t& value) {
    // A number longer than maxDigits is refused, not cut: with a limit of 2, "123" takes "12",
    // then finds the hex digit "3" and fails. On success pos stands at the first character after
    // the digits.
    std::size_t digits = 0;
    value = TakeHexDigits(line, pos, maxDigits, digits);
    return digits > 0 && (pos == line.size() || HexValue(CharOf(line[pos])) < 0);
}

// A file split into lines, each without its newline; raw spans keep them.
class LineReader {
public:
    // Only a view is kept, and the lines handed out are views into the same text, so that text
    // must outlive the reader.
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
        // Taken before the "\r" is stripped, so a file with CRLF line ends is written back with
        // them while the parser sees clean lines.
        raw.assign(line);
        raw.push_back('\n');
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Without a last newline end is the text's size and pos_ lands one past it, which is why
        // AtEnd compares with ">=".
        pos_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

using ParseResult = std::variant<WineRegistryFile, WineRegistryError>;

// Good for one Run, which moves the collected file out. Each line read ends up in exactly one raw
// text (the preamble, a section head or an entry), and writing the file back relies on that.
class Parser {
public:
    explicit Parser(std::string_view text) : lines_(text) {}

    ParseResult Run() {
        std::string_view line;
        std::string raw;
        // The only failure that refuses the whole file. Later lines that cannot be read are kept
        // as raw text.
        if (!lines_.Next(line, raw) || line != kHeader) return Error("not a Wine registry file");
        file_.preamble.append(raw);
        WineRegistrySection* section = nullptr;
        while (lines_.Next(line, raw)) {
            // Wine skips leading blanks on every line before it looks at it.
            line.remove_prefix(SkipSpaces(line, 0));
            if (!line.empty() && line.front() == '[') {
                // Adding a section may move the earlier ones, so the pointer is set anew each time
                // and no older one may be kept.
                section = &file_.sections.emplace_back();
                // A head that cannot be read still opens a section: its lines are kept under it as
                // raw text and not mistaken for values of the section before.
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
        // The text after the six characters of "#arch=" must be exactly "win64"; anything else
        // sets the flag to false.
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

    // Fills in entry.value only for a line with a readable name and an "="; for others the raw
    // text, already stored by Run, is all there is. The line may grow by continuation lines read
    // in ReadHexBytes.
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
        // Just past the opening quote or the "@". After "@" the name stays empty, which is how the
        // key's default value is told apart, here and in FormatWineValue.
        std::size_t pos = 1;
        if (line.front() == '"' && !ReadEscaped(line, pos, '"', value.name)) return;
        pos = SkipSpaces(line, pos);
        if (pos >= line.size() || line[pos] != '=') return;
        pos = SkipSpaces(line, pos + 1);
        // A value with unreadable data still exists under its name, as REG_NONE without data;
        // bytes gathered before the bad spot are dropped. The raw text keeps what the file said.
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
            // The digits were copied because strtoul needs a terminating NUL, which a view into
            // the line does not have.
            const auto number = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
            value.type = REG_DWORD;
            // Lowest byte first, as Windows stores a DWORD: "dword:0000000a" becomes 0a 00 00 00.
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
            // Eight digits are the most 32 bits hold, so a longer type is refused. In "hex(7):"
            // pos moves from the "7" to the ")", where "):" must follow.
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
        // With the NUL, "ab" is stored as three units, six bytes. FormatWineValue takes this one
        // NUL off again.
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
        // Each round reads one byte or moves to a continued line: "hex:01,02,\" followed by "  03"
        // gives 01 02 03. Reaching the end of a line without a backslash ends the value, so "hex:"
        // is a value of no bytes and a comma at the end is accepted.
        for (bool first = true;; first = false) {
            if (!first) pos = SkipSpaces(line, pos);
            if (pos >= line.size()) return true;
            if (line[pos] == '\\' && OnlyBlanksFrom(line, pos + 1)) {
                std::string raw;
                if (!lines_.Next(line, raw)) {
                    error_ = "the file ends inside a value";
                    return false;
                }
                // The continued line belongs to this entry; without this its bytes would be
                // missing when the file is written out.
                entry.raw.append(raw);
                pos = SkipSpaces(line, 0);
                // A comma may end a line but not open the next: "01\" followed by ",02" is
                // refused.
                if (pos < line.size() && line[pos] == ',') {
                    error_ = "malformed byte in a hex value";
                    return false;
                }
                continue;
            }
            std::uint32_t byte = 0;
            // One digit is enough, so "1" is the byte 01, while "123" is refused.
            if (!ReadHexNumber(line, pos, 2, byte)) {
                error_ = "malformed byte in a hex value";
                return false;
            }
            value.data.push_back(static_cast<BYTE>(byte));
            pos = SkipSpaces(line, pos);
            // After a byte only a comma, a backslash or the end may follow, so "01 02" is refused.
            // The backslash is left in place for the next round to judge.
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

// Wine's escapes: named ones for control characters, "\x" with four digits
// only where a hex digit follows, so the reader cannot run on into it.
void AppendEscaped(const RegistryName& text, bool keyName, std::string& out) {
    char buffer[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        // Brackets are escaped only in key names, where a bare "]" would end the section head; in
        // quoted text they are ordinary characters.
        if (c == u'\\' || c == u'"' || (keyName && (c == u'[' || c == u']'))) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c > 127) {
            // U+00E9 before "z" is written "\xe9", but before "a" it is "\x00e9": the reader stops
            // after four digits and leaves the "a" alone.
            std::snprintf(buffer, sizeof buffer, HexValue(next) >= 0 ? "\\x%04x" : "\\x%x", unsigned{c});
            out.append(buffer);
        } else if (c < 32) {
            // Indexed by the character's code: 10 finds "n", so a newline becomes "\n". A "."
            // marks a character without a named escape, which is written in octal.
            static constexpr char kNamed[33] = "0......abtnvfr.............e....";
            if (kNamed[c] != '.') {
                out.push_back('\\');
                out.push_back(kNamed[c]);
            } else {
                // The same care as with hex: character 1 before the digit "2" is written "\001",
                // since "\1" and "2" together would read back as one octal number.
                std::snprintf(buffer, sizeof buffer, (next >= u'0' && next <= u'7') ? "\\%03o" : "\\%o",
                              unsigned{c});
                out.append(buffer);
            }
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

}  // namespace

std::variant<WineRegistryFile, WineRegistryError> ParseWineRegistry(std::string_view text) {
    return Parser(text).Run();
}

// Empty when the line has no "[", no closing "]" or no component at all. An escaped "\]" does not
// end the name.
std::optional<RegistryName> ParseWineSectionHead(std::string_view line) {
    if (!line.starts_with('[')) return std::nullopt;
    std::size_t pos = 1;
    RegistryName written;
    if (!ReadEscaped(line, pos, ']', written)) return std::nullopt;
    RegistryName path;
    // Splits the unescaped name at its backslashes and joins the parts that are not empty. At the
    // last part end is the size, so start passes it and the loop ends.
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

// Gives back the parsed text unchanged, except that a last line without a newline gains one.
// Parsed fields such as values and paths are not looked at.
std::string SerializeWineRegistry(const WineRegistryFile& file) {
    std::size_t size = file.preamble.size();
    for (const auto& section : file.sections) {
        size += section.head.size();
        for (const auto& line : section.lines) size += line.raw.size();
    }
    std::string text;
    text.reserve(size);
    text.append(file.preamble);
    for (const auto& section : file.sections) {
        text.append(section.head);
        for (const auto& line : section.lines) text.append(line.raw);
    }
    return text;
}

// Picks the most readable form that reads back to the same type and bytes, and falls back to hex
// for the rest. The result ends in a newline, so it can serve as a line's raw text.
std::string FormatWineValue(const WineRegistryValue& value) {
    std::string out;
    if (value.name.empty()) {
        out = "@";
    } else {
        out = "\"";
        AppendEscaped(value.name, false, out);
        out.push_back('"');
    }
    out.push_back('=');
    // The quoted form is only for whole units ending in a NUL, because the reader adds that NUL
    // itself. A REG_SZ holding just 61 00 goes out as "hex(1):61,00" and so does not gain one.
    const bool terminatedText = IsTextType(value.type) && value.data.size() >= 2 &&
                                value.data.size() % 2 == 0 && value.data[value.data.size() - 1] == 0 &&
                                value.data[value.data.size() - 2] == 0;
    if (terminatedText) {
        if (value.type != REG_SZ) out.append(value.type == REG_EXPAND_SZ ? "str(2):" : "str(7):");
        RegistryName text = Utf16FromBytes(value.data);
        // Only the last NUL goes; the size check above guarantees there is one.
        text.pop_back();
        out.push_back('"');
        AppendEscaped(text, false, out);
        out.append("\"\n");
        return out;
    }
    char buffer[32];
    // A REG_DWORD of any other size cannot be written as a number and becomes "hex(4):" with its
    // bytes.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The top byte is widened to unsigned first, as shifting it by 24 as an int could reach
        // the sign bit.
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                     (std::uint32_t{value.data[3]} << 24);
        std::snprintf(buffer, sizeof buffer, "dword:%08x\n", number);
        out.append(buffer);
        return out;
    }
    if (value.type == REG_BINARY) {
        out.append("hex:");
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned{value.type});
        out.append(buffer);
    }
    // Wine wraps after the column passes 76, going on two spaces in.
    std::size_t column = out.size();
    // Each byte with its comma takes three columns. After the eight of "a"=hex: the column passes
    // 76 at 77, after 23 bytes; a continued line starts at 2 and holds 25. The last byte gets no
    // comma, so no line break follows it.
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", unsigned{value.data[i]});
        out.append(buffer);
        column += 2;
        if (i + 1 < value.data.size()) {
            out.push_back(',');
            if (++column > 76) {
                out.append("\\\n  ");
                column = 2;
            }
        }
    }
    out.push_back('\n');
    return out;
}

// Backslashes between components are doubled by the escaping: Software\Wine with time 5 gives
// "[Software\\Wine] 5".
std::string FormatWineSectionHead(const RegistryName& path, std::int64_t unixSeconds) {
    std::string out = "[";
    AppendEscaped(path, true, out);
    out.append("] ");
    out.append(std::to_string(unixSeconds));
    out.push_back('\n');
    return out;
}

std::string FormatWineTimeLine(std::uint64_t fileTime) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "#time=%llx\n", static_cast<unsigned long long>(fileTime));
    return buffer;
}

// Names that differ only in the case of ASCII letters fold to the same text, so the result can
// serve as a lookup key; it is not meant for writing, as the original case is lost.
RegistryName FoldRegistryName(const RegistryName& name) {
    RegistryName folded(name);
    for (char16_t& c : folded) c = FoldUnit(c);
    return folded;
}

int CompareRegistryNames(const RegistryName& a, const RegistryName& b) {
    // Wine orders keys by their lower-case letters: "_" comes before "l".
    const auto orderOf = [](char16_t folded) {
        // Folding yields capitals, and "L" (0x4C) would sort before "_" (0x5F); turned into "l"
        // (0x6C) it sorts after.
        return folded >= u'A' && folded <= u'Z' ? static_cast<char16_t>(folded - u'A' + u'a') : folded;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t x = orderOf(FoldUnit(a[i]));
        const char16_t y = orderOf(FoldUnit(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name begins with the other, the shorter comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares component by component, since the backslash (0x5C) would otherwise take part in the
// order: as plain text "a b" sorts before "a\b", because a blank is 0x20. Here "a" is compared
// with "a b" and is shorter, so "a\b" comes first and a key's subkeys stay together behind it.
int CompareRegistryPaths(const RegistryName& a, const RegistryName& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        const std::size_t endA = std::min(a.find(u'\\', i), a.size());
        const std::size_t endB = std::min(b.find(u'\\', j), b.size());
        const int order = CompareRegistryNames(a.substr(i, endA - i), b.substr(j, endB - j));
        if (order != 0) return order;
        const bool doneA = endA >= a.size();
        const bool doneB = endB >= b.size();
        // All components so far are equal, so the path that ends first is the parent and sorts
        // before its subkeys.
        if (doneA || doneB) return doneA == doneB ? 0 : (doneA ? -1 : 1);
        i = endA + 1;
        j = endB + 1;
    }
}
