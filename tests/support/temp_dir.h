#pragma once
// Temporary folders for tests.

#include <string>

namespace test_support {

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Without '/' at the end.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The user-data root ("<XDG_DATA_HOME>/NIVREX/") of this test process; the
// test main points XDG_DATA_HOME at a fresh folder for each process.
std::string userDataRoot();

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);

// Waits until the file (a log another process writes) holds `text`, for at
// most a minute (a generous guard: the machine may be loaded); the file's
// content then.
std::string waitForFileText(const std::string& path, const std::string& text);

// The crash reports ("errorlog*.txt") a game left in the user-data root
// `root` (ending in '/'), each after a line with its name; empty when none.
// For the failure message of a test whose game ended abnormally.
std::string crashReportsText(const std::string& root);

}  // namespace test_support
