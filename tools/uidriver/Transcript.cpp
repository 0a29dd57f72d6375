#include "Transcript.h"

#include "WideText.h"

#include <windows.h>

namespace {

// Tabs and line breaks would split the record; every other character stays.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

TranscriptLine::TranscriptLine(std::string_view event) : line_(event) {}

TranscriptLine& TranscriptLine::Field(std::string_view name, std::wstring_view value) {
    return Field(name, Utf8Of(value));
}

TranscriptLine& TranscriptLine::Field(std::string_view name, std::string_view utf8Value) {
    line_ += '\t';
    line_ += name;
    line_ += '=';
    line_ += Escaped(utf8Value);
    return *this;
}

void TranscriptLine::Write() const {
    // Raw bytes through the handle: no C runtime text-mode or code page conversion.
    const std::string text = line_ + '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
    FlushFileBuffers(GetStdHandle(STD_OUTPUT_HANDLE));
}
