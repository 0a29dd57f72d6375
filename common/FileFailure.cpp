#include "FileFailure.h"

#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"

void FailOnFile(MessageId what, const std::string& path, DWORD code, const std::string& source) {
    throw UnplannedFailure(what, {AnsiToUtf8(path), DescribeSystemError(code), AnsiToUtf8(source)});
}

void FailOnFile(const std::string& what, const std::string& path, DWORD code) {
    throw UnplannedFailure(what + " \"" + AnsiToUtf8(path) + "\": " + DescribeSystemError(code));
}
