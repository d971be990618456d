/*
 * Reads MPEG Layer III frame headers and the length of a leading ID3v2 tag from a byte buffer, and
 * finds where the audio starts. FindFirstFrame tries each offset with ParseFrameHeader, uses the
 * parsed frame length to reach where the next header should be, and takes the candidate only when
 * SameStream finds that the next header agrees. Calls keep no state between them.
 */
#include "audio/Mp3Frames.h"

namespace qde::mp3 {

namespace {

// Layer III bit rates in kbit/s by index; 0 is free format, 15 is reserved.
constexpr unsigned kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr unsigned kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr unsigned kRatesV1[3] = {44100, 48000, 32000};

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

}  // namespace

std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, std::size_t size) {
    if (!p || size < 4) return std::nullopt;
    // The frame sync is eleven set bits: all of the first byte and the top three bits of the
    // second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const unsigned versionBits = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const unsigned layerBits = (p[1] >> 1) & 3;    // 1: Layer III
    const unsigned bitrateIndex = p[2] >> 4;
    const unsigned rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    FrameHeader h;
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    const bool v1 = h.version == 10;
    h.bitrate = (v1 ? kBitratesV1 : kBitratesV2)[bitrateIndex] * 1000;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: rate index 0 gives 44100, 22050
    // or 11025 Hz.
    h.sampleRate = kRatesV1[rateIndex] / (v1 ? 1 : h.version == 20 ? 2 : 4);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    h.samplesPerFrame = v1 ? 1152 : 576;
    h.padded = (p[2] >> 1) & 1;
    // Example: MPEG-1 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 after integer
    // division, or 418 when padded.
    h.frameBytes = h.samplesPerFrame / 8 * h.bitrate / h.sampleRate + (h.padded ? 1 : 0);
    return h;
}

std::size_t Id3v2TagSize(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    // Version bytes are never 0xFF, and the length is four 7-bit bytes.
    if (data[3] == 0xFF || data[4] == 0xFF) return 0;
    std::size_t length = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;
        // Example: size bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the tag spans 267 bytes
        // without a footer.
        length = (length << 7) | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;
    return 10 + length + (footer ? 10 : 0);
}

std::optional<FirstFrame> FindFirstFrame(const std::uint8_t* data, std::size_t size) {
    if (!data) return std::nullopt;
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        const auto header = ParseFrameHeader(data + at, size - at);
        if (!header) continue;
        const std::size_t next = at + header->frameBytes;
        if (next == size) return FirstFrame{at, *header};
        // A frame that runs past the data, or leaves fewer than four bytes for the next header,
        // cannot be confirmed, so the scan moves on by one byte.
        if (next > size || size - next < 4) continue;
        const auto following = ParseFrameHeader(data + next, size - next);
        if (following && SameStream(*header, *following)) return FirstFrame{at, *header};
    }
    return std::nullopt;
}

}  // namespace qde::mp3
