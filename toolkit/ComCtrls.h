#pragma once
// Status bar, progress bar and rich text view.
#include <string>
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
    void ScaleBy(int m, int d) override;

protected:
    void CreateWnd() override;

private:
    void ApplyParts();
    std::vector<TStatusPanel> panels_;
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
    // Appends one line.
    void AddLine(const std::wstring& line);
    std::wstring PlainText() const;
    void SetBackground(COLORREF color);
    void SetDefaultFont();  // from Font, with its charset
    bool ArrowCursor = false;

protected:
    void CreateWnd() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF background_ = CLR_INVALID;
};

}  // namespace vcl
