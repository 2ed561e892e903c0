// Device contexts that record the colours a window procedure chooses, and the stock brushes.
#include "gdi.h"

// Stock brushes are entries of one static table and a brush handle is the address of its entry, so
// BrushColour recognises a brush by comparing addresses. The Set functions store a value in the
// device context and return the previous one.
struct KvGdiObject {
    COLORREF colour;
    bool hollow;
};

namespace {

// The order is that of the indices from WHITE_BRUSH to NULL_BRUSH, which GetStockObject uses
// directly.
KvGdiObject g_stockBrushes[] = {
    {RGB(255, 255, 255), false}, {RGB(192, 192, 192), false}, {RGB(128, 128, 128), false},
    {RGB(64, 64, 64), false},    {RGB(0, 0, 0), false},       {RGB(0, 0, 0), true},
};

}  // namespace

namespace kvui {

bool BrushColour(HGDIOBJ object, COLORREF* colour) {
    for (const KvGdiObject& brush : g_stockBrushes)
        if (object == &brush) {
            // The colour is left unwritten for the hollow brush.
            if (brush.hollow) return false;
            *colour = brush.colour;
            return true;
        }
    return false;
}

}  // namespace kvui

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    if (!dc) return CLR_INVALID;
    const COLORREF old = dc->text;
    dc->text = colour;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (!dc) return CLR_INVALID;
    const COLORREF old = dc->background;
    dc->background = colour;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int old = dc->backgroundMode;
    dc->backgroundMode = mode;
    return old;
}

HGDIOBJ GetStockObject(int index) {
    if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
    return &g_stockBrushes[index];
}
