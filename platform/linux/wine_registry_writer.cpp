// Wine's registry files written as Wine writes them: the file from its raw
// lines, and the lines of a changed value or key in Wine's own form.
#include "wine_registry_file.h"

#include "text.h"

#include <cstdio>

namespace {

// Wine's escapes: named ones for control characters, "\x" with four digits
// only where a hex digit follows, so the reader cannot run on into it.
void AppendEscaped(const RegistryName& text, bool keyName, std::string& out) {
    char buffer[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Past the end next is NUL, which is neither a hex nor an octal digit, so a last character
        // takes the short form of its escape.
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        // Brackets are escaped only in key names, where a bare ']' would end the section head
        // early; value names and text sit inside quotes.
        if (c == u'\\' || c == u'"' || (keyName && (c == u'[' || c == u']'))) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c > 127) {
            // U+00E9 before 'a' becomes \x00e9a, but before 'z' just \xe9z.
            std::snprintf(buffer, sizeof buffer, HexValue(next) >= 0 ? "\\x%04x" : "\\x%x", unsigned{c});
            out.append(buffer);
        } else if (c < 32) {
            // Indexed by the character's code: a letter is its named escape, a dot means there is
            // none and octal is used.
            static constexpr char kNamed[33] = "0......abtnvfr.............e....";
            if (kNamed[c] != '.') {
                out.push_back('\\');
                out.push_back(kNamed[c]);
            } else {
                // Octal has the same run-on problem: code 1 before '5' is written \0015, before
                // 'x' \1x.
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

std::string SerializeWineRegistry(const WineRegistryFile& file) {
    std::size_t size = file.preamble.size();
    for (const auto& section : file.sections) {
        size += section.head.size();
        for (const auto& line : section.lines) size += line.raw.size();
    }
    std::string text;
    text.reserve(size);
    text.append(file.preamble);
    // Nothing is put between the pieces, so each head and raw line must bring its own line end.
    for (const auto& section : file.sections) {
        text.append(section.head);
        for (const auto& line : section.lines) text.append(line.raw);
    }
    return text;
}

std::string FormatWineValue(const WineRegistryValue& value) {
    std::string out;
    // The key's default value has no name and is written as a bare @, without quotes.
    if (value.name.empty()) {
        out = "@";
    } else {
        out = "\"";
        AppendEscaped(value.name, false, out);
        out.push_back('"');
    }
    out.push_back('=');
    // The quoted form leaves the terminator out, so only text that has one may use it. Other text
    // keeps its exact bytes as hex: a REG_SZ of 41 00 alone becomes hex(1):41,00.
    const bool terminatedText = IsTextType(value.type) && value.data.size() >= 2 &&
                                value.data.size() % 2 == 0 && value.data[value.data.size() - 1] == 0 &&
                                value.data[value.data.size() - 2] == 0;
    if (terminatedText) {
        if (value.type != REG_SZ) out.append(value.type == REG_EXPAND_SZ ? "str(2):" : "str(7):");
        RegistryName text = Utf16FromBytes(value.data);
        // Only the last NUL goes. A REG_MULTI_SZ keeps the others as escapes: a, NUL, b, NUL, NUL
        // is written str(7):"a\0b\0".
        text.pop_back();
        out.push_back('"');
        AppendEscaped(text, false, out);
        out.append("\"\n");
        return out;
    }
    char buffer[32];
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The bytes are little-endian: 01 00 00 80 gives dword:80000001. The top byte is widened
        // to unsigned first, since shifting it as an int could reach the sign bit. A REG_DWORD of
        // another length falls through to hex(4).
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
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", unsigned{value.data[i]});
        out.append(buffer);
        column += 2;
        if (i + 1 < value.data.size()) {
            out.push_back(',');
            // The increment counts the comma. A continuation line starts at 2 and grows by 3 a
            // byte, so it breaks after 25 bytes, at 77. The last byte gets neither comma nor
            // break.
            if (++column > 76) {
                out.append("\\\n  ");
                column = 2;
            }
        }
    }
    out.push_back('\n');
    return out;
}

std::string FormatWineSectionHead(const RegistryName& path, std::int64_t unixSeconds) {
    std::string out = "[";
    // The path's separators are escaped too, so Software\Wine is stored as [Software\\Wine].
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
