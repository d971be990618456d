// Catches a reader of MP3 frame headers that misreads the MPEG version, the
// bit rate, the sample rate, the channels or the frame length (the codec is
// told all of them before it sees a byte), takes a reserved or free-format
// header, another layer or a sync-looking pair of bytes inside other data for
// audio, or misjudges the length of an ID3v2 tag in front of it. The expected
// values are the MPEG audio standard's tables, worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/Mp3Frames.h"

namespace qde::mp3 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Mp3Frames, HeadersReadAsTheStandardsTablesSay) {
    const struct {
        Bytes header;
        int version;
        unsigned bitrate, rate, channels, samples, bytes;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 10, 128000, 44100, 2, 1152, 417},  // the theme's own
        {{0xFF, 0xFB, 0x92, 0x64}, 10, 128000, 44100, 2, 1152, 418},  // padded
        {{0xFF, 0xFA, 0x94, 0xC4}, 10, 128000, 48000, 1, 1152, 384},  // CRC, mono
        {{0xFF, 0xFB, 0xE8, 0x00}, 10, 320000, 32000, 2, 1152, 1440},
        {{0xFF, 0xFB, 0x10, 0x00}, 10, 32000, 44100, 2, 1152, 104},
        {{0xFF, 0xF3, 0x80, 0xC4}, 20, 64000, 22050, 1, 576, 208},  // MPEG-2
        {{0xFF, 0xF3, 0x14, 0x00}, 20, 8000, 24000, 2, 576, 24},
        {{0xFF, 0xE3, 0x18, 0x00}, 25, 8000, 8000, 2, 576, 72},  // MPEG-2.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.header));
        const auto h = ParseFrameHeader(c.header.data(), c.header.size());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->bitrate, c.bitrate);
        EXPECT_EQ(h->sampleRate, c.rate);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->samplesPerFrame, c.samples);
        EXPECT_EQ(h->frameBytes, c.bytes);
    }
}

TEST(Mp3Frames, NotLayerThreeAudioIsNoHeader) {
    const Bytes cases[] = {
        {0xFF, 0xFB, 0x90},        // too short
        {0xFE, 0xFB, 0x90, 0x64},  // no sync
        {0xFF, 0xDB, 0x90, 0x64},  // sync cut short
        {0xFF, 0xEB, 0x90, 0x64},  // reserved version
        {0xFF, 0xFD, 0x90, 0x64},  // Layer II
        {0xFF, 0xFF, 0x90, 0x64},  // Layer I
        {0xFF, 0xF9, 0x90, 0x64},  // reserved layer
        {0xFF, 0xFB, 0x00, 0x64},  // free format
        {0xFF, 0xFB, 0xF0, 0x64},  // bad bit rate
        {0xFF, 0xFB, 0x9C, 0x64},  // reserved sample rate
    };
    for (const Bytes& c : cases) EXPECT_FALSE(ParseFrameHeader(c.data(), c.size())) << testing::PrintToString(c);
    EXPECT_FALSE(ParseFrameHeader(nullptr, 4));
}

Bytes Frame(std::uint8_t third = 0x90) {
    Bytes f{0xFF, 0xFB, third, 0x64};
    f.resize(third == 0x92 ? 418 : 417, 0x55);
    return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Mp3Frames, TheFirstFrameIsOneTheNextConfirms) {
    // Junk with a lone sync-looking header in it, then two real frames.
    Bytes junk(300, 0x20);
    junk[100] = 0xFF, junk[101] = 0xFB, junk[102] = 0x90, junk[103] = 0x64;
    const Bytes stream = Join({junk, Frame(), Frame(0x92), Frame()});
    const auto first = FindFirstFrame(stream.data(), stream.size());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, 300u);
    EXPECT_EQ(first->header.frameBytes, 417u);

    // A frame that ends exactly where the data ends stands on its own.
    const Bytes single = Frame();
    ASSERT_TRUE(FindFirstFrame(single.data(), single.size()));
    EXPECT_EQ(FindFirstFrame(single.data(), single.size())->offset, 0u);

    // A frame followed by one of another sample rate, or cut short: no audio.
    Bytes other = Frame();
    other[2] = 0x94;  // 48 kHz
    const Bytes mixed = Join({Frame(), other});
    EXPECT_FALSE(FindFirstFrame(mixed.data(), mixed.size() - 1));
    const Bytes whole = Frame();
    const Bytes cut(whole.begin(), whole.begin() + 200);
    EXPECT_FALSE(FindFirstFrame(cut.data(), cut.size()));
    EXPECT_FALSE(FindFirstFrame(nullptr, 0));
    const std::string text(5000, 'x');
    EXPECT_FALSE(FindFirstFrame(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Mp3Frames, AnId3v2TagIsMeasuredFromItsHeader) {
    const struct {
        Bytes head;
        std::size_t size;
    } cases[] = {
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x17, 0x76}, 10 + 3062},              // 0x17 << 7 | 0x76
        {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x01, 0x00}, 10 + 128 + 10},       // with a footer
        {{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0x0FFFFFFF},  // the largest
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0x00}, 0},                      // not 7-bit
        {{'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 1}, 0},                         // bad version
        {{'I', 'D', '2', 3, 0, 0, 0, 0, 0, 1}, 0},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, 0},  // cut short
        {{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Id3v2TagSize(c.head.data(), c.head.size()), c.size) << testing::PrintToString(c.head);
}

}  // namespace
}  // namespace qde::mp3
