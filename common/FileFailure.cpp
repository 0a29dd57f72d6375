/*
 * Turns a failed file operation into an UnplannedFailure, with the path as {1} and the system's
 * description as {2}.
 */
#include "FileFailure.h"

#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"

void FailOnFile(MessageId what, const std::string& path, DWORD code) {
    throw UnplannedFailure(what, {AnsiToUtf8(path), DescribeSystemError(code)});
}
