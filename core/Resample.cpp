#include "Resample.h"

#include <utility>
#include <vector>

namespace qde {

namespace {

// Where each target position samples the source: the two neighbours and the
// weight of the second, in 1/256.
struct Tap {
    int first, second;
    std::uint32_t weight;
};

std::vector<Tap> Taps(int sourceLength, int targetLength) {
    std::vector<Tap> taps(static_cast<std::size_t>(targetLength));
    for (int i = 0; i < targetLength; ++i) {
        // The target pixel's centre in source pixels, in 1/256, less half a pixel:
        // ((i + 0.5) * source / target - 0.5) * 256.
        const long long position = ((2LL * i + 1) * sourceLength * 256) / (2LL * targetLength) - 128;
        if (position <= 0) {
            taps[i] = {0, 0, 0};
        } else if (position >= (sourceLength - 1) * 256LL) {
            taps[i] = {sourceLength - 1, sourceLength - 1, 0};
        } else {
            const int first = static_cast<int>(position >> 8);
            taps[i] = {first, first + 1, static_cast<std::uint32_t>(position & 255)};
        }
    }
    return taps;
}

// Blends two pixels channel by channel: (a * (256 - w) + b * w) / 256, two
// channels at a time in the even and the odd bytes.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t keep = 256 - w;
    const std::uint32_t evenBytes =
        (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const std::uint32_t oddBytes =
        ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    return evenBytes | (oddBytes << 8);
}

}  // namespace

void ResampleBilinear(const std::uint32_t* source, int sourceWidth, int sourceHeight, std::uint32_t* target,
                      int targetWidth, int targetHeight) {
    const std::vector<Tap> columns = Taps(sourceWidth, targetWidth);
    const std::vector<Tap> rows = Taps(sourceHeight, targetHeight);
    // Each source row the target needs, resampled across once and kept while
    // the next target rows use it.
    std::vector<std::uint32_t> upper(static_cast<std::size_t>(targetWidth)), lower(upper.size());
    int upperRow = -1, lowerRow = -1;
    const auto across = [&](int row, std::vector<std::uint32_t>& out) {
        const std::uint32_t* line = source + static_cast<std::size_t>(row) * static_cast<std::size_t>(sourceWidth);
        for (int x = 0; x < targetWidth; ++x) {
            const Tap& t = columns[static_cast<std::size_t>(x)];
            out[static_cast<std::size_t>(x)] =
                t.weight ? Blend(line[t.first], line[t.second], t.weight) : line[t.first];
        }
    };
    for (int y = 0; y < targetHeight; ++y) {
        const Tap& r = rows[static_cast<std::size_t>(y)];
        if (r.first != upperRow) {
            if (r.first == lowerRow) {
                upper.swap(lower);
                std::swap(upperRow, lowerRow);
            } else {
                across(r.first, upper);
                upperRow = r.first;
            }
        }
        if (r.second != lowerRow) {
            across(r.second, lower);
            lowerRow = r.second;
        }
        std::uint32_t* out = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(targetWidth);
        for (int x = 0; x < targetWidth; ++x)
            out[x] = r.weight ? Blend(upper[static_cast<std::size_t>(x)], lower[static_cast<std::size_t>(x)], r.weight)
                              : upper[static_cast<std::size_t>(x)];
    }
}

}  // namespace qde
