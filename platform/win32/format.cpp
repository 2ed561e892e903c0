#include "format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include <algorithm>
#include <climits>

namespace {

struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

enum class Size { Default, Char, Short, Long32, Long64, Pointer, LongDouble, Wide };

void Pad(std::wstring& out, size_t count, wchar_t fill) { out.append(count, fill); }

// Places a converted field in its width.
void EmitField(std::wstring& out, const Spec& spec, const std::wstring& body, bool zeroPadAllowed,
               size_t signPrefixLength) {
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (body.size() >= width) {
        out += body;
    } else if (spec.left) {
        out += body;
        Pad(out, width - body.size(), L' ');
    } else if (spec.zero && zeroPadAllowed) {
        out.append(body, 0, signPrefixLength);  // the zeros go after the sign and "0x"
        Pad(out, width - body.size(), L'0');
        out.append(body, signPrefixLength, std::wstring::npos);
    } else {
        Pad(out, width - body.size(), L' ');
        out += body;
    }
}

void EmitInteger(std::wstring& out, const Spec& spec, wchar_t conversion, uint64_t magnitude, bool negative) {
    const unsigned base = (conversion == L'x' || conversion == L'X' || conversion == L'p') ? 16 : conversion == L'o' ? 8 : 10;
    const wchar_t* digitSet = (conversion == L'X' || conversion == L'p') ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring digits;
    for (uint64_t v = magnitude; v != 0; v /= base) digits.push_back(digitSet[v % base]);
    if (spec.precision < 0 && magnitude == 0) digits.push_back(L'0');
    while (spec.precision > 0 && digits.size() < static_cast<size_t>(spec.precision)) digits.push_back(L'0');
    if (spec.alternate && base == 8 && (digits.empty() || digits.back() != L'0')) digits.push_back(L'0');
    std::reverse(digits.begin(), digits.end());

    std::wstring prefix;
    const bool isSigned = conversion == L'd' || conversion == L'i';
    if (isSigned) {
        if (negative)
            prefix = L"-";
        else if (spec.plus)
            prefix = L"+";
        else if (spec.space)
            prefix = L" ";
    }
    if (spec.alternate && base == 16 && magnitude != 0 && conversion != L'p') prefix = conversion == L'X' ? L"0X" : L"0x";
    EmitField(out, spec, prefix + digits, spec.precision < 0, prefix.size());
}

void EmitText(std::wstring& out, const Spec& spec, const std::wstring& text) {
    EmitField(out, spec, text, true, 0);
}

locale_t ClassicLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

void EmitFloat(std::wstring& out, const Spec& spec, wchar_t conversion, double value) {
    // One already-parsed conversion, rebuilt as a narrow format for the numeric work only.
    char format[32];
    int n = 0;
    format[n++] = '%';
    if (spec.left) format[n++] = '-';
    if (spec.plus) format[n++] = '+';
    if (spec.space) format[n++] = ' ';
    if (spec.alternate) format[n++] = '#';
    if (spec.zero) format[n++] = '0';
    format[n++] = '*';
    format[n++] = '.';
    format[n++] = '*';
    format[n++] = static_cast<char>(conversion);
    format[n] = '\0';
    const int precision = spec.precision < 0 ? (conversion == L'a' || conversion == L'A' ? -1 : 6) : spec.precision;
    locale_t previous = uselocale(ClassicLocale());
    char small[128];
    int length = std::snprintf(small, sizeof small, format, spec.width, precision, value);
    std::string text;
    if (length >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(length) + 1);
        std::snprintf(text.data(), text.size(), format, spec.width, precision, value);
        text.resize(static_cast<size_t>(length));
    } else if (length > 0) {
        text.assign(small, static_cast<size_t>(length));
    }
    uselocale(previous);
    out.append(text.begin(), text.end());  // ASCII only
}

std::wstring NarrowArgument(const char* text, int precision) {
    if (!text) return L"(null)";
    size_t length = precision < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(precision));
    return KvWiden(std::string(text, length));
}

std::wstring WideArgument(const wchar_t* text, int precision) {
    if (!text) return L"(null)";
    size_t length = 0;
    while ((precision < 0 || length < static_cast<size_t>(precision)) && text[length]) ++length;
    return std::wstring(text, length);
}

int ReadNumber(const wchar_t*& p) {
    long long value = 0;
    while (*p >= L'0' && *p <= L'9') {
        value = std::min<long long>(value * 10 + (*p - L'0'), INT_MAX);
        ++p;
    }
    return static_cast<int>(value);
}

// The variable arguments of one formatting run, taken in the order the directives ask for them.
struct Arguments {
    explicit Arguments(va_list args) { va_copy(ap, args); }
    ~Arguments() { va_end(ap); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    va_list ap;
};

// One directive after its '%': flags, width, precision, size and the conversion letter.
struct Directive {
    Spec spec;
    Size size = Size::Default;
    wchar_t conversion = L'\0';
};

void ReadFlags(const wchar_t*& p, Spec& spec) {
    for (;; ++p) {
        if (*p == L'-') spec.left = true;
        else if (*p == L'+') spec.plus = true;
        else if (*p == L' ') spec.space = true;
        else if (*p == L'#') spec.alternate = true;
        else if (*p == L'0') spec.zero = true;
        else return;
    }
}

void ReadWidth(const wchar_t*& p, Arguments& args, Spec& spec) {
    if (*p != L'*') {
        spec.width = ReadNumber(p);
        return;
    }
    ++p;
    int width = va_arg(args.ap, int);
    if (width < 0) {  // a negative width given as an argument means left-justified
        spec.left = true;
        width = width == INT_MIN ? INT_MAX : -width;
    }
    spec.width = width;
}

void ReadPrecision(const wchar_t*& p, Arguments& args, Spec& spec) {
    if (*p != L'.') return;
    ++p;
    if (*p != L'*') {
        spec.precision = ReadNumber(p);
        return;
    }
    ++p;
    const int precision = va_arg(args.ap, int);
    spec.precision = precision < 0 ? -1 : precision;
}

Size ReadSize(const wchar_t*& p) {
    const auto take = [&p](size_t letters, Size size) {
        p += letters;
        return size;
    };
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') return take(3, Size::Long64);
    if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') return take(3, Size::Default);
    if (*p == L'I' || *p == L'z' || *p == L't') return take(1, Size::Pointer);
    if (*p == L'j') return take(1, Size::Long64);
    if (p[0] == L'l' && p[1] == L'l') return take(2, Size::Long64);
    if (p[0] == L'h' && p[1] == L'h') return take(2, Size::Char);
    if (*p == L'h') return take(1, Size::Short);
    if (*p == L'l') return take(1, Size::Long32);  // long is 32 bits on the platform
    if (*p == L'w') return take(1, Size::Wide);
    if (*p == L'L') return take(1, Size::LongDouble);
    return Size::Default;
}

// Reads everything between the '%' and the conversion letter, which it leaves p at.
Directive ReadDirective(const wchar_t*& p, Arguments& args) {
    Directive directive;
    ReadFlags(p, directive.spec);
    ReadWidth(p, args, directive.spec);
    ReadPrecision(p, args, directive.spec);
    directive.size = ReadSize(p);
    directive.conversion = *p;
    return directive;
}

void EmitSigned(std::wstring& out, const Directive& d, Arguments& args) {
    int64_t value;
    if (d.size == Size::Long64) value = va_arg(args.ap, long long);
    else if (d.size == Size::Pointer) value = va_arg(args.ap, intptr_t);
    else if (d.size == Size::Short) value = static_cast<short>(va_arg(args.ap, int));
    else if (d.size == Size::Char) value = static_cast<signed char>(va_arg(args.ap, int));
    else value = va_arg(args.ap, int);
    // The magnitude of INT64_MIN does not fit in int64_t: negate in unsigned arithmetic.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    EmitInteger(out, d.spec, d.conversion, magnitude, value < 0);
}

void EmitUnsigned(std::wstring& out, const Directive& d, Arguments& args) {
    uint64_t value;
    if (d.size == Size::Long64) value = va_arg(args.ap, unsigned long long);
    else if (d.size == Size::Pointer) value = va_arg(args.ap, uintptr_t);
    else if (d.size == Size::Short) value = static_cast<unsigned short>(va_arg(args.ap, unsigned));
    else if (d.size == Size::Char) value = static_cast<unsigned char>(va_arg(args.ap, unsigned));
    else value = va_arg(args.ap, unsigned);
    EmitInteger(out, d.spec, d.conversion, value, false);
}

void EmitPointer(std::wstring& out, const Directive& d, Arguments& args) {
    Spec pointer = d.spec;
    pointer.precision = static_cast<int>(2 * sizeof(void*));
    EmitInteger(out, pointer, L'p', reinterpret_cast<uintptr_t>(va_arg(args.ap, void*)), false);
}

// %c and %s are wide, %C and %S narrow; h forces narrow, l and w force wide.
bool IsNarrowText(const Directive& d, wchar_t narrowConversion) {
    return d.size == Size::Short ||
           (d.conversion == narrowConversion && d.size != Size::Long32 && d.size != Size::Wide);
}

void EmitCharacter(std::wstring& out, const Directive& d, Arguments& args) {
    const wint_t c = va_arg(args.ap, wint_t);
    const wchar_t character =
        IsNarrowText(d, L'C') ? static_cast<wchar_t>(static_cast<unsigned char>(c)) : static_cast<wchar_t>(c);
    EmitText(out, d.spec, std::wstring(1, character));
}

void EmitString(std::wstring& out, const Directive& d, Arguments& args) {
    if (IsNarrowText(d, L'S'))
        EmitText(out, d.spec, NarrowArgument(va_arg(args.ap, const char*), d.spec.precision));
    else
        EmitText(out, d.spec, WideArgument(va_arg(args.ap, const wchar_t*), d.spec.precision));
}

void EmitDouble(std::wstring& out, const Directive& d, Arguments& args) {
    const double value =
        d.size == Size::LongDouble ? static_cast<double>(va_arg(args.ap, long double)) : va_arg(args.ap, double);
    EmitFloat(out, d.spec, d.conversion, value);
}

// Converts one directive's argument; false for a conversion letter it does not know.
bool EmitConversion(std::wstring& out, const Directive& d, Arguments& args) {
    switch (d.conversion) {
    case L'%': out.push_back(L'%'); return true;
    case L'd': case L'i': EmitSigned(out, d, args); return true;
    case L'u': case L'x': case L'X': case L'o': EmitUnsigned(out, d, args); return true;
    case L'p': EmitPointer(out, d, args); return true;
    case L'c': case L'C': EmitCharacter(out, d, args); return true;
    case L's': case L'S': EmitString(out, d, args); return true;
    case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
        EmitDouble(out, d, args);
        return true;
    case L'n': (void)va_arg(args.ap, void*); return true;  // never written through: only consumed
    default: return false;
    }
}

}  // namespace

std::wstring KvFormatV(const wchar_t* format, va_list list) {
    std::wstring out;
    if (!format) return out;
    Arguments args(list);
    for (const wchar_t* p = format; *p;) {
        const wchar_t* literal = p;
        while (*p && *p != L'%') ++p;
        out.append(literal, p);
        if (!*p) break;
        const wchar_t* start = p++;
        const Directive directive = ReadDirective(p, args);
        if (directive.conversion == L'\0') {
            out.append(start);  // a lone '%' at the end stays as written
            break;
        }
        ++p;
        if (!EmitConversion(out, directive, args)) out.append(start, p);  // unknown ones are shown as written
    }
    return out;
}

std::wstring KvFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = KvFormatV(format, args);
    va_end(args);
    return text;
}

namespace {

// Copies text into a buffer of count characters; false when it had to be cut.
bool CopyOut(wchar_t* buffer, size_t count, const std::wstring& text) {
    if (!buffer || count == 0) return false;
    const bool fits = text.size() < count;
    const size_t length = fits ? text.size() : count - 1;
    std::wmemcpy(buffer, text.data(), length);
    buffer[length] = L'\0';
    return fits;
}

constexpr size_t kWsprintfLimit = 1024;

}  // namespace

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    std::wstring text = KvFormatV(format, args);
    if (!CopyOut(buffer, count, text) || text.size() > static_cast<size_t>(INT_MAX)) return -1;
    return static_cast<int>(text.size());
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return length;
}

int swprintf_s(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    // The secure form leaves an empty string rather than a cut one.
    if (length < 0 && buffer && count > 0) buffer[0] = L'\0';
    return length;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
    std::wstring text = KvFormatV(format, args);
    CopyOut(buffer, kWsprintfLimit, text);
    return static_cast<int>(std::min(text.size(), kWsprintfLimit - 1));
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int length = wvsprintfW(buffer, format, args);
    va_end(args);
    return length;
}

namespace {

// A wide character as a Unicode scalar value; what no encoding can carry becomes U+FFFD.
uint32_t ScalarValue(wchar_t wc) {
    uint32_t c = static_cast<uint32_t>(wc);
    return (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : c;
}

}  // namespace

std::string KvNarrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = ScalarValue(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring KvWiden(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t c;
        uint32_t minimum;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= extra && i + k < n; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) break;
            c = (c << 6) | (next & 0x3F);
        }
        if (k <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(L'\uFFFD');  // a malformed sequence costs its lead byte only
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
    return out;
}

std::u16string KvToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = ScalarValue(wc);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring KvFromUtf16(const std::u16string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}
