#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "Exceptions.h"
#include "SysUtils.h"

namespace vcl {

namespace {
// libjpeg reports errors by calling error_exit, which must not return. A C++
// exception may not unwind through libjpeg's C frames, so it longjmps back
// here and the exception is raised on our side.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->text);
    std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings: a damaged picture still shows what it can

// A decompressor that reports through ErrorManager, released however it ends.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    Decompressor() {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = &OnError;
        errors.base.output_message = &OnMessage;
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() { jpeg_destroy_decompress(&info); }

    // Called after the caller's setjmp on errors.jump: an error here jumps
    // back to it (setjmp itself must stay in the function that owns the frame).
    void ReadHeader(const void* data, std::size_t size) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
    }
};

[[noreturn]] void RaiseJpegError(const ErrorManager& errors) {
    throw Exception(L"JPEG error: " + Utf8ToWide(errors.text));
}
}  // namespace

SIZE JpegSize(const void* data, std::size_t size) {
    Decompressor d;
    // Nothing between setjmp and the end has a destructor.
    if (setjmp(d.errors.jump)) RaiseJpegError(d.errors);
    d.ReadHeader(data, size);
    // The header gives the image's size; decoding at full scale, as
    // DecodeJpeg does, gives the same.
    return SIZE{static_cast<LONG>(d.info.image_width), static_cast<LONG>(d.info.image_height)};
}

TJpegBitmap DecodeJpeg(const void* data, std::size_t size) {
    Decompressor d;
    TJpegBitmap result;
    // Everything between setjmp and the end lives in plain C data or was made
    // before, so a longjmp skips no destructor.
    std::vector<unsigned char> row;
    void* bits = nullptr;
    if (setjmp(d.errors.jump)) RaiseJpegError(d.errors);
    d.ReadHeader(data, size);
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);

    const int width = static_cast<int>(d.info.output_width);
    const int height = static_cast<int>(d.info.output_height);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    result.bitmap.reset(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!result.bitmap || !bits) {
        jpeg_abort_decompress(&d.info);
        throw Exception(L"Out of system resources");
    }
    row.resize(static_cast<size_t>(width) * 3);
    auto* out = static_cast<std::uint32_t*>(bits);
    while (d.info.output_scanline < d.info.output_height) {
        unsigned char* rows[1] = {row.data()};
        const int y = static_cast<int>(d.info.output_scanline);
        jpeg_read_scanlines(&d.info, rows, 1);
        std::uint32_t* line = out + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x)
            line[x] = (std::uint32_t{row[x * 3]} << 16) | (std::uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    }
    jpeg_finish_decompress(&d.info);
    result.width = width;
    result.height = height;
    return result;
}

}  // namespace vcl
