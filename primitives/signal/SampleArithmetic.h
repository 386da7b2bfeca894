// Built-ins of the sample arithmetic with scale factors on unsigned 8-bit
// and signed 16-bit data: one-channel images in place, the two-vector 8-bit
// in-place forms, and the constant forms on vectors and images, in place and
// out of place. Every result follows the scale-factor rule (ScaleFactor.h);
// 8-bit differences below 0 saturate to 0. Each entry returns a
// PrimitiveStatus and writes nothing on an error: a null pointer gives -8,
// then a length, height or width below 1 gives -6. The image arithmetic does
// not test row steps; only the set entry reached on a zero or fill shortcut
// refuses a destination step below 1 with -14.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"
#include "primitives/signal/ScaledArithmetic.h"

#include <cstdint>

namespace builtin {
namespace sa = scaled_arithmetic;
using primitive_entry::KernelEntry;

inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Add, std::uint8_t>> ippiAdd_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Sub, std::uint8_t>> ippiSub_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Mul, std::uint8_t>> ippiMul_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Add, std::int16_t>> ippiAdd_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Sub, std::int16_t>> ippiSub_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageBinaryInPlace<sa::Mul, std::int16_t>> ippiMul_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Add, std::uint8_t>> ippsAdd_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Sub, std::uint8_t>> ippsSub_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Mul, std::uint8_t>> ippsMul_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Add, std::uint8_t>> ippsAddC_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Add, std::uint8_t>> ippsAddC_8u_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Add, std::uint8_t>> ippiAddC_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Add, std::uint8_t>> ippiAddC_8u_C1RSfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Sub, std::uint8_t>> ippsSubC_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Sub, std::uint8_t>> ippsSubC_8u_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Sub, std::uint8_t>> ippiSubC_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Sub, std::uint8_t>> ippiSubC_8u_C1RSfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Mul, std::uint8_t>> ippsMulC_8u_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Mul, std::uint8_t>> ippsMulC_8u_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Mul, std::uint8_t>> ippiMulC_8u_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Mul, std::uint8_t>> ippiMulC_8u_C1RSfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Add, std::int16_t>> ippsAddC_16s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Add, std::int16_t>> ippsAddC_16s_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Add, std::int16_t>> ippiAddC_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Add, std::int16_t>> ippiAddC_16s_C1RSfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Sub, std::int16_t>> ippsSubC_16s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Sub, std::int16_t>> ippsSubC_16s_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Sub, std::int16_t>> ippiSubC_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Sub, std::int16_t>> ippiSubC_16s_C1RSfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Mul, std::int16_t>> ippsMulC_16s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Mul, std::int16_t>> ippsMulC_16s_Sfs{};
inline constexpr KernelEntry<sa::ImageConstantInPlace<sa::Mul, std::int16_t>> ippiMulC_16s_C1IRSfs{};
inline constexpr KernelEntry<sa::ImageConstant<sa::Mul, std::int16_t>> ippiMulC_16s_C1RSfs{};

} // namespace builtin
