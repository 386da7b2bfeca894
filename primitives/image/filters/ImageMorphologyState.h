// Built-ins of the morphology state entries: the initialisation analyses a
// structuring mask (empty, solid rectangle, one run per row through the
// anchor, or general), and allocates one 32-byte-aligned block holding a
// header of eighteen signed 32-bit words, the mask's decomposition, a copy
// of the mask and a work area sized for rows of the given width with three
// one-byte channels. The block belongs to the caller until the free entry.
//
// The header's places of the mask copy, work area, decomposition record
// and kind-2 tables hold byte offsets from the start of the block (words
// are 32 bits on every platform); words a kind does not use are 0.
// Checks, initialisation: mask null -8; W below 1 -6; mask size below 1
// -6; anchor outside the mask -34; state pointer null -8; block -9 (the
// caller's pointer is left as it was). Free: null -8.
//
// Threads: re-entrant; a state is used by one caller at a time.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstdint>

namespace image_morphology {

enum MaskKind : std::int32_t { KindGeneral = 0, KindRectangle = 1, KindRuns = 2, KindEmpty = 3 };

// Header words of a state.
enum HeaderWord : int {
    WordMask = 0,
    WordMaskAgain = 1, // general kind: words 1 and 2
    WordWork = 3,
    WordRecord = 4,
    WordWidth = 5,  // mw, or the rectangle width
    WordHeight = 6, // mh, or the rectangle height h
    WordAnchorX = 7,
    WordAnchorY = 8,
    WordReachX = 9, // general kind: mw - ax - 1, mh - ay - 1
    WordReachY = 10,
    WordRowSize = 11,
    WordTotal = 12,
    WordType = 13,
    WordChannels = 14,
    WordRegionWidth = 15,
    WordMinusOne = 16,
    WordKind = 17,
    kHeaderWords = 18
};

PrimitiveStatus MorphologyInitAlloc(std::int32_t width, const std::uint8_t* mask, ImageSize maskSize,
                                    ImagePoint anchor, MorphologyState** state);
PrimitiveStatus MorphologyFree(MorphologyState* state);

} // namespace image_morphology

namespace builtin {
inline PrimitiveStatus ippiMorphologyInitAlloc_8u_C3R(std::int32_t roiWidth, const std::uint8_t* pMask,
                                                      ImageSize maskSize, ImagePoint anchor,
                                                      MorphologyState** ppState) {
    return image_morphology::MorphologyInitAlloc(roiWidth, pMask, maskSize, anchor, ppState);
}
inline PrimitiveStatus ippiMorphologyFree(MorphologyState* pState) {
    return image_morphology::MorphologyFree(pState);
}
} // namespace builtin
