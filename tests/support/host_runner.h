// Runs the substitute host as a child process with its standard output and standard error
// kept apart.
#pragma once

#include "platform/text.h"

#include <string>

namespace testing_support {

struct HostRun {
    bool started = false;
    int exitCode = -1;  // -1 when it did not end in time
    std::string out;
    std::string err;
};

// Runs exe (a full path) with the command line tail, bounded by timeoutMs.
HostRun RunHost(const WideString& exe, const WideString& arguments, unsigned timeoutMs = 60000);
// The host of the build's bin folder.
HostRun RunBuiltHost(const WideString& arguments, unsigned timeoutMs = 60000);

}  // namespace testing_support
