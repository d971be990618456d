// libFuzzer target: catches a reader of MP3 frame headers and ID3v2 tags that,
// on any bytes found where the player looks for the start of the audio,
// crashes, trips a sanitizer, reads past the data, or hands the player a frame
// it may not rely on: one that does not lie wholly inside the data, whose
// header does not read the same again, with a rate, bit rate, channel count or
// length outside the standard's, or that no following frame confirms (unless
// it ends the data).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/Mp3Frames.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "mp3_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so the sanitizer sees every read past the end.
    const std::vector<std::uint8_t> copy(data, data + size);
    const std::uint8_t* p = copy.data();

    const std::size_t tag = qde::mp3::Id3v2TagSize(p, size);
    if (tag != 0 && (tag < 10 || tag > 10 + 0x0FFFFFFF + 10)) Broken("an ID3v2 length out of range");

    const auto first = qde::mp3::FindFirstFrame(p, size);
    if (!first) return 0;
    const qde::mp3::FrameHeader& h = first->header;
    if (first->offset + 4 > size) Broken("a frame header past the data");
    if (h.frameBytes < 24 || h.frameBytes > 1441) Broken("a frame length out of the standard's range");
    if (h.channels != 1 && h.channels != 2) Broken("a channel count other than 1 or 2");
    if (h.sampleRate < 8000 || h.sampleRate > 48000) Broken("a sample rate out of range");
    if (h.bitrate < 8000 || h.bitrate > 320000) Broken("a bit rate out of range");
    const auto again = qde::mp3::ParseFrameHeader(p + first->offset, size - first->offset);
    if (!again || again->frameBytes != h.frameBytes || again->sampleRate != h.sampleRate)
        Broken("the frame's header reads otherwise the second time");
    const std::size_t next = first->offset + h.frameBytes;
    if (next != size) {
        if (next + 4 > size) Broken("a frame that runs past the data, unconfirmed");
        const auto following = qde::mp3::ParseFrameHeader(p + next, size - next);
        if (!following || following->sampleRate != h.sampleRate || following->channels != h.channels)
            Broken("a frame no following frame confirms");
    }
    return 0;
}
