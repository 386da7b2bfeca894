// Built-ins of the two generators that fill a double vector without reading
// one: uniformly distributed pseudo-random numbers from a caller-held seed,
// and the Jaehne test signal (a sine whose frequency rises along the vector).
//
// Threads: re-entrant; the seed belongs to the caller, and two threads that
// pass the same seed variable race on it.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

// len values spread over low .. high (high .. low when low > high); the seed
// is read at the start and replaced at the end, and every other generator
// state is rebuilt from it on each call. Null destination or seed -8, then
// len below 1 -6; the seed is unchanged on an error.
PrimitiveStatus ippsRandUniform_Direct_64f(double* pDst, std::int32_t len, double low, double high,
                                           std::int32_t* pSeed);

// pDst[n] = magn * sin((pi / 2) * n * n / len). Null -8, len below 1 -6,
// negative magnitude -38.
PrimitiveStatus ippsVectorJaehne_64f(double* pDst, std::int32_t len, double magn);

} // namespace builtin
