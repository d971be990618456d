#pragma once
// Pictures drawn larger than they were decoded: 32-bit pixels (one byte per
// channel, the fourth carried along like the others), rows top-down and
// packed, resampled bilinearly. Each target pixel's centre is mapped onto the
// source and the four source pixels around it are blended by their distance;
// beyond the outer pixels' centres the edge pixels stand (no dark border).
#include <cstdint>

namespace qde {

// Fills `target` (targetWidth x targetHeight pixels) from `source`
// (sourceWidth x sourceHeight). Every size must be at least 1.
void ResampleBilinear(const std::uint32_t* source, int sourceWidth, int sourceHeight, std::uint32_t* target,
                      int targetWidth, int targetHeight);

}  // namespace qde
