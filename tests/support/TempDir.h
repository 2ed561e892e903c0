// A private folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <win32/format.h>

// Copying is deleted because two owners would both remove the folder.
class TempDir {
public:
    TempDir() {
        // mkdtemp fills in the X's inside the string itself; on failure m_path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvplatform-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~TempDir() {
        // Errors are swallowed so that the destructor doesn't throw.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::wstring wfile(const std::string& name) const { return KvWiden(file(name)); }
    // Ends in a slash, so a file name can follow directly.
    std::wstring wfolder() const { return KvWiden(m_path + "/"); }

private:
    std::string m_path;
};
