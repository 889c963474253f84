#pragma once
// A shell command line run to its end with its output captured: how the
// tests of the command-line tools start a tool.

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

struct CommandRun {
    int code = -1;    // the exit code; -1 when the shell did not run
    std::string out;  // standard output (with standard error when merged)
    std::string err;  // standard error when kept apart
};

// Runs `command` through the shell with standard input from /dev/null; its
// output goes through files "out", "err" and "rc" of `scratch` (replaced by
// each run). With `mergeErrors` standard error goes into `out` as well.
inline CommandRun runCommand(const std::string& command, const TempDir& scratch, bool mergeErrors = false) {
    const std::string outFile = scratch.file("out");
    const std::string errFile = scratch.file("err");
    const std::string rcFile = scratch.file("rc");
    const std::string errors = mergeErrors ? std::string("2>&1") : "2>'" + errFile + "'";
    const std::string line = command + " >'" + outFile + "' " + errors + " </dev/null; echo $? > '" + rcFile + "'";
    CommandRun run;
    if (std::system(line.c_str()) != 0) {
        return run;
    }
    run.out = fileText(outFile);
    if (!mergeErrors) {
        run.err = fileText(errFile);
    }
    std::ifstream rc(rcFile);
    rc >> run.code;
    return run;
}

}  // namespace test_support
