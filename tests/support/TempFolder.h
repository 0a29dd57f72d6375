// A folder of the test's own, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the program's text (the ANSI code page), with no trailing separator.
    std::string text() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
// Bytes that differ from their neighbours, so a shifted or swapped byte shows.
std::vector<std::uint8_t> PatternBytes(std::size_t size);
void MakeReadOnly(const std::filesystem::path& file);
