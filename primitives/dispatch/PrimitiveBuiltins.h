// Every header that declares built-ins named in PrimitiveEntries.inc. The
// binder includes this one header; a family whose rows turn from Pending to
// Builtin adds its header here.
#pragma once

#include "primitives/dispatch/CBIPPSLoader.h"
#include "primitives/image/ImageArithmetic.h"
#include "primitives/image/ImageGamma.h"
#include "primitives/image/ImageRemap.h"
#include "primitives/image/ImageResize.h"
#include "primitives/image/ImageRotate.h"
#include "primitives/image/ImageShear.h"
#include "primitives/image/ImageThreshold.h"
#include "primitives/signal/Generators.h"
#include "primitives/signal/SampleArithmetic.h"
#include "primitives/signal/SampleConversion.h"
#include "primitives/signal/SampleDivision.h"
#include "primitives/signal/SignalImage.h"
#include "primitives/signal/SignalConvolution.h"
#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalFir.h"
#include "primitives/signal/SignalStatistics.h"
#include "primitives/signal/SignalTranscendental.h"
#include "primitives/signal/SignalWindows.h"
#include "primitives/signal/VectorArithmetic.h"
#include "primitives/signal/VectorLogic.h"
