// testutil.h - helpers shared by the tests.
#pragma once

#include <functional>
#include <string>

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes. The process's current directory is
// restored as well if the test changed it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes bytes to a file below the directory (creating parent
    // directories); returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // The bytes of a file, "" when it cannot be read.
    static std::string read(const std::string& path);

private:
    std::string path_;
    std::string savedCwd_;
};

// Starts the window system once per test program (offscreen under ctest).
// false when there is none.
bool startWindowSystemForTests();

// Runs work in a child process armed to kill itself at the named point
// (setKillPoint). true when the child died there; false when it ran to the
// end or failed otherwise. The child never returns into the test.
bool killedAt(const char* point, const std::function<void()>& work);
