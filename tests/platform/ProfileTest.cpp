/*
 * Checks reading and writing of INI files through the private profile calls. Each fixture test
 * starts from a freshly written settings.ini whose lines each hold one parsing case, reads it back
 * as numbers or strings, and in the writing test changes it and looks at the raw text too. Paths
 * are built from the TempDir, so no test sees another's edits.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <win32/profile.h>

#include "TempDir.h"

namespace {

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream out(dir.file("settings.ini"));
        // The blanks inside [ Other ], the carriage return after 9 and the commented-out
        // preset_mode=1 are deliberate: the section must match as Other and its value must read as
        // 9.
        out << "; a comment = 1\n"
               "[Encoder]\n"
               "preset_mode = 3\n"
               "Profile=66\n"
               "hexval=0x10\n"
               "neg = -12\n"
               "plus=+8\n"
               "trailing=25abc\n"
               "empty=\n"
               "quoted = \"two words \"\n"
               "quotednum = \" 42\"\n"
               "emptyquotes = \"\"\n"
               "\n"
               "[ Other ]\n"
               "preset_mode=9\r\n"
               ";preset_mode=1\n";
    }
    std::wstring path() const { return dir.wfile("settings.ini"); }
    // Returns a string built from the local buffer, so values longer than 63 characters would be
    // cut.
    std::wstring read(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"") const {
        wchar_t buffer[64];
        GetPrivateProfileStringW(section, key, fallback, buffer, 64, path().c_str());
        return buffer;
    }
    TempDir dir;
};

TEST_F(Profile, IntegerRules) {
    struct Row {
        const wchar_t* section;
        const wchar_t* key;
        INT fallback;
        INT expected;
    };
    // Parsing stops at the first character that isn't a digit: 0x10 gives 0 and not the fallback
    // 5, and 25abc gives 25. A value with no text gives the fallback, as both empty and
    // emptyquotes show. For quotednum the quotes go first, then the leading blank is skipped,
    // leaving 42.
    const Row rows[] = {
        {L"Encoder", L"preset_mode", 0, 3},   {L"Encoder", L"preset_mode ", 0, 3},   // blanks in the query
        {L"encoder", L"PRESET_MODE", 0, 3},   {L"ENCODER", L"profile", 0, 66},       // case
        {L"Encoder", L"hexval", 5, 0},        {L"Encoder", L"neg", 0, -12},          // decimal digits only
        {L"Encoder", L"plus", 0, 8},          {L"Encoder", L"trailing", 0, 25},
        {L"Encoder", L"empty", 4, 4},         {L"Encoder", L"missing", 7, 7},        // default
        {L"Nowhere", L"preset_mode", -1, -1}, {L"Other", L"preset_mode", 0, 9},      // sections
        {L"Encoder", L"quotednum", 0, 42},    {L"Encoder", L"emptyquotes", 6, 6},    // read as the string form
    };
    // The call returns an unsigned number, so -12 comes back as 4294967284 and the expected value
    // is cast to match.
    for (const Row& row : rows)
        EXPECT_EQ(static_cast<UINT>(row.expected), GetPrivateProfileIntW(row.section, row.key, row.fallback, path().c_str()))
            << KvNarrow(row.section) << "/" << KvNarrow(row.key);
    EXPECT_EQ(11u, GetPrivateProfileIntW(L"Encoder", L"preset_mode", 11, dir.wfile("absent.ini").c_str()));
}

TEST_F(Profile, StringRules) {
    EXPECT_EQ(L"3", read(L"Encoder", L"preset_mode "));
    EXPECT_EQ(L"two words ", read(L"Encoder", L"quoted"));
    // A key that is present but empty counts as found, so the fallback isn't used.
    EXPECT_EQ(L"", read(L"Encoder", L"empty", L"unused"));
    // Trailing blanks are dropped from the fallback, whereas those inside quotes in the file are
    // kept above.
    EXPECT_EQ(L"fallback", read(L"Encoder", L"missing", L"fallback  "));
    wchar_t small[4];
    // Room for three characters and the terminator; the result counts the three.
    EXPECT_EQ(3u, GetPrivateProfileStringW(L"Encoder", L"quoted", L"", small, 4, path().c_str()));
    EXPECT_EQ(L"two", std::wstring(small));

    wchar_t list[64];
    DWORD length = GetPrivateProfileStringW(nullptr, nullptr, L"", list, 64, path().c_str());
    // A null section lists the section names, each ended by a null: 7 + 1 + 5 + 1 = 14. The
    // explicit length is needed because the string would otherwise end at the first null.
    EXPECT_EQ(std::wstring(L"Encoder\0Other\0", 14), std::wstring(list, length));
}

TEST_F(Profile, WritesChangeOnlyWhatWasSet) {
    const std::wstring file = path();
    // Matches the existing section and key despite the case, so the value is replaced and no
    // second key appears.
    EXPECT_TRUE(WritePrivateProfileStringW(L"encoder", L"PRESET_MODE", L"5", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(L"Encoder", L"added", L"x y", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(L"New", L"key", L"1", file.c_str()));
    // A null value deletes the key; on the next line a null key deletes the whole section.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Encoder", L"neg", nullptr, file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(L"Other", nullptr, nullptr, file.c_str()));
    // A line break would split the entry in two, so the write is refused.
    EXPECT_FALSE(WritePrivateProfileStringW(L"Encoder", L"bad", L"two\nlines", file.c_str()));

    EXPECT_EQ(5u, GetPrivateProfileIntW(L"Encoder", L"preset_mode", 0, file.c_str()));
    EXPECT_EQ(L"x y", read(L"Encoder", L"added"));
    EXPECT_EQ(1u, GetPrivateProfileIntW(L"New", L"key", 0, file.c_str()));
    EXPECT_EQ(99u, GetPrivateProfileIntW(L"Encoder", L"neg", 99, file.c_str()));
    EXPECT_EQ(99u, GetPrivateProfileIntW(L"Other", L"preset_mode", 99, file.c_str()));
    EXPECT_EQ(66u, GetPrivateProfileIntW(L"Encoder", L"Profile", 0, file.c_str()));

    std::ifstream in(dir.file("settings.ini"));
    // Read as raw text, because the profile calls can't show whether comments and blank lines were
    // kept.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("; a comment = 1\n"));
    EXPECT_NE(std::string::npos, text.find("added=x y\n\n[New]"));  // inserted before the blank line
}

TEST_F(Profile, WriteCreatesTheFile) {
    const std::wstring file = dir.wfile("fresh.ini");
    EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    // The lambda copies the text into a string before its buffer goes out of scope.
    EXPECT_EQ(L"v", [&] {
        wchar_t buffer[8];
        GetPrivateProfileStringW(L"S", L"k", L"", buffer, 8, file.c_str());
        return std::wstring(buffer);
    }());
}

}  // namespace
