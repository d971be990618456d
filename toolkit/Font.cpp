/*
 * Makes the GDI font on the first Handle call and keeps it until Changed or assignment clears it.
 * The font's height is Height scaled from 96 DPI to PixelsPerInch.
 */
#include "Font.h"

#include "Geometry.h"

namespace vcl {

HFONT TFont::Handle() const {
    if (!handle_) {
        LOGFONTW lf{};
        lf.lfHeight = ScaledHeight();
        lf.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = Charset;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH;
        lstrcpynW(lf.lfFaceName, Name.c_str(), LF_FACESIZE);
        handle_.reset(CreateFontIndirectW(&lf));
    }
    return static_cast<HFONT>(handle_.get());
}

int TFont::ScaledHeight() const {
    return qde::ScaleLength(Height, PixelsPerInch, 96);
}

}  // namespace vcl
