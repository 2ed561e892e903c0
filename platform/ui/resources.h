// A module's resources: dialog templates as data, its string table and its bitmaps. A module
// registers them under its own handle (the base its code is loaded at, which is what
// VirtualQuery reports for an address of its code); the registry keeps a copy, so the data may
// live anywhere.
#pragma once

#include <span>
#include <string>

#include "ui.h"

// One control of a template; className is one of the WC_ names of ui.h. Controls are created in
// template order, which is also the order of Tab and of UDS_AUTOBUDDY.
struct KvDialogItem {
    int id;
    LPCWSTR className;
    DWORD style;  // WS_CHILD is implied
    DWORD exStyle;
    LPCWSTR text;
    short x, y, cx, cy;
    int image = 0;  // SS_BITMAP: the bitmap resource shown
};

struct KvDialogTemplate {
    int id;
    DWORD style;
    short x, y, cx, cy;
    LPCWSTR title;
    LPCWSTR font;
    int pointSize;
    std::span<const KvDialogItem> items;
};

struct KvStringResource {
    UINT id;
    LPCWSTR text;
};

// A bitmap exists as an id; label is what a text screen shows in its place.
struct KvBitmapResource {
    int id;
    LPCWSTR label;
};

struct KvResourceTable {
    std::span<const KvDialogTemplate> dialogs;
    std::span<const KvStringResource> strings;
    std::span<const KvBitmapResource> bitmaps;
};

// Replaces what the module registered before.
void KvRegisterResources(HMODULE module, const KvResourceTable& table);
void KvUnregisterResources(HMODULE module);
// The size of the module's template in dialog units; false when it has none of that id.
bool KvDialogTemplateSize(HMODULE module, int id, SIZE* size);
// The label of a bitmap of any registered module (empty when unknown).
std::wstring KvBitmapLabel(HMODULE module, int id);
