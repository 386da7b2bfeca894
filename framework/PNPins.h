// Unit PNPins: the framework's locks, notify operations, stream-type and
// converter registries, change observers and process-wide objects. Each part
// has its own header; this one includes them all.
#pragma once

#include "framework/PNPinsGlobals.h"
#include "framework/PNPinsLocks.h"
#include "framework/PNPinsObservers.h"
#include "framework/PNPinsOperations.h"
#include "framework/PNPinsRegistry.h"
#include "framework/PNPinsBase.h"
#include "framework/PNPinsSource.h"
#include "framework/PNPinsSink.h"
#include "framework/PNPinsState.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsConverter.h"
#include "framework/PNPinsList.h"
