// The text model shared by the private-profile files and the registry file: sections of
// name=value lines, matched case-insensitively with blanks trimmed, every other line kept as
// written so that a rewrite changes only what was set.
#pragma once

#include <string>
#include <vector>

namespace kv {

class IniFile {
public:
    // A missing or unreadable file reads as empty. UTF-8, or UTF-16LE with its byte-order mark.
    bool Load(const std::wstring& path);
    // Written to a temporary file beside it and renamed into place (UTF-8).
    bool Save(const std::wstring& path) const;

    const std::wstring* Find(const std::wstring& section, const std::wstring& key) const;
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void Remove(const std::wstring& section, const std::wstring& key);
    void RemoveSection(const std::wstring& section);
    std::vector<std::wstring> Sections() const;
    std::vector<std::wstring> Keys(const std::wstring& section) const;

    static std::wstring Trim(const std::wstring& text);
    static bool SameName(const std::wstring& a, const std::wstring& b);

private:
    struct Line {
        std::wstring text;   // as read; rebuilt when the value changes
        std::wstring key;    // empty for comments and blank lines
        std::wstring value;
    };
    struct Section {
        std::wstring header;  // empty name: lines before the first section
        std::wstring name;
        std::vector<Line> lines;
    };
    Section* FindSection(const std::wstring& name);
    const Section* FindSection(const std::wstring& name) const;
    std::vector<Section> m_sections;
};

}  // namespace kv
