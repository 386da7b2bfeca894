// The kernel-entry scheme of the built-ins (primitives/dispatch/
// PrimitiveKernelEntry.h) as the image families use it: every image
// built-in is built for the baseline processor and for AVX2. Kernels
// defined in a .cpp file carry PN_IMAGE_CLONES themselves.
//
// Threads: no state.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"

#define PN_IMAGE_CLONES PN_KERNEL_CLONES

namespace image_entry {

template <class Kernel> using KernelEntry = primitive_entry::KernelEntry<Kernel, true>;

} // namespace image_entry
