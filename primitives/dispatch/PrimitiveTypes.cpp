/*
 * Maps a status value to its name through a switch generated from the status list.
 */
#include "primitives/dispatch/PrimitiveTypes.h"

const char* PrimitiveStatusName(std::int32_t status) {
    switch (status) {
#define PN_STATUS_NAME(name, value)                                                                \
    case value:                                                                                    \
        return #name;
        PN_PRIMITIVE_STATUSES(PN_STATUS_NAME)
#undef PN_STATUS_NAME
    }
    // Any value missing from the list reaches here.
    return nullptr;
}
