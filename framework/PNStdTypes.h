// Unit PNStdTypes: the standard stream types (clock ticks and single values)
// and the registration, at start-up, of their names, colours, thicknesses,
// the data stream's send routine and the seven standard converters.
//
// Converter classes are found by name in the class registry when the
// registrations run; the unit that defines them registers them (RegisterClass)
// before. A converter whose class is not registered yet is entered with a
// class reference of that name that cannot create objects.
//
// Threads: PNStdTypesInitialization runs once, on the main thread, during
// start-up.
#pragma once

#include "framework/PNPinsRegistry.h"

// Stream interfaces of the standard types (GUID carriers, see PNPinsRegistry.h).
#define PN_STREAM_TYPE(Name, Guid)                                                                 \
    struct Name {                                                                                  \
        static constexpr TGUID IID = MakeGUID(Guid);                                               \
    };
PN_STREAM_TYPE(IPNClockStream, "{48CDAF9F-00C7-4B45-999D-4EE25353A952}")
PN_STREAM_TYPE(IPNIntegerStream, "{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}")
PN_STREAM_TYPE(IPNInt64Stream, "{6D054E38-F733-4212-8D5A-0E866802F866}")
PN_STREAM_TYPE(IPNFloatStream, "{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}")
PN_STREAM_TYPE(IPNRealStream, "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}")
PN_STREAM_TYPE(IPNRealComplexStream, "{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}")
PN_STREAM_TYPE(IPNBoolStream, "{7AA677AE-F983-4714-8E64-EC6F3D17695B}")
PN_STREAM_TYPE(IPNCharStream, "{3241B885-95E1-495F-ACEC-4A1C98872B63}")
PN_STREAM_TYPE(IPNStringStream, "{25C048B4-89D4-4277-AA98-A835EB29F5C1}")
PN_STREAM_TYPE(IPNIntRangedStream, "{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}")
PN_STREAM_TYPE(IPNInt64RangedStream, "{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}")
PN_STREAM_TYPE(IPNRealRangedStream, "{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}")
PN_STREAM_TYPE(IPNDateTimeStream, "{475D7D8B-4796-42A5-8F8E-B512B8FD2704}")
PN_STREAM_TYPE(IPNDateTimeRangedStream, "{92419B6E-F281-455A-852F-8253D761E30B}")
#undef PN_STREAM_TYPE

void PNStdTypesInitialization();
