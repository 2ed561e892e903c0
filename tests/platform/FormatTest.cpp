/*
 * Checks the wide formatter, its bounded variants and the conversions between wide, UTF-8 and
 * UTF-16 text. The table test formats each row while the array is being built and compares the
 * results in one loop afterwards. The other tests cover what a table row can't show: the locale in
 * force, the size of the target buffer and malformed input.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdint>
#include <string>

#include <win32/format.h>

namespace {

struct Case {
    const wchar_t* format;
    std::wstring actual;
    const wchar_t* expected;
};

// Needs at least one argument after the format, so rows that convert nothing pass a 0 that goes
// unread.
#define CASE(expected, format, ...) Case{format, KvFormat(format, __VA_ARGS__), expected}

TEST(Formatter, PlatformRulesTable) {
    const int64_t minimum = INT64_MIN;
    // Less obvious rows: %*d takes its width from the arguments, and a width of -5 means 5 with
    // left alignment. A precision of 0 prints nothing for the value 0. %hu keeps the low 16 bits,
    // so 0xFFFFFFFF shows 65535. An unknown conversion such as %Q and a lone % at the end are
    // copied as they stand.
    const Case cases[] = {
        CASE(L"-9223372036854775808", L"%I64d", minimum),
        CASE(L"-42 and 9223372036854775807", L"%I64d and %I64d", int64_t{-42}, int64_t{INT64_MAX}),
        CASE(L"18446744073709551615 ffffffffffffffff", L"%I64u %I64x", ~uint64_t{0}, ~uint64_t{0}),
        CASE(L"-5 7", L"%lld %I32d", -5LL, 7),
        CASE(L"<wide>", L"<%s>", L"wide"),
        CASE(L"<narrow>", L"<%S>", "narrow"),
        CASE(L"h:narrow l:wide", L"h:%hs l:%ls", "narrow", L"wide"),
        CASE(L"(null)", L"%s", static_cast<const wchar_t*>(nullptr)),
        CASE(L"3.1", L"%3.1f", 3.14159),
        CASE(L"  0.5|-1.5", L"%5.1f|%3.1f", 0.5, -1.5),
        CASE(L" 3.14", L"%5.2f", 3.14159),
        CASE(L"ff FF ffffffff", L"%x %X %x", 255u, 255u, -1),
        CASE(L"-7 2147483647 -2147483648", L"%d %d %i", -7, INT_MAX, INT_MIN),
        CASE(L"0000BEEF 80004005", L"%08X %08X", 0xBEEFu, 0x80004005u),
        CASE(L"type = 0x0025 1e0", L"type = 0x%04x %0x", 0x25u, 0x1E0u),
        // %x reads 32 bits: a 64-bit argument (a pointer in the system's texts) shows its low half.
        CASE(L"23456789 7", L"%x %d", uint64_t{0x123456789}, 7),
        CASE(L"ab        |", L"%-10s|", L"ab"),
        CASE(L"        ab|", L"%10s|", L"ab"),
        CASE(L"abc", L"%.3s", L"abcdef"),
        CASE(L"abc", L"%.3S", "abcdef"),
        CASE(L"100% done", L"100%% done%s", L""),
        CASE(L"4294967295 4294967295", L"%u %u", 4294967295u, -1),
        CASE(L"-0042|  -42|-42  |+42| 42", L"%05d|%5d|%-5d|%+d|% d", -42, -42, -42, 42, 42),
        CASE(L"0x1f 0X1F 017 0", L"%#x %#X %#o %#x", 31u, 31u, 15u, 0u),
        CASE(L"|   07|", L"|%5.2d|", 7),
        CASE(L"||", L"|%.0d|", 0),
        CASE(L"   12|12   |", L"%*d|%-*d|", 5, 12, 5, 12),
        CASE(L"12   |", L"%*d|", -5, 12),
        CASE(L"AxB", L"%cx%C", L'A', 'B'),
        CASE(L"1.500000e+00 0.25 1e+20", L"%e %g %g", 1.5, 0.25, 1e20),
        CASE(L"255 ff", L"%Iu %Ix", size_t{255}, size_t{255}),
        CASE(L"-1 65535 -1", L"%hd %hu %ld", -1, 0xFFFFFFFFu, -1),
        CASE(L"0000000000001234", L"%p", reinterpret_cast<void*>(uintptr_t{0x1234})),
        CASE(L"%Q", L"%Q", 0),
        CASE(L"end %", L"end %", 0),
    };
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.expected), c.actual) << "format: " << KvNarrow(c.format);
}

TEST(Formatter, NumbersStayInTheCLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since the next setlocale call may overwrite the text the pointer refers to.
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    std::wstring text = KvFormat(L"%3.1f", 2.5);
    // Restored before the check, so the comma locale is in force just for the formatting; it would
    // have made the text 2,5.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(L"2.5", text);
}

TEST(Formatter, NonAsciiNarrowArgumentIsDecodedAsUtf8) {
    EXPECT_EQ(L"caf\u00e9 \u20ac", KvFormat(L"%S", "caf\xc3\xa9 \xe2\x82\xac"));
}

TEST(BoundedFormatting, CutTextIsTerminatedAndReported) {
    wchar_t buffer[5];
    // Four characters and the terminator fill the five elements exactly.
    EXPECT_EQ(4, _snwprintf(buffer, 5, L"%s", L"abcd"));
    EXPECT_EQ(L"abcd", std::wstring(buffer));
    // Six digits don't fit: the first four are kept and terminated, and -1 reports the cut.
    EXPECT_EQ(-1, _snwprintf(buffer, 5, L"%d", 123456));
    EXPECT_EQ(L"1234", std::wstring(buffer));
    // Unlike _snwprintf, this one empties the buffer when the text doesn't fit.
    EXPECT_EQ(-1, swprintf_s(buffer, 5, L"%s", L"abcdef"));
    EXPECT_EQ(L"", std::wstring(buffer));
    EXPECT_EQ(3, swprintf_s(buffer, 5, L"%d", 123));

    std::wstring big(2000, L'x');
    // Larger than the 1024 elements wsprintfW fills at most, so the cut at 1023 characters comes
    // from that limit and not from the buffer.
    wchar_t wide[1100];
    EXPECT_EQ(1023, wsprintfW(wide, L"%s", big.c_str()));
    EXPECT_EQ(1023u, std::wstring(wide).size());
}

TEST(TextConversion, RoundTripsAndReplacesMalformedInput) {
    const std::wstring text = L"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(text, KvWiden(KvNarrow(text)));
    // One, two, three and four bytes for the four characters, ten in all.
    EXPECT_EQ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", KvNarrow(text));
    std::u16string utf16 = KvToUtf16(text);
    EXPECT_EQ(5u, utf16.size());  // the emoji takes a surrogate pair
    EXPECT_EQ(text, KvFromUtf16(utf16));
    // The byte 0xff can't occur in UTF-8 and 0xc3 lacks its second byte; each becomes one
    // replacement character and the x between them survives.
    EXPECT_EQ(L"\uFFFDx\uFFFD", KvWiden("\xff" "x" "\xc3"));
    // Compares the first character alone, leaving open how many replacements the two bytes give.
    EXPECT_EQ(L"\uFFFD", KvWiden("\xc0\x80").substr(0, 1));  // overlong form
    EXPECT_EQ(std::wstring(L"\uFFFD"), KvFromUtf16(std::u16string(1, char16_t(0xD800))));
}

}  // namespace
