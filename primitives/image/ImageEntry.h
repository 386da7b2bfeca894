// The kernel-entry scheme of the built-ins (primitives/dispatch/
// PrimitiveKernelEntry.h), under the name the image families use.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"

namespace image_entry {

using primitive_entry::KernelEntry;

} // namespace image_entry
