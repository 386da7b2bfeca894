/*
 * Turns GUIDs into their braced upper-case text and back, raising EConvertError when the text is
 * not a braced GUID.
 */
#include "platform/core/PlatformInterfaces.h"

#include <cstdio>

#include "platform/core/PlatformExceptions.h"

std::string GUIDToString(const TGUID& G) {
    // 40 bytes hold the 38 characters, braces and dashes included, plus the terminating null.
    char Buffer[40];
    std::snprintf(Buffer, sizeof Buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(G.D1), G.D2, G.D3, G.D4[0], G.D4[1], G.D4[2], G.D4[3],
                  G.D4[4], G.D4[5], G.D4[6], G.D4[7]);
    return Buffer;
}

TGUID StringToGUID(const std::string& AText) {
    TGUID G;
    if (!pn_detail::ParseGUID(AText.c_str(), AText.size(), G))
        throw EConvertError("'" + AText + "' is not a valid GUID value");
    return G;
}
