// The three pictures as the program decodes them (libjpeg's decoder, built
// with only what the program uses), judged by the reference decoder: djpeg
// (the full libjpeg-turbo's own tool, run natively at build time) writes each
// picture's pixels into a PPM file that lies beside this program. The
// installation window's see-through colour is exact black, so a pixel that
// came out one step different would show; a picture the decoder no longer
// reads (a progressive one) fails here with a JPEG error.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "ExtCtrls.h"
#include "Exceptions.h"
#include "Forms.h"
#include "IntroKit.h"
#include "Jpeg.h"
#include "StdCtrls.h"
#include "TestKit.h"

using introkit::Utf8;

namespace {

std::string Resource(const wchar_t* name) {
    HRSRC info = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!info) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, info)));
    return std::string(data, SizeofResource(nullptr, info));
}

std::wstring Beside(const std::wstring& file) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
}

// A binary PPM (P6, maxval 255) as djpeg writes it.
struct Pixels {
    int width = 0, height = 0;
    std::string rgb;
};
Pixels ReadPpm(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string magic;
    int maxval = 0;
    Pixels p;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();  // the one blank after the header
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (magic != "P6" || maxval != 255) p.width = p.height = 0;
    return p;
}

}  // namespace

TEST(Pictures, DecodeToTheReferenceDecodersPixels) {
    const struct {
        const wchar_t* resource;
        const wchar_t* reference;
    } pictures[] = {
        {L"INTRO_JPG", L"intro.jpg.ppm"}, {L"INSTALL_JPG", L"install.jpg.ppm"}, {L"LOGO_JPG", L"logo.jpg.ppm"}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(Utf8(picture.resource));
        const Pixels expected = ReadPpm(Beside(picture.reference));
        ASSERT_GT(expected.width, 0) << "the reference " << Utf8(picture.reference) << " lies beside the test";
        const std::string jpeg = Resource(picture.resource);
        const vcl::TJpegBitmap decoded = vcl::DecodeJpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.width, expected.width);
        ASSERT_EQ(decoded.height, expected.height);
        const SIZE header = vcl::JpegSize(jpeg.data(), jpeg.size());
        EXPECT_EQ(header.cx, expected.width);
        EXPECT_EQ(header.cy, expected.height);

        DIBSECTION dib{};
        ASSERT_EQ(GetObjectW(decoded.bitmap.get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
        const auto* bits = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
        const auto* rgb = reinterpret_cast<const unsigned char*>(expected.rgb.data());
        ASSERT_EQ(expected.rgb.size(), static_cast<std::size_t>(expected.width) * expected.height * 3);
        int different = 0;
        std::string first;
        for (int i = 0; i < expected.width * expected.height; ++i) {
            const std::uint32_t want =
                (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
            if (bits[i] != want && different++ == 0)
                first = "pixel " + std::to_string(i % expected.width) + "," + std::to_string(i / expected.width) +
                        ": " + std::to_string(bits[i]) + " instead of " + std::to_string(want);
        }
        EXPECT_EQ(different, 0) << first;
    }
}

// A picture damaged in the build: a vcl::Exception whose text starts
// "JPEG error: " and names libjpeg's complaint, for the size and the decoding
// alike.
TEST(Pictures, ADamagedPictureIsAJpegError) {
    const std::string intro = Resource(L"INTRO_JPG");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text, not a picture", std::string(4096, 'x')},
        {"the header cut short", intro.substr(0, 40)},
        {"nothing", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool decode : {false, true}) {
            try {
                if (decode)
                    vcl::DecodeJpeg(c.bytes.data(), c.bytes.size());
                else
                    vcl::JpegSize(c.bytes.data(), c.bytes.size());
                ADD_FAILURE() << "no error raised";
            } catch (const vcl::Exception& e) {
                EXPECT_EQ(e.Message().rfind(L"JPEG error: ", 0), 0u) << Utf8(e.Message());
                EXPECT_GT(e.Message().size(), 12u);
            }
        }
    }
}

// A window whose picture cannot be decoded comes up all the same: the picture
// is decoded for its first painting, the failure is one error box naming the
// JPEG error, and every later painting draws the window without the picture
// (no second box, no retry). A window never shown decodes nothing.
TEST(Pictures, AWindowWithADamagedPictureComesUpWithoutIt) {
    {
        vcl::TForm unshown(
            {L"QdeUnshownPicture", L"never shown", 300, 200, vcl::TBorderStyle::Single, false, COLOR_BTNFACE});
        unshown.Make<vcl::TImage>(&unshown, vcl::Bounds(0, 0, 300, 120), L"DAMAGED_JPG");
        testkit::DialogWatcher none({});
        testkit::Pump(100);
        EXPECT_TRUE(none.Seen().empty()) << "a window never shown decodes nothing";
    }

    vcl::TForm form(
        {L"QdeDamagedPicture", L"damaged picture", 300, 200, vcl::TBorderStyle::Single, false, COLOR_BTNFACE});
    auto* picture = form.Make<vcl::TImage>(&form, vcl::Bounds(0, 0, 300, 120), L"DAMAGED_JPG");
    auto* button = form.Make<vcl::TButton>(&form, vcl::Bounds(100, 140, 100, 30), L"OK");
    testkit::DialogWatcher watcher({testkit::Answer::Ok});
    form.Show();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    // The box comes up from the picture's painting, in this thread's messages.
    for (int i = 0; i < 200 && watcher.Seen().empty(); ++i) testkit::Pump(50);
    for (int i = 0; i < 3; ++i) {
        RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testkit::Pump(100);
    }
    const std::vector<testkit::SeenBox> seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u) << "one box, however often the window paints";
    EXPECT_TRUE(seen[0].answered);
    EXPECT_TRUE(seen[0].icon);
    EXPECT_EQ(seen[0].text.rfind(L"JPEG error: ", 0), 0u) << Utf8(seen[0].text);
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    EXPECT_TRUE(IsWindowVisible(picture->Handle())) << "the control is there, without its picture";
    EXPECT_TRUE(IsWindowVisible(button->Handle()));
    EXPECT_FALSE(GetUpdateRect(picture->Handle(), nullptr, FALSE)) << "and painted";
    form.Hide();
}
