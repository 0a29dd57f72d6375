#include "FileFailure.h"

#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"

void FailOnFile(const std::string& what, const std::string& path, DWORD code) {
    throw UnplannedFailure(what + " \"" + AnsiToUtf8(path) + "\": " + DescribeSystemError(code));
}
