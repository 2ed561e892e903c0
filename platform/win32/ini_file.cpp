/*
 * Holds an INI text as an ordered list of sections, each an ordered list of lines, so that edits
 * leave unrelated lines in place. Load starts with one headerless section for lines above the
 * first header, then splits the decoded text into it and the sections that follow. Lookups and
 * edits trim their names and compare them through SameName, and an edit rebuilds the stored text
 * of the line it changes. Save joins the headers and line texts again, so a parsed key or value
 * reaches the disk through that text.
 */
#include "ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "format.h"

namespace kv {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Folds ASCII letters alone, so matching does not depend on the locale; accented letters must
// match exactly.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring DecodeFile(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        // Low byte first: 41 00 becomes 0x0041. An odd last byte has no partner and is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return KvFromUtf16(units);
    }
    size_t start = (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) ? 3 : 0;
    return KvWiden(bytes.substr(start));
}

}  // namespace

std::wstring IniFile::Trim(const std::wstring& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool IniFile::SameName(const std::wstring& a, const std::wstring& b) {
    // The size test must come first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return Fold(x) == Fold(y); });
}

bool IniFile::Load(const std::wstring& path) {
    m_sections.clear();
    // Added before the file is opened, so back() is valid for the first line and a failed load
    // still leaves a usable empty model.
    m_sections.push_back(Section{});
    std::ifstream in(KvNarrow(path), std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text = DecodeFile(bytes);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring raw = text.substr(pos, end - pos);
        // Past the end when the last line has no newline, which ends the loop; a final newline
        // adds no empty line.
        pos = end + 1;
        // Dropped here and not restored by Save, so a CRLF file is rewritten with LF.
        if (!raw.empty() && raw.back() == L'\r') raw.pop_back();
        std::wstring line = Trim(raw);
        if (!line.empty() && line[0] == L'[') {
            size_t close = line.find(L']');
            Section section;
            section.header = raw;
            // For "[ab]" close is 3, giving two characters from index 1. Without a bracket the
            // rest of the line is the name.
            section.name = Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
            m_sections.push_back(std::move(section));
            continue;
        }
        Line entry;
        entry.text = raw;
        size_t equals = line.find(L'=');
        // The first '=' splits, so "a=b=c" has key "a" and value "b=c". Other lines keep an empty
        // key, which lookups skip.
        if (!line.empty() && line[0] != L';' && equals != std::wstring::npos) {
            entry.key = Trim(line.substr(0, equals));
            entry.value = Trim(line.substr(equals + 1));
        }
        m_sections.back().lines.push_back(std::move(entry));
    }
    return true;
}

bool IniFile::Save(const std::wstring& path) const {
    std::wstring text;
    for (const Section& section : m_sections) {
        if (!section.header.empty()) text += section.header + L"\n";
        for (const Line& line : section.lines) text += line.text + L"\n";
    }
    const std::string target = KvNarrow(path);
    // The process id keeps two processes off the same temporary file. Threads share the name, so
    // they must serialise their saves, as WritePrivateProfileStringW does with its lock.
    const std::string temporary = target + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        std::string bytes = KvNarrow(text);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Brings out buffered write errors while the target is still untouched.
        if (!out.flush()) {
            unlink(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

IniFile::Section* IniFile::FindSection(const std::wstring& name) {
    // The first of several equal names wins. The pointer lasts until m_sections is next changed.
    for (Section& section : m_sections)
        if (!section.header.empty() && SameName(section.name, name)) return &section;
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(const std::wstring& name) const {
    return const_cast<IniFile*>(this)->FindSection(name);
}

// Null means absent, while "key=" yields a pointer to an empty string. The pointer refers into the
// model, so copy the value before editing.
const std::wstring* IniFile::Find(const std::wstring& section, const std::wstring& key) const {
    const Section* found = FindSection(Trim(section));
    if (!found) return nullptr;
    const std::wstring wanted = Trim(key);
    for (const Line& line : found->lines)
        if (!line.key.empty() && SameName(line.key, wanted)) return &line.value;
    return nullptr;
}

void IniFile::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    const std::wstring sectionName = Trim(section), keyName = Trim(key);
    Section* found = FindSection(sectionName);
    if (!found) {
        Section added;
        added.header = L"[" + sectionName + L"]";
        added.name = sectionName;
        m_sections.push_back(std::move(added));
        found = &m_sections.back();
    }
    for (Line& line : found->lines) {
        if (!line.key.empty() && SameName(line.key, keyName)) {
            line.value = Trim(value);
            // Keeps the key's existing spelling: setting NAME to 2 over "Name = 1" writes
            // "Name=2".
            line.text = line.key + L"=" + value;
            return;
        }
    }
    // After the section's last entry, before the blank lines that separate it from the next.
    auto at = found->lines.end();
    while (at != found->lines.begin() && Trim(std::prev(at)->text).empty()) --at;
    found->lines.insert(at, Line{keyName + L"=" + value, keyName, Trim(value)});
}

void IniFile::Remove(const std::wstring& section, const std::wstring& key) {
    Section* found = FindSection(Trim(section));
    if (!found) return;
    const std::wstring wanted = Trim(key);
    // Drops every duplicate of the key in that section, where Set changes just the first.
    std::erase_if(found->lines, [&](const Line& line) { return !line.key.empty() && SameName(line.key, wanted); });
}

void IniFile::RemoveSection(const std::wstring& section) {
    const std::wstring wanted = Trim(section);
    // Takes all sections of that name, comments included; the header test spares the leading lines
    // even for an empty name.
    std::erase_if(m_sections, [&](const Section& s) { return !s.header.empty() && SameName(s.name, wanted); });
}

std::vector<std::wstring> IniFile::Sections() const {
    std::vector<std::wstring> names;
    for (const Section& section : m_sections)
        if (!section.header.empty()) names.push_back(section.name);
    return names;
}

std::vector<std::wstring> IniFile::Keys(const std::wstring& section) const {
    std::vector<std::wstring> keys;
    if (const Section* found = FindSection(Trim(section)))
        for (const Line& line : found->lines)
            if (!line.key.empty()) keys.push_back(line.key);
    return keys;
}

}  // namespace kv
