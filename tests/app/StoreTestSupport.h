#pragma once
// Helpers shared by the save-store tests: a private temporary data folder that is removed
// with everything in it, and raw file access for damaging saves on purpose.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>

namespace vexlo::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return _path; }

    // Names of the files in the folder whose name contains `part`.
    std::vector<std::string> filesContaining(std::string const& part) const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(_path)) {
            std::string name = entry.path().filename().string();
            if (name.find(part) != std::string::npos)
                names.push_back(name);
        }
        return names;
    }

private:
    std::filesystem::path _path;
};

// A forked child that is killed and reaped when the test leaves the scope early (a failed
// ASSERT), so that no writer outlives its test or its folder.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid)
        : _pid(pid)
    {
    }
    ~ChildGuard()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
    }
    ChildGuard(ChildGuard const&) = delete;
    ChildGuard& operator=(ChildGuard const&) = delete;

    // The child has been reaped by the test itself.
    void release() { _pid = -1; }

private:
    pid_t _pid;
};

inline std::string readBytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace vexlo::testing
