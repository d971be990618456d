#pragma once
// Push buttons, edit fields, labelled edit fields and static texts.
#include <memory>

#include "Controls.h"

namespace vcl {

class TButton : public TWinControl {
public:
    TButton(TWinControl* parent, RECT bounds, std::wstring caption);
    void CommandNotify(WORD code) override;
    // The caption on one line, with the 3 pixels a side the button draws in.
    int TextWidthNeeded() override;
};

class TEdit : public TWinControl {
public:
    TEdit(TWinControl* parent, RECT bounds, std::wstring text, bool border = true);
    TKeyPressEvent OnKeyPress;
    // The link look: arrow pointer instead of the text cursor.
    bool ArrowCursor = false;
    // The text on one line, with the field's margins and frame.
    int TextWidthNeeded() override;
    void ApplyScale() override;

protected:
    void CreateWnd() override;
    // A field without a border (the link look) keeps a pixel a side at every
    // scale, whatever margins the system would take from the font.
    void SetMargins();

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A static text label: the attached caption of a TLabeledEdit, a centred line.
class TLabel : public TWinControl {
public:
    TLabel(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment = SS_LEFT);
    // The caption's extent on one line, in the label's own font.
    SIZE TextExtent() const;
};

class TLabeledEdit : public TEdit {
public:
    // The label sits above the field, left-aligned with it, `spacing` pixels
    // between; it is one line, exactly as large as its caption.
    TLabeledEdit(TWinControl* parent, RECT bounds, std::wstring text, std::wstring labelCaption, int spacing = 3);
    TLabel* EditLabel() const noexcept { return label_.get(); }
    TWinControl* Companion() const noexcept override { return label_.get(); }
    void Relayout() override;

protected:
    void CreateWnd() override;

private:
    int spacing_;
    std::unique_ptr<TLabel> label_;
};

class TStaticText : public TWinControl {
public:
    TStaticText(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment = SS_CENTER);
};

inline RECT Bounds(int left, int top, int width, int height) {
    return RECT{left, top, left + width, top + height};
}

}  // namespace vcl
