// What the search for the game's Wine prefix costs in a home with many big
// prefixes: PREFIXES Steam prefixes (30 by default), each with a system.reg
// of MEGABYTES (20), the game in the last one. Prints the median, least and
// most wall time of repeated searches with the files in the page cache, the
// bytes each search read, and, for comparison, the time to read every
// system.reg whole. Then the time each reader of the launchers' files takes
// on a file of the largest size read (1 MiB), in common and hostile shapes.
//   prefix_search [--prefixes N] [--megabytes N] [--runs N]
// The home lives under $TMPDIR (default /tmp) and is removed afterwards.
#include "prefix_search.h"
#include "launchers/heroic_json.h"
#include "launchers/launcher_yaml.h"
#include "launchers/steam_vdf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

std::string Section(const std::string& path, const std::string& values) {
    std::string escaped;
    for (const char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\n[" + escaped + "] 1700000000\n#time=1da1393ac8f1e00\n" + values;
}

// Keys under parent, numbered so that they stay in Wine's order, up to bytes.
void AddKeys(std::string& text, const std::string& parent, std::size_t bytes) {
    const std::size_t end = text.size() + bytes;
    char name[32];
    for (int i = 0; text.size() < end; ++i) {
        std::snprintf(name, sizeof name, "k%07d", i);
        std::string values =
            "@=\"kolvetx.bench." + std::to_string(i) + "\"\n\"Content Type\"=\"text/plain\"\n";
        // Every tenth key holds a binary value over continuation lines, as Wine writes them.
        if (i % 10 == 0) {
            values += "\"Data\"=hex:";
            for (int b = 0; b < 96; ++b) values += (b % 25 == 24 ? "00,\\\n  " : "5a,");
            values += "00\n";
        }
        text += Section(parent + "\\" + name, values);
    }
}

// A 64-bit prefix's registry as Wine saves it: its keys in order, the
// 32-bit programs' under Software\Wow6432Node.
std::string SystemReg(std::size_t bytes, bool withGame) {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    AddKeys(text, "Software\\Classes", bytes * 35 / 100);
    AddKeys(text, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer", bytes * 15 / 100);
    AddKeys(text, "Software\\Wow6432Node\\Classes", bytes * 20 / 100);
    if (withGame)
        text += Section("Software\\Wow6432Node\\Pelquin\\KOLVET", "\"FOLDER\"=\"C:\\\\Games\\\\KOLVET\"\n");
    AddKeys(text, "Software\\Wow6432Node\\Valve", bytes * 2 / 100);
    AddKeys(text, "System\\ControlSet001\\Services", bytes - (text.size() < bytes ? text.size() : bytes));
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Bytes this process has read so far, as the kernel counts them.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return -1;
}

double Milliseconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Each reader's least time of a few on texts just under 1 MiB.
void LauncherFileFigures() {
    constexpr std::size_t kSize = (1 << 20) - 64;
    const auto repeat = [](const std::string& part, const std::string& head = {}) {
        std::string text = head;
        while (text.size() + part.size() < kSize) text += part;
        return text;
    };
    const std::pair<const char*, std::string> yaml[] = {
        {"YAML, a game's keys", repeat("  exe: /home/a/Games/kolvet/drive_c/k.exe\n", "game:\n")},
        {"YAML, one flow list", repeat("x, ", "a: [") + "x]\n"},
        {"YAML, nothing but [", repeat("[") + "\n"},
    };
    const std::pair<const char*, std::string> json[] = {
        {"JSON, winePrefix members", repeat("\"winePrefix\": \"/a\", ", "{") + "\"x\": 1}\n"},
        {"JSON, nothing but [", repeat("[") + "\n"},
    };
    const std::pair<const char*, std::string> vdf[] = {
        {"VDF, library blocks",
         "\"libraryfolders\"\n{\n" + repeat("\t\"1\"\n\t{\n\t\t\"path\" \"/a\"\n\t}\n") + "}\n"},
    };
    const auto time = [](const char* name, const std::string& text, auto read) {
        double least = 1e9;
        std::string why;
        bool whole = false;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            whole = read(text, why);
            least = std::min(least, Milliseconds(std::chrono::steady_clock::now() - start));
        }
        std::printf("  %-26s %7.2f ms  %s\n", name, least, whole ? "read" : ("skipped: " + why).c_str());
    };
    std::printf("launchers' files of 1 MiB, least of 5 readings:\n");
    for (const auto& [name, text] : yaml)
        time(name, text,
             [](const std::string& t, std::string& why) { return !!YamlValuesNamed(t, "prefix", why); });
    for (const auto& [name, text] : json)
        time(name, text, [](const std::string& t, std::string& why) { return !!HeroicWinePrefixes(t, why); });
    for (const auto& [name, text] : vdf)
        time(name, text, [](const std::string& t, std::string& why) { return !!SteamLibraries(t, why); });
}

}  // namespace

int main(int argc, char** argv) {
    int prefixes = 30;
    int megabytes = 20;
    int runs = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--prefixes")
            prefixes = value;
        else if (option == "--megabytes")
            megabytes = value;
        else if (option == "--runs")
            runs = value;
    }
    if (prefixes < 1 || megabytes < 1 || runs < 1 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: prefix_search [--prefixes N] [--megabytes N] [--runs N]\n");
        return 2;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kolvetx-bench-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = fs::path(root) / "home";
    const fs::path compatdata = home / ".local/share/Steam/steamapps/compatdata";
    const std::size_t bytes = static_cast<std::size_t>(megabytes) << 20;
    const std::string plain = SystemReg(bytes, false);
    const std::string game = SystemReg(bytes, true);
    std::vector<fs::path> files;
    for (int i = 0; i < prefixes; ++i) {
        const fs::path prefix = compatdata / std::to_string(1000 + i) / "pfx";
        fs::create_directories(prefix);
        files.push_back(prefix / "system.reg");
        std::ofstream(files.back(), std::ios::binary) << (i + 1 == prefixes ? game : plain);
    }

    const HomeFolders folders{home.string(), (home / ".local/share").string(), (home / ".config").string()};
    std::vector<double> times;
    long long read = 0;
    std::size_t found = 0;
    for (int run = 0; run <= runs; ++run) {
        const long long before = BytesRead();
        const auto start = std::chrono::steady_clock::now();
        PrefixSearch search = SearchWinePrefixes(folders);
        found = PrefixesHoldingKey(search, kGameKey).size();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        read = BytesRead() - before;
        if (run > 0) times.push_back(Milliseconds(elapsed));  // the first only warms what the writes left
    }

    std::vector<double> whole;
    std::vector<char> buffer(1 << 20);
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            }
        }
        whole.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    }
    fs::remove_all(root);

    std::printf("%d prefixes, system.reg of %d MiB each (%d MiB in all); prefixes holding the game: %zu\n",
                prefixes, megabytes, prefixes * megabytes, found);
    std::printf(
        "search, warm page cache, %d runs: median %.2f ms, least %.2f ms, most %.2f ms; %.1f KiB read\n",
        runs, Median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), static_cast<double>(read) / 1024.0);
    std::printf("for comparison, reading every system.reg whole: median %.1f ms\n", Median(whole));
    LauncherFileFigures();
    return found == 1 ? 0 : 1;
}
