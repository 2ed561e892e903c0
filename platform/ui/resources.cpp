/*
 * Keeps a copy of each registered module's dialog templates, strings and bitmap labels, and
 * answers lookups by module and id. KvRegisterResources builds a whole table and then puts it in
 * the registry under the lock. Lookups fetch a shared pointer through ResourcesOf and read the
 * table after the lock is released, which works because a table is not changed once it is in the
 * registry.
 */
#include <cwchar>
#include <map>
#include <mutex>

#include <win32/sync.h>

#include "internal.h"

namespace kvui {
namespace {

struct ModuleResources {
    std::map<int, std::shared_ptr<const StoredTemplate>> dialogs;
    std::map<UINT, std::wstring> strings;
    std::map<int, std::wstring> bitmaps;
};

struct Registry {
    std::mutex lock;
    std::map<HMODULE, std::shared_ptr<const ModuleResources>> modules;
};

Registry& TheRegistry() {
    // Allocated once and not deleted, so calls made while static objects are being destroyed still
    // find a registry.
    static auto* registry = new Registry;
    return *registry;
}

std::shared_ptr<const ModuleResources> ResourcesOf(HMODULE module) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.modules.find(module);
    // The copied pointer keeps the table alive for the caller even if the module registers again
    // or unregisters meanwhile.
    return it == registry.modules.end() ? nullptr : it->second;
}

std::wstring Text(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

StoredTemplate StoreTemplate(const KvDialogTemplate& tmpl) {
    // Strings are copied and null ones become empty, so the result does not depend on the caller's
    // data.
    StoredTemplate stored{tmpl.id, tmpl.style, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy,
                          Text(tmpl.title), Text(tmpl.font), tmpl.pointSize, {}};
    stored.items.reserve(tmpl.items.size());
    for (const KvDialogItem& item : tmpl.items)
        stored.items.push_back(StoredItem{item.id, Text(item.className), item.style, item.exStyle, Text(item.text),
                                          item.x, item.y, item.cx, item.cy, item.image});
    return stored;
}

std::shared_ptr<const StoredTemplate> FindTemplate(HMODULE module, int id) {
    auto resources = ResourcesOf(module);
    if (!resources) return nullptr;
    auto it = resources->dialogs.find(id);
    return it == resources->dialogs.end() ? nullptr : it->second;
}

}  // namespace kvui

using namespace kvui;

void KvRegisterResources(HMODULE module, const KvResourceTable& table) {
    // Built outside the lock, so readers see either the old table or the complete new one. If an
    // id occurs twice, the later entry wins.
    auto resources = std::make_shared<ModuleResources>();
    for (const KvDialogTemplate& tmpl : table.dialogs)
        resources->dialogs[tmpl.id] = std::make_shared<const StoredTemplate>(StoreTemplate(tmpl));
    for (const KvStringResource& s : table.strings) resources->strings[s.id] = Text(s.text);
    for (const KvBitmapResource& b : table.bitmaps) resources->bitmaps[b.id] = Text(b.label);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.modules[module] = std::move(resources);
}

void KvUnregisterResources(HMODULE module) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Readers that hold the shared pointer keep their table. A bare pointer from LoadStringW with
    // maxCount 0 holds no reference and must not be used past this.
    registry.modules.erase(module);
}

bool KvDialogTemplateSize(HMODULE module, int id, SIZE* size) {
    auto tmpl = FindTemplate(module, id);
    // On false, *size is left as it was.
    if (!tmpl || !size) return false;
    *size = SIZE{tmpl->cx, tmpl->cy};
    return true;
}

std::wstring KvBitmapLabel(HMODULE module, int id) {
    auto resources = ResourcesOf(module);
    if (!resources) return std::wstring();
    auto it = resources->bitmaps.find(id);
    return it == resources->bitmaps.end() ? std::wstring() : it->second;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int maxCount) {
    auto resources = ResourcesOf(module);
    const std::wstring* text = nullptr;
    if (resources) {
        auto it = resources->strings.find(id);
        if (it != resources->strings.end()) text = &it->second;
    }
    // A missing module, a missing id and a null buffer all end here, with 0 and the last error
    // set.
    if (!text || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (maxCount == 0) {
        // The registry keeps the module's table until the module registers again.
        *reinterpret_cast<LPCWSTR*>(buffer) = text->c_str();
        return static_cast<int>(text->size());
    }
    if (maxCount < 0) return 0;
    // One place is kept for the terminator: "Hello" with maxCount 4 stores "Hel" and returns 3.
    const size_t n = std::min(text->size(), static_cast<size_t>(maxCount) - 1);
    std::wmemcpy(buffer, text->data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}
