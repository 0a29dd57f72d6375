// Seeded prefixes for the differential run: what Wine interprets (the case of
// names, DOS attributes, file kinds and sizes, registry types and lengths, the
// forms of FOLDER, the code page) varied at random, replayable from a seed.
//
// A round is one registry (Wine reads it only when its server starts) with
// several cases, each a tree of files below the round's root folder and an
// answer to the file dialog. A case is named "<round seed>/<index>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TreeEntry {
    enum class Kind { Folder, File, Link, Fifo };
    Kind kind = Kind::File;
    std::string path;                 // below the root, "/" between names, UTF-8
    std::vector<std::uint8_t> bytes;  // of a file
    std::string linkTarget;           // of a link, as written in it
    std::string dosAttributes;        // user.DOSATTRIB; empty: none
    bool readOnly = false;            // no write permission bits

    static TreeEntry Folder(std::string path) {
        TreeEntry entry;
        entry.kind = Kind::Folder;
        entry.path = std::move(path);
        return entry;
    }
    static TreeEntry File(std::string path, std::vector<std::uint8_t> bytes) {
        TreeEntry entry;
        entry.path = std::move(path);
        entry.bytes = std::move(bytes);
        return entry;
    }
};

struct DifferentialCase {
    std::string id;
    std::string summary;  // what was drawn, for a reader of a failure
    std::vector<TreeEntry> tree;
    std::string pick;  // a Windows path typed into the file dialog; empty: cancel
    std::string locale;
};

struct DriveLink {
    char letter;         // in dosdevices, lower case as Wine makes them
    std::string target;  // written in the link; empty: no link at all
};

struct DifferentialRound {
    std::uint64_t seed = 0;
    std::string summary;
    std::string registryBlock;  // key sections for system.reg, in Wine's text form
    std::vector<DriveLink> drives;
    std::string workingFolder;  // below the root; "-" for a folder outside drive C:
    std::vector<DifferentialCase> cases;
};

// rootFolder: the Linux path of the root (drive_c/kd of the prefix); the
// round's links and Windows paths are made for it.
DifferentialRound MakeRound(std::uint64_t seed, const std::string& rootFolder, std::size_t caseCount);

// The covering set: how Win32 reads each component of the save's path (trailing
// dots and spaces, "." and "..", doubled and forward separators, case, short
// names, device names) at each place in it (three folders of FOLDER, "sav",
// the file's name), combined with FOLDER's value types, its lengths and the
// start of the path, so that every pair of two of these is in some round.
// A round is one FOLDER; its cases put on disk the names as Win32 should read
// them (A), those and the names as written side by side (B), or only the names
// as written (C).
struct CoveringSet {
    std::vector<DifferentialRound> rounds;
    // The dimensions' names and values, and per pair of dimensions the pairs a
    // round can hold and those the rounds hold.
    std::vector<std::string> dimensions;
    std::vector<std::vector<std::string>> values;
    struct PairCount {
        std::size_t first, second;  // dimensions
        std::size_t possible = 0, covered = 0;
    };
    std::vector<PairCount> pairs;
    // form x place: how many rounds put each form at each place; -1 where the
    // place cannot hold the form.
    std::vector<std::vector<int>> formAtPlace;
};

CoveringSet MakeCoveringSet(const std::string& rootFolder);
