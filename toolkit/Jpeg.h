#pragma once
// JPEG pictures decoded with libjpeg into a device-independent bitmap.
#include <windows.h>

#include <cstddef>

#include "Handles.h"

namespace vcl {

struct TJpegBitmap {
    GdiObject bitmap;  // 32-bit top-down DIB section
    int width = 0;
    int height = 0;
};

// Raises Exception("JPEG error: ...") for data libjpeg can't decode.
TJpegBitmap DecodeJpeg(const void* data, std::size_t size);

// The picture's size from its header alone, nothing decoded; the same errors.
SIZE JpegSize(const void* data, std::size_t size);

}  // namespace vcl
