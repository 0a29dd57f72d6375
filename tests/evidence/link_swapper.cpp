// Plants symbolic links at the given names, over and over as fast as it can,
// as a hostile owner of a save's folder would against a privileged run:
//   link_swapper SECONDS TARGET NAME...
// Each NAME becomes a link to TARGET by a rename of a fresh link over it, and
// is removed again between rounds, so every instant offers either. Prints
// how many links it planted.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS TARGET NAME...\n", argv[0]);
        return 2;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[1]));
    const std::string target = argv[2];
    long planted = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 3; i < argc; ++i) {
            const std::string name = argv[i];
            const std::string fresh = name + ".swap";
            unlink(fresh.c_str());
            if (symlink(target.c_str(), fresh.c_str()) == 0 && rename(fresh.c_str(), name.c_str()) == 0)
                ++planted;
        }
        for (int i = 3; i < argc; ++i) {
            unlink(argv[i]);
        }
    }
    std::printf("%ld\n", planted);
    return 0;
}
