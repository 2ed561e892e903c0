/*
 * Checks that _wfopen finds a file whose name on disk is UTF-8, and that failures return null with
 * errno set.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <win32/crt.h>

#include "TempDir.h"

TEST(WideFileOpen, OpensTheUtf8NamedFileAndReportsWhatDoesNot) {
    TempDir dir;
    const std::string name = "r\xC3\xA9glages \xE2\x82\xAC.ini";  // "réglages €.ini"
    std::ofstream(dir.file(name)) << "[KVEncoder]\n";

    FILE* file = _wfopen(dir.wfile(name).c_str(), L"rb");
    ASSERT_NE(nullptr, file);
    char first = 0;
    EXPECT_EQ(1u, std::fread(&first, 1, 1, file));
    EXPECT_EQ('[', first);
    std::fclose(file);

    // Cleared first, so the ENOENT below must come from the failed open and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(nullptr, _wfopen(dir.wfile("absent.ini").c_str(), L"rb"));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(nullptr, _wfopen(nullptr, L"rb"));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(nullptr, _wfopen(dir.wfile(name).c_str(), nullptr));
    EXPECT_EQ(EINVAL, errno);
}
