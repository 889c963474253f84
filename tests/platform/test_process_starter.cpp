// The detached process starter: a program started without a shell, with its
// path as argv[0]; a path that cannot be run is reported, not started.

#include "platform/os/process_starter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(ProcessStarter, StartsTheProgramByPathWithoutAShell) {
    test_support::TempDir dir;
    const std::string fifo = dir.file("said");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A name a shell would split and expand: started as it stands.
    const std::string program = dir.file("patch $HOME; x.sh");
    std::ofstream(program) << "#!/bin/sh\necho \"$0|$#\" > '" << fifo << "'\n";
    ASSERT_TRUE(platform::os::makeOwnerExecutable(program));

    platform::os::DetachedProcessStarter starter;
    std::string error;
    ASSERT_TRUE(starter.start(program, &error)) << error;
    std::ifstream in(fifo);  // blocks until the program writes
    std::string said;
    std::getline(in, said);
    EXPECT_EQ(said, program + "|0");
}

TEST(ProcessStarter, ReportsWhatCannotBeRun) {
    test_support::TempDir dir;
    const std::string plain = dir.file("not-executable");
    std::ofstream(plain) << "#!/bin/sh\n";
    platform::os::DetachedProcessStarter starter;
    for (const std::string& path : {dir.file("missing"), plain}) {
        std::string error;
        EXPECT_FALSE(starter.start(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
