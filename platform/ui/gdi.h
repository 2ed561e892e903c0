// The device context of the dialog core: what a window procedure sets on it is what a renderer
// paints with.
#pragma once

#include "ui.h"

struct KvDc {
    COLORREF text = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
};

namespace kvui {
// A brush's colour; false for the hollow brush and for anything that is no brush.
bool BrushColour(HGDIOBJ object, COLORREF* colour);
}  // namespace kvui
