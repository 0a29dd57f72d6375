// The driver's record of what it saw and did: one line per event on standard
// output, UTF-8, fields separated by tabs ("box\ttext=...\ticon=none").
#pragma once

#include <string>
#include <string_view>

class TranscriptLine {
public:
    explicit TranscriptLine(std::string_view event);
    TranscriptLine& Field(std::string_view name, std::wstring_view value);
    TranscriptLine& Field(std::string_view name, std::string_view utf8Value);
    // Writes the line at once, so a watcher sees each event as it happens.
    void Write() const;

private:
    std::string line_;
};
