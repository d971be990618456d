#pragma once
// Status bar, progress bar and rich text view.
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"

namespace vcl {

struct TStatusPanel {
    std::wstring Text;
    int Width;
};

class TStatusBar : public TWinControl {
public:
    TStatusBar(TWinControl* parent, RECT bounds, std::vector<TStatusPanel> panels);
    std::wstring PanelText(int index) const;
    void SetPanelText(int index, const std::wstring& text);
    // SB_GETRECT, in the bar's client coordinates; without a window, the
    // panel's span by design.
    RECT PanelRect(int index) const;
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    // A panel's left edge and width in the bar's pixels: its design width at
    // the form's scale, or wider where its text would not fit.
    std::pair<int, int> PanelSpan(int index) const;
    // Docked to the bottom of its parent, as wide as its client area, its
    // height scaled; the panels and the system's status font at its DPI.
    void ApplyScale() override;

protected:
    void CreateWnd() override;

private:
    void UseStatusFont();
    void ApplyParts();
    std::vector<TStatusPanel> panels_;  // widths at 96 DPI, as designed
    std::vector<int> edges_;            // the panels' right edges in pixels, as the bar has them
};

class TProgressBar : public TWinControl {
public:
    TProgressBar(TWinControl* parent, RECT bounds, int min, int max);
    int Position() const;
    void SetPosition(int position);  // kept within Min..Max
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMax(int max);

protected:
    void CreateWnd() override;

private:
    int min_;
    int max_;
    int position_ = 0;  // the design's, until the window holds it
};

// The content lives in the window: loading or adding to it needs the window,
// which its form makes before it fills the view.
class TRichEdit : public TWinControl {
public:
    TRichEdit(TWinControl* parent, RECT bounds, DWORD scrollBars);
    // Replaces the whole content with an RTF file, opened for reading with
    // writing by others denied ("Cannot open file ..." when it can't be).
    void LoadFromFile(const std::wstring& fileName);
    // Replaces the whole content with an RTF document held in memory.
    void LoadFromMemory(const void* data, std::size_t size);
    // Appends one line; to a view whose window is not made yet, when it is made.
    void AddLine(const std::wstring& line);
    // The text as the view holds it (its window is made for this if need be).
    std::wstring PlainText() const;
    void SetBackground(COLORREF color);
    void SetDefaultFont();  // from Font, with its charset
    bool ArrowCursor = false;
    // At the form's scale: the default font's pixels, or, for content that
    // brings its own sizes (a loaded document), the view zoomed by the form's
    // DPI over the screen's, which RichEdit lays text out at.
    bool ZoomsContent = false;
    void ApplyScale() override;

protected:
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF background_ = CLR_INVALID;
    bool zoomed_ = false;
    std::vector<std::wstring> pendingLines_;  // added before the window was made
};

}  // namespace vcl
