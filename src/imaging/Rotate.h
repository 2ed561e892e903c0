// Rotation of an image by whole degrees into a second image of the same format. Packed RGB
// goes through the affine engine (bilinear, about the centres; a positive angle turns the
// picture counter-clockwise as displayed), with the edge lines the engine leaves at exact
// quarter turns copied exactly; planar 4:2:0 turns by exact quarter turns only (90 degrees
// clockwise as displayed). An attached alpha image is turned along when both records have one.
#pragma once

#include "imaging/ImageBuf.h"

// IMG_BADARG for mismatched formats, a null buffer, sizes that do not fit the angle (a source
// of dH x dW for 90 and 270 degrees, dW x dH for 180) or below 2 for the engine;
// IMG_UNSUPPORTED for packed 4:2:2, and grey or planar angles other than 90, 180, 270 (grey
// images, alpha images among them, turn exactly, in the direction of the packed rotation).
INT ImgRotate(IMAGE_BUF* dst, const IMAGE_BUF* src, INT angle);
// 1 when it ran, 0 (nothing written) for a null buffer or sizes that do not fit the angle.
INT ImgRotatePacked(BYTE* dst, INT dW, INT dH, INT dPitch, INT dBits, const BYTE* src, INT sW, INT sH, INT sPitch,
                    INT sBits, INT angle);
// Quarter turns of even-sized planar pictures, pitches honoured inside the planes; 1 when it
// ran, 0 for other angles or sizes.
INT ImgRotatePlanar420(BYTE* dst, INT dH, INT dPitch, const BYTE* src, INT sW, INT sH, INT sPitch, INT angle);
