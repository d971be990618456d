#pragma once
#include <windows.h>

#include <string>

#include "Handles.h"

namespace vcl {

// A font description as the windows lay them out (pixels at 96 DPI), plus the
// GDI font made from it on demand at the DPI its window is drawn at.
struct TFont {
    std::wstring Name = L"Tahoma";
    int Height = -13;  // negative: character height in pixels
    BYTE Charset = DEFAULT_CHARSET;
    bool Bold = false;
    COLORREF Color = CLR_INVALID;  // CLR_INVALID: the system's window-text colour
    int PixelsPerInch = 96;        // the GDI font is Height scaled from 96 to this

    TFont() = default;
    // Copies the description; each copy makes its own GDI font.
    TFont(const TFont& o)
        : Name(o.Name),
          Height(o.Height),
          Charset(o.Charset),
          Bold(o.Bold),
          Color(o.Color),
          PixelsPerInch(o.PixelsPerInch) {}
    TFont& operator=(const TFont& o) {
        Name = o.Name;
        Height = o.Height;
        Charset = o.Charset;
        Bold = o.Bold;
        Color = o.Color;
        PixelsPerInch = o.PixelsPerInch;
        handle_.reset();
        return *this;
    }

    HFONT Handle() const;
    // The height the GDI font is made with: Height at PixelsPerInch.
    int ScaledHeight() const;
    void Changed() { handle_.reset(); }
    COLORREF TextColor() const { return Color == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : Color; }

private:
    mutable GdiObject handle_;
};

}  // namespace vcl
