#pragma once
// A picture control: a JPEG from the program's resources, drawn at its own
// size, from the top-left corner or centred; never stretched.
#include <cstddef>
#include <utility>

#include "Controls.h"
#include "Jpeg.h"

namespace vcl {

class TImage : public TWinControl {
public:
    TImage(TWinControl* parent, RECT bounds, const wchar_t* resourceName, bool center = false);
    // The picture's own size. It is decoded when the control's window is made;
    // until then its header tells the size, and nothing is decoded for it.
    int PictureWidth() const { return PictureSize().cx; }
    int PictureHeight() const { return PictureSize().cy; }

protected:
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    SIZE PictureSize() const;
    // The JPEG's bytes in the program's resources; EResNotFound when missing.
    std::pair<const void*, std::size_t> Resource() const;

    const wchar_t* resourceName_;
    bool center_;
    TJpegBitmap picture_;
};

}  // namespace vcl
