#pragma once
// A picture control: a JPEG from the program's resources, drawn at its own
// size at the form's scale (its design size at 96 DPI), from the top-left
// corner or centred; otherwise never stretched. Scaled pictures are resampled
// bilinearly, once per scale, from the one decoded picture.
#include <cstddef>
#include <utility>

#include "Controls.h"
#include "Jpeg.h"

namespace vcl {

class TImage : public TWinControl {
public:
    TImage(TWinControl* parent, RECT bounds, const wchar_t* resourceName, bool center = false);
    // The picture's own size. It is decoded when the control is first painted;
    // until then its header tells the size, and nothing is decoded for it.
    int PictureWidth() const { return PictureSize().cx; }
    int PictureHeight() const { return PictureSize().cy; }

    void ApplyScale() override;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    SIZE PictureSize() const;
    // Decodes the picture at its first need; false when it cannot be decoded
    // (raised the first time, remembered after it).
    bool Decoded();
    // The decoded picture at `size`: itself at 96 DPI, else a smooth copy.
    HBITMAP PictureAt(SIZE size);
    // The JPEG's bytes in the program's resources; EResNotFound when missing.
    std::pair<const void*, std::size_t> Resource() const;

    const wchar_t* resourceName_;
    bool center_;
    TJpegBitmap picture_;
    bool decodeFailed_ = false;
    GdiObject scaled_;  // the copy at scaledSize_
    SIZE scaledSize_{};
};

}  // namespace vcl
