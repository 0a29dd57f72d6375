// Kills a program with SIGKILL at many instants of its run and checks, after
// each kill, that the file it rewrites holds exactly the old or exactly the new
// bytes, and that a later run still succeeds.
//
//   kill_harness --target FILE [--backup FILE] [--stdin FILE] [--kills N]
//                [--seed S] [--at MS] [--label TEXT] [--ignore-stamps]
//                -- PROGRAM [ARGS...]
//
// The instants are stratified over 110% of the program's measured run time, so
// every part of the run gets its share (the default 220 leave some 200 inside
// the run); the same seed gives the same instants.
// --at replays a single instant (milliseconds after the start).
// --ignore-stamps: for a Wine registry file, the new file may differ from a
// full run's only in the time stamps of its key lines ("[key] 123", "#time=").
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;

// An empty backup turns the backup checks off, and a set atMs replaces the drawn instants by that
// single one.
struct Options {
    std::string target;
    std::string backup;
    std::string stdinFile = "/dev/null";
    int kills = 220;
    std::uint64_t seed = 0;
    // Kept apart from seed because 0 is a seed one may ask for; when it is false, main draws a
    // random one.
    bool seedGiven = false;
    std::optional<double> atMs;
    std::string label = "kill test";
    bool ignoreStamps = false;
    std::vector<std::string> command;
};

// Status 2 marks a test that could not be carried out, apart from the 1 that main returns when a
// kill did damage.
[[noreturn]] void Die(const std::string& text) {
    std::fprintf(stderr, "kill_harness: %s\n", text.c_str());
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    int i = 1;
    // Moves i onto the value it returns, so the loop's own ++i then lands on the next option. With
    // i at "--kills" in "--kills 50 --seed 7", it returns "50" and the loop goes on at "--seed".
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) Die(std::string("missing value after ") + name);
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Takes the rest as it stands, so options of the program that look like this tool's
            // own are passed on to it.
            for (++i; i < argc; ++i) options.command.emplace_back(argv[i]);
            break;
        }
        if (arg == "--target") {
            options.target = value("--target");
        } else if (arg == "--backup") {
            options.backup = value("--backup");
        } else if (arg == "--stdin") {
            options.stdinFile = value("--stdin");
        } else if (arg == "--kills") {
            options.kills = std::stoi(value("--kills"));
        } else if (arg == "--seed") {
            options.seed = std::stoull(value("--seed"));
            options.seedGiven = true;
        } else if (arg == "--at") {
            options.atMs = std::stod(value("--at"));
        } else if (arg == "--ignore-stamps") {
            options.ignoreStamps = true;
        } else if (arg == "--label") {
            options.label = value("--label");
        } else {
            Die("unknown argument " + arg);
        }
    }
    if (options.target.empty() || options.command.empty()) Die("usage: see the comment at the top");
    if (options.kills < 1) Die("--kills must be at least 1");
    return options;
}

std::optional<Bytes> ReadWhole(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    Bytes bytes;
    // The size merely saves reallocations; the loop below reads to the end of the file, whatever
    // fstat said.
    if (fstat(fd, &info) == 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 1 << 16> piece{};
    for (;;) {
        const ssize_t got = read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.insert(bytes.end(), piece.data(), piece.data() + got);
    }
    close(fd);
    return bytes;
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Die("cannot create " + path);
    // write may take fewer bytes than offered, so each round goes on from what has been written so
    // far.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Die("cannot write " + path);
        done += static_cast<std::size_t>(put);
    }
    close(fd);
}

// Which of the two expected contents a file holds, read in pieces: a 64 MiB
// save is compared hundreds of times.
struct Match {
    bool exists = false;
    bool old = false;
    bool neu = false;
};

// Size decides first: a candidate of another length is out before a byte is read, and if both are
// out the loop does not run. Otherwise both are compared in the same pass, which stops as soon as
// neither can match. Old and new of equal length start out both true and part at the first piece
// that differs.
Match Compare(const std::string& path, const Bytes& old, const Bytes& neu) {
    Match match;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return match;
    match.exists = true;
    struct stat info {};
    // If fstat fails, SIZE_MAX stands for a size that neither candidate has, so the result is
    // neither old nor new.
    const auto size = fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : SIZE_MAX;
    match.old = size == old.size();
    match.neu = size == neu.size();
    // Static, so the 1 MiB buffer neither burdens the stack nor is set up anew on each call. Two
    // calls must therefore not run at the same time.
    static std::array<char, 1 << 20> piece;
    std::size_t offset = 0;
    while (match.old || match.neu) {
        const ssize_t got = read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            match.old = match.neu = false;
            break;
        }
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        // The file has grown since fstat. Going on would let memcmp run past the end of the
        // expected bytes; below this check a candidate still true has exactly size bytes, so
        // offset + n stays inside it.
        if (offset + n > size) {
            match.old = match.neu = false;
            break;
        }
        match.old = match.old && std::memcmp(piece.data(), old.data() + offset, n) == 0;
        match.neu = match.neu && std::memcmp(piece.data(), neu.data() + offset, n) == 0;
        offset += n;
    }
    // The file ended sooner than its size said: with 5000 expected and 4096 read, a match so far
    // covers just a prefix and does not count.
    if (offset != size) match.old = match.neu = false;
    close(fd);
    return match;
}

// A registry file's text without its time stamps.
Bytes WithoutStamps(const Bytes& text) {
    Bytes out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string_view line(text.data() + start, end - start);
        // The value after the sign is dropped but the line stays, so a missing or additional stamp
        // line still shows as a difference.
        if (line.starts_with("#time=")) {
            line = "#time=";
        } else if (line.starts_with('[')) {
            // Searches from the right, so a "] " within the key's name does not cut it short: "[a]
            // b] 123" becomes "[a] b]". A key line without a stamp stays as it is.
            const auto close = line.rfind("] ");
            if (close != std::string_view::npos) line = line.substr(0, close + 1);
        }
        out.insert(out.end(), line.begin(), line.end());
        // Added to the last line even where the text had none; both sides of a comparison must
        // therefore have gone through this function.
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// "saves/a.bin" gives "saves", and a bare "a.bin" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Names starting with a dot are included, since temporary files often have such names.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) Die("cannot list " + folder);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

// Without a slash find_last_of returns npos, and npos + 1 wraps around to 0, so the whole path is
// the name.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Runs the command; answers the pid at once.
pid_t Start(const Options& options, const std::string& errorLog) {
    // The child turns into the program by exec, with no shell in between, so the pid returned is
    // the program's own and a SIGKILL sent to it strikes the program directly.
    const pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
        const int in = open(options.stdinFile.c_str(), O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        // An empty errorLog discards the errors together with the output. A given log is
        // truncated, so it holds the errors of the latest logged run.
        const int err = errorLog.empty() ? out : open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 tells that the streams could not be set up, 127 below that the program could
        // not be executed.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const auto& arg : options.command) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Reaps the child and folds both ways of ending into one number: an exit status as it is, a signal
// as 128 plus its number. A run ended by SIGKILL, signal 9, thus gives 137.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) Die("waitpid failed");
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Holds the two reference contents and the folder's first state, and judges files against them.
// old_ is read at construction, new_ comes from the first full run, so Calibrate must run before
// Check, Classify or BackupHoldsOld. The target's folder should belong to the test: Reset unlinks
// files there that were absent at construction.
class Harness {
public:
    explicit Harness(Options options)
        : options_(std::move(options)), folder_(FolderOf(options_.target)), errorLog_(TempLogPath()) {
        auto old = ReadWhole(options_.target);
        if (!old) Die("cannot read " + options_.target);
        old_ = std::move(*old);
        initial_ = Listing(folder_);
    }
    ~Harness() { unlink(errorLog_.c_str()); }

    // Puts the folder back as it was: the old bytes under a fresh inode (a
    // backup link must not share it) and nothing the runs left behind.
    void Reset() const {
        // The target is in initial_ itself, so this loop passes over it; it is replaced separately
        // below.
        for (const auto& name : Listing(folder_)) {
            if (initial_.count(name) == 0) unlink((folder_ + "/" + name).c_str());
        }
        unlink(options_.target.c_str());
        WriteWhole(options_.target, old_);
    }

    // Runs the command to its end a few times: the new bytes and the run time.
    double Calibrate() {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            // Done before the clock starts, so that restoring a large file does not count as run
            // time.
            Reset();
            const auto start = Clock::now();
            const int status = Wait(Start(options_, errorLog_));
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (status != 0)
                Die("a full run failed with status " + std::to_string(status) + ": " + LastErrors());
            // The first run defines the new bytes and the later two must reproduce them. Without
            // that, a program whose output varies would look damaged after a harmless kill.
            if (i == 0) {
                auto after = ReadWhole(options_.target);
                if (!after) Die("the full run left no " + options_.target);
                if (*after == old_) Die("the full run changed nothing: the test would prove nothing");
                // Stored without stamps when they are to be ignored; Check strips the file under
                // test in the same way before comparing.
                new_ = options_.ignoreStamps ? WithoutStamps(*after) : std::move(*after);
            } else if (!Check(options_.target, old_).neu) {
                Die("two full runs wrote different bytes");
            }
        }
        std::sort(times.begin(), times.end());
        // The middle of three: times of 80, 95 and 300 ms give 95, so one slow start does not
        // stretch the window.
        return times[1];
    }

    // Mixed stands for any content that is neither of the accepted ones, including an empty or
    // cut-off file.
    enum class State { Old, New, Missing, Mixed };

    // With oldBytes null the old content is not accepted, and a file that still holds it comes out
    // as Mixed. That suits the check after a later run, which must have finished the job; directly
    // after a kill the old bytes are passed and either content will do.
    State Classify(const std::string& path, const Bytes* oldBytes) const {
        const Match match = Check(path, oldBytes != nullptr ? *oldBytes : old_);
        if (!match.exists) return State::Missing;
        if (oldBytes != nullptr && match.old) return State::Old;
        if (match.neu) return State::New;
        return State::Mixed;
    }

    // Entries that are neither the folder's own nor the expected backup.
    std::vector<std::string> Strays() const {
        std::vector<std::string> strays;
        for (const auto& name : Listing(folder_)) {
            // The backup is recognised by its bare name, whatever folder its path gives.
            if (initial_.count(name) == 0 && (options_.backup.empty() || name != BaseName(options_.backup))) {
                strays.push_back(name);
            }
        }
        return strays;
    }

    // A missing backup gives false as well, so callers ask only when one is expected or known to
    // exist.
    bool BackupHoldsOld() const { return Check(options_.backup, old_).old; }

    Match Check(const std::string& path, const Bytes& old) const {
        if (!options_.ignoreStamps) return Compare(path, old, new_);
        Match match;
        const auto bytes = ReadWhole(path);
        if (!bytes) return match;
        match.exists = true;
        // The old side is compared to the last byte even when stamps are ignored: a file that was
        // not replaced must still have its old stamps. Only the new side is compared without them.
        match.old = *bytes == old;
        match.neu = WithoutStamps(*bytes) == new_;
        return match;
    }

    // Trailing newlines go so that the text fits into a one-line problem report.
    std::string LastErrors() const {
        const auto text = ReadWhole(errorLog_);
        std::string line = text ? std::string(text->begin(), text->end()) : "";
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    const Options& options() const { return options_; }
    const std::string& errorLog() const { return errorLog_; }
    const Bytes& old() const { return old_; }

private:
    static std::string TempLogPath() {
        // mkstemp overwrites the X's in this array, so it must be writable. The file is created
        // here and closed at once; runs open it again by name.
        char name[] = "/tmp/kill_harness_log.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) Die("cannot create a log file");
        close(fd);
        return name;
    }

    // Must stay declared before folder_: members are initialised in this order, and the
    // constructor works out folder_ from options_.target after the argument has been moved from.
    Options options_;
    std::string folder_;
    std::string errorLog_;
    Bytes old_;
    Bytes new_;
    std::set<std::string> initial_;
};

// One row of the final table. The counts are of kills, so bad goes up once however many problems a
// kill caused, and old plus neu falls short of kills where the file was missing or mixed.
struct Bucket {
    int kills = 0, old = 0, neu = 0, bad = 0, finished = 0, strays = 0, kept = 0;
};

// A later run over whatever the kill left must finish the job. What the kill
// left may stay if that run did not trip over it (a uniquely named temporary
// file); anything new is a fault.
void CheckLaterRun(const Harness& harness, const std::vector<std::string>& leftByKill, Bucket& bucket,
                   std::vector<std::string>& problems) {
    const Options& options = harness.options();
    // Started without a Reset in between, so it meets the target, backup and temporary files just
    // as the kill left them.
    const int status = Wait(Start(options, harness.errorLog()));
    if (status != 0) {
        problems.push_back("a later run failed with status " + std::to_string(status) + ": " +
                           harness.LastErrors());
    } else if (harness.Classify(options.target, nullptr) != Harness::State::New) {
        problems.push_back("a later run did not leave the new bytes");
    }
    // Stricter than the check after the kill, which accepts that no backup exists yet: once a run
    // has completed, the backup must be there.
    if (!options.backup.empty() && !harness.BackupHoldsOld()) {
        problems.push_back("after a later run the backup does not hold the old bytes");
    }
    // If the kill left "t1" and the folder now holds "t1" and "t2", the first counts as kept and
    // the second becomes a problem.
    bool kept = false;
    for (const auto& stray : harness.Strays()) {
        if (std::find(leftByKill.begin(), leftByKill.end(), stray) != leftByKill.end()) {
            kept = true;
        } else {
            problems.push_back("left behind by a later run: " + stray);
        }
    }
    if (kept) ++bucket.kept;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (!options.seedGiven) options.seed = std::random_device{}();
    Harness harness(options);

    const double runMs = harness.Calibrate();
    // The additional tenth covers runs that take longer than the middle one, so their last steps
    // get kills too.
    const double windowMs = runMs * 1.1;
    std::mt19937_64 random(options.seed);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    std::vector<double> instants;
    if (options.atMs) {
        instants.push_back(*options.atMs);
    } else {
        // One instant falls at random into each of equal slices. With 220 kills over 110 ms a
        // slice is 0.5 ms, and for i = 3 a draw of 0.4 gives 3.4 / 220 * 110 = 1.7 ms.
        for (int i = 0; i < options.kills; ++i)
            instants.push_back((i + within(random)) / options.kills * windowMs);
    }

    std::printf("%s: seed %llu, %zu kills over %.1f ms (a full run takes %.1f ms), target %s\n",
                options.label.c_str(), static_cast<unsigned long long>(options.seed), instants.size(),
                windowMs, runMs, options.target.c_str());
    std::printf("replay: %s --seed %llu --kills %d (or --at MS for one instant)\n", argv[0],
                static_cast<unsigned long long>(options.seed), options.kills);

    constexpr int kBuckets = 10;
    std::array<Bucket, kBuckets + 1> buckets{};  // the last row: kills after the run ended
    int failures = 0;
    int hits = 0;
    // Runs under the kill loop can be faster than the calibration: when fewer
    // than the asked-for kills hit the running program, more instants are
    // drawn from the early part of the run, where a kill always lands.
    const std::size_t mostInstants = instants.size() * 3;
    // The size is read anew each round because the body may append instants; for the same reason
    // the instant is copied, as an append can move the vector's storage.
    for (std::size_t k = 0; k < instants.size(); ++k) {
        const double at = instants[k];
        harness.Reset();
        // Taken before the fork, as in Calibrate, so that an instant and the measured run time
        // count from the same point.
        const auto start = Clock::now();
        const pid_t pid = Start(options, "");
        std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(at));
        // The child has not been waited for yet, so its pid cannot have been given to another
        // process, even if the program has already ended.
        kill(pid, SIGKILL);
        const int status = Wait(pid);
        const bool finished = status != 128 + SIGKILL;
        if (!finished) ++hits;
        // Looks at the hits when the last instant is reached and appends one more at a time until
        // enough have struck. They come from the first 70% of the run time; a replay with --at
        // stays at its single instant.
        if (!options.atMs && k + 1 == instants.size() && hits < options.kills &&
            instants.size() < mostInstants) {
            instants.push_back(within(random) * runMs * 0.7);
        }
        // With a run of 100 ms, an instant of 37 ms goes to row 3 and one of 104 ms to row 10, the
        // last. The minimum keeps a late --at inside the array.
        const int row = std::min(kBuckets, static_cast<int>(at / runMs * kBuckets));
        Bucket& bucket = buckets[row];
        ++bucket.kills;
        if (finished) ++bucket.finished;

        std::vector<std::string> problems;
        // Old and new are equally good here: the kill may fall before or after the replacement,
        // but not leave anything in between.
        switch (harness.Classify(options.target, &harness.old())) {
            case Harness::State::Old:
                ++bucket.old;
                break;
            case Harness::State::New:
                ++bucket.neu;
                break;
            case Harness::State::Missing:
                problems.push_back("the file is gone");
                break;
            case Harness::State::Mixed:
                problems.push_back("the file holds neither the old nor the new bytes");
                break;
        }
        // The status says something about the program just when it ended by itself; after a hit it
        // merely reflects the kill.
        if (finished && status != 0)
            problems.push_back("the run ended by itself with status " + std::to_string(status));
        if (!options.backup.empty() && access(options.backup.c_str(), F_OK) == 0 &&
            !harness.BackupHoldsOld()) {
            problems.push_back("the backup does not hold the old bytes");
        }
        // Must be taken before the later run, which needs this list to tell the kill's leftovers
        // from its own.
        const std::vector<std::string> leftByKill = harness.Strays();
        if (!leftByKill.empty()) ++bucket.strays;

        if (finished) {
            // The kill came too late: the run must have ended cleanly.
            for (const auto& stray : leftByKill) problems.push_back("left behind by a whole run: " + stray);
        } else {
            CheckLaterRun(harness, leftByKill, bucket, problems);
        }

        if (!problems.empty()) {
            ++bucket.bad;
            ++failures;
            std::printf("FAIL kill %zu at %.3f ms:", k, at);
            for (const auto& problem : problems) std::printf(" %s;", problem.c_str());
            std::printf("\n");
        }
    }
    // Leaves the target with its old bytes and clears what the last run left, so the folder can
    // serve for another test.
    harness.Reset();

    const char* header = "\n%-16s %6s %6s %6s %6s %10s %10s %10s\n";
    const char* row = "%-16s %6d %6d %6d %6d %10d %10d %10d\n";
    std::printf(header, "instant (% run)", "kills", "old", "new", "bad", "temp left", "temp kept",
                "run ended");
    Bucket total;
    // Runs up to and including kBuckets, since the array has one more row than the ten shares of
    // the run.
    for (int r = 0; r <= kBuckets; ++r) {
        const Bucket& b = buckets[r];
        char range[32];
        if (r < kBuckets)
            std::snprintf(range, sizeof range, "%3d-%3d%%", r * 10, r * 10 + 10);
        else
            std::snprintf(range, sizeof range, "after the end");
        std::printf(row, range, b.kills, b.old, b.neu, b.bad, b.strays, b.kept, b.finished);
        total.kills += b.kills;
        total.old += b.old;
        total.neu += b.neu;
        total.bad += b.bad;
        total.strays += b.strays;
        total.kept += b.kept;
        total.finished += b.finished;
    }
    std::printf(row, "total", total.kills, total.old, total.neu, total.bad, total.strays, total.kept,
                total.finished);
    std::printf("kills that hit the running program: %d of %d\n", total.kills - total.finished, total.kills);
    std::printf(
        "temp left: kills after which a temporary file remained; temp kept: of those, still there after the\n"
        "later run, which did not trip over it (a later run must always succeed and leave nothing new).\n");
    std::printf("%s: %s\n", options.label.c_str(), failures == 0 ? "PASS" : "FAIL");
    // One bad kill is enough for status 1, which lets a calling script tell the result without
    // reading the table.
    return failures == 0 ? 0 : 1;
}
