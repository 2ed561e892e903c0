/*
 * Reads the number at the start of a dialog text. NumberField cuts out the characters that belong
 * to it, within the width, and Scan converts them with std::from_chars, which ignores the locale;
 * the two public functions differ in the type they ask for.
 */
#include "text.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

// The characters of the number at the start of text, within width; empty when there is none.
std::string NumberField(LPCWSTR text, int width) {
    if (!text) return std::string();
    while (*text == L' ' || *text == L'\t' || *text == L'\n' || *text == L'\r') ++text;
    const size_t limit = width > 0 ? static_cast<size_t>(width) : SIZE_MAX;
    std::string field;
    size_t i = 0;
    // Past the width this reads as the end of the text, so each test below stops there by itself:
    // "12.75" with width 4 gives "12.7".
    auto at = [&](size_t k) { return k < limit ? text[k] : L'\0'; };
    auto digits = [&] {
        size_t n = 0;
        while (at(i) >= L'0' && at(i) <= L'9') field.push_back(static_cast<char>(text[i++])), ++n;
        return n;
    };
    if (at(i) == L'+' || at(i) == L'-') field.push_back(static_cast<char>(text[i++]));
    size_t mantissa = digits();
    if (at(i) == L'.') {
        field.push_back('.');
        ++i;
        mantissa += digits();
    }
    // A sign or a point without a digit is not a number.
    if (mantissa == 0) return std::string();
    if (at(i) == L'e' || at(i) == L'E') {
        const std::string before = field;
        const size_t mark = i;
        field.push_back('e');
        ++i;
        if (at(i) == L'+' || at(i) == L'-') field.push_back(static_cast<char>(text[i++]));
        if (digits() == 0) field = before, i = mark;  // "1e" is the number 1 followed by text
    }
    return field;
}

template <typename T>
bool Scan(LPCWSTR text, int width, T* value) {
    std::string field = NumberField(text, width);
    if (field.empty()) return false;
    const bool negative = field[0] == '-';
    // from_chars accepts no leading plus. The minus is taken off too and applied at the end, so
    // that it also reaches a replaced value: "-1e999" becomes minus infinity.
    if (field[0] == '+' || field[0] == '-') field.erase(0, 1);
    T parsed{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed);
    if (error == std::errc::invalid_argument) return false;
    if (error == std::errc::result_out_of_range) {  // from_chars leaves the value: say which way it fell
        const size_t e = field.find('e');
        // In "1e-999" a minus follows the e, so the result is 0; "1e999" gives infinity.
        const bool tiny = e != std::string::npos && e + 1 < field.size() && field[e + 1] == '-';
        parsed = tiny ? T(0) : std::numeric_limits<T>::infinity();
    }
    *value = negative ? -parsed : parsed;
    return true;
}

}  // namespace

bool KvScanFloat(LPCWSTR text, int width, float* value) { return value && Scan(text, width, value); }
bool KvScanDouble(LPCWSTR text, int width, double* value) { return value && Scan(text, width, value); }
