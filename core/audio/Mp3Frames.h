#pragma once
// Reading where an MP3 file's audio starts and what its first frame says, so
// the player can describe the stream to the system's decoder before it hands
// it any data. Every read is bounds-checked: the file is whatever lies in the
// temporary folder.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qde::mp3 {

struct FrameHeader {
    int version = 0;          // 10 (MPEG-1), 20 (MPEG-2), 25 (MPEG-2.5)
    unsigned bitrate = 0;     // bits per second
    unsigned sampleRate = 0;  // Hz
    unsigned channels = 0;    // 1 or 2
    unsigned samplesPerFrame = 0;
    unsigned frameBytes = 0;  // the whole frame, header and padding included
    bool padded = false;
};

// The Layer III frame header at p, or nothing when the four bytes are not one
// (free format and the reserved values are not one either).
std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, std::size_t size);

// The length of an ID3v2 tag at the start of data (its footer included), or 0
// when there is none. The length may run past `size`: the caller skips it in
// the file.
std::size_t Id3v2TagSize(const std::uint8_t* data, std::size_t size);

struct FirstFrame {
    std::size_t offset = 0;
    FrameHeader header;
};

// The first frame in data that the frame after it confirms (same version,
// rate and channels), or that ends exactly at the end of data. A lone
// sync-looking pair of bytes inside other data is not taken for audio.
std::optional<FirstFrame> FindFirstFrame(const std::uint8_t* data, std::size_t size);

}  // namespace qde::mp3
