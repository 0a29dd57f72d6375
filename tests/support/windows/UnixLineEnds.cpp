// Under Wine the test output goes to Unix tools (CTest reads the test list
// from it): plain "\n" line ends, not the C runtime's text-mode "\r\n".
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool kBinaryOutput = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
