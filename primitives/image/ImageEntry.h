// The kernel-entry scheme of the built-ins (primitives/dispatch/
// PrimitiveKernelEntry.h) under the name the image families use; kernels
// defined in a .cpp file carry PN_IMAGE_CLONES themselves, so they get the
// same baseline and AVX2 builds as the generated built-ins.
//
// Threads: no state.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"

#define PN_IMAGE_CLONES PN_KERNEL_CLONES

namespace image_entry {

using primitive_entry::KernelEntry;

} // namespace image_entry
