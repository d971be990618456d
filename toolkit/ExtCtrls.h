#pragma once
// A picture control: a JPEG from the program's resources, drawn at its own
// size, from the top-left corner or centred; never stretched.
#include "Controls.h"
#include "Jpeg.h"

namespace vcl {

class TImage : public TWinControl {
public:
    TImage(TWinControl* parent, RECT bounds, const wchar_t* resourceName, bool center = false);
    // The picture is decoded with the control's window (made when first needed).
    int PictureWidth() const {
        Handle();
        return picture_.width;
    }
    int PictureHeight() const {
        Handle();
        return picture_.height;
    }

protected:
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    const wchar_t* resourceName_;
    bool center_;
    TJpegBitmap picture_;
};

}  // namespace vcl
