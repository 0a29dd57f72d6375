/*
 * Lays out the files of one scenario below a root folder and works out the bytes they should hold
 * after a run. MakeScenarioFiles returns the paths together with the bytes written, so that a test
 * can later compare them with ReadBytes and Patched. A size of 0 means that no file is written,
 * though the save's folder is still made. Failed reads and writes throw.
 */
#include "ScenarioFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// No 0xFF anywhere, and neighbours differ, so any patched or shifted byte shows.
Bytes PatternBytes(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // The remainder is at most 250, and each step adds 7: seed 3 gives 3, 10, 17.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

void Write(const std::filesystem::path& file, const Bytes& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

ScenarioFiles MakeScenarioFiles(const std::filesystem::path& root, const Scenario& scenario) {
    ScenarioFiles files;
    files.startFolder = root / "start";
    // The char8_t text makes the path read as UTF-8 whatever the locale.
    files.installFolder =
        root / std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(scenario.installFolder)));
    files.save = files.installFolder / "sav" / "sav0100.bin";
    files.other = root / "elsewhere" / "picked save.bin";
    std::filesystem::create_directories(files.startFolder);
    std::filesystem::create_directories(files.save.parent_path());
    if (scenario.saveSize > 0) {
        files.saveBytes = PatternBytes(scenario.saveSize, 3);
        Write(files.save, files.saveBytes);
        // As Wine's attrib +r does: no write bits.
        if (scenario.saveReadOnly) chmod(files.save.c_str(), 0444);
    }
    if (scenario.otherSize > 0) {
        files.otherBytes = PatternBytes(scenario.otherSize, 11);
        Write(files.other, files.otherBytes);
    }
    return files;
}

std::string WindowsPathOf(const std::filesystem::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

Bytes ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Patched(Bytes bytes) {
    // A file that ends inside the range is filled only up to its end.
    for (std::size_t i = kFirstPatched; i <= kLastPatched && i < bytes.size(); ++i) bytes[i] = 0xFF;
    return bytes;
}
