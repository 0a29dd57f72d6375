// Stores one text value through the registry writer, as a program built on
// the helpers would: set_reg_value KEY NAME TEXT. Exit 0 when it answered true.
#include "mCommReg.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s KEY NAME TEXT\n", argv[0]);
        return 2;
    }
    const bool stored = SetRegValue(HKEY_LOCAL_MACHINE, argv[1], argv[2], TypedValue(std::string(argv[3])));
    return stored ? 0 : 1;
}
