/*
 * Draws the player as a row of push-button faces, of which only pause reacts, and passes play,
 * pause, mode and position on to an Mp3Playback that exists between Open and Close. A mouse press
 * sets pressed_ and captures the pointer, so a release counts as a click only inside the control;
 * Space clicks from the keyboard. The hint's tooltip is made on the first mouse move over the
 * player, and SetHint hands it the text. Destroying the window or the object closes the playback.
 */
#include "MPlayer.h"

#include <commctrl.h>

#include "Exceptions.h"
#include "SysUtils.h"

namespace vcl {

namespace {

// Three buttons make the control 3 * 28 + 1 = 85 design pixels wide; one button makes it 29.
constexpr int kButtonPitch = 28;  // a button is 29 wide and overlaps its neighbour by one pixel

}  // namespace

TMediaPlayer::TMediaPlayer(TWinControl* parent, RECT bounds)
    : TWinControl(parent, RegisterControlClass(L"TMediaPlayer", CS_DBLCLKS), WS_VISIBLE | WS_TABSTOP, 0, bounds, L"") {}

TMediaPlayer::~TMediaPlayer() {
    Close();
}

// The hint's tooltip is a window of its own (a top-level one): it is made when
// the pointer first comes over the player, not with the player.
void TMediaPlayer::MakeHintWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    // With no hint text no tooltip is made and tooltip_ stays null, so each later mouse move tries
    // again.
    if (hint_.empty()) return;
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr, MainInstance(), nullptr);
    if (!tooltip_) return;  // no hint then; the player works without
    // Registers the player with the tooltip that now exists.
    SetHint(hint_);
    // The tooltip follows the pointer from the next message on; this one it is told.
    MSG first{handle_, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
    GetCursorPos(&first.pt);
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&first));
}

void TMediaPlayer::Destroyed() {
    // The music stops and everything it holds is closed with the window.
    Close();
    // The tooltip is owned by the player's window and goes with it; clearing the pointer lets a
    // new window make a new tooltip.
    tooltip_ = nullptr;
}

void TMediaPlayer::SetHint(const std::wstring& hint) {
    hint_ = hint;
    if (!tooltip_) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the player's window, so its whole client area is the tool and no
    // rectangle is given.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = handle_;
    tool.uId = reinterpret_cast<UINT_PTR>(handle_);
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));  // a hint given again
    tool.lpszText = hint_.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TMediaPlayer::SetVisibleButtons(const TButtonSet& buttons) {
    visible_ = buttons;
    const int count = static_cast<int>(visible_.size());
    // An empty set gives a width of 0.
    SetWidth(count > 0 ? count * kButtonPitch + 1 : 0);
    // Before the window exists nothing is redrawn; its first paint uses the new set.
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TMediaPlayer::Open() {
    // If the Mp3Playback constructor throws, playback_ stays empty after this Close, and Mode
    // reports mpNotReady.
    Close();
    playback_ = std::make_unique<Mp3Playback>(FileName);
}

void TMediaPlayer::Play() {
    if (playback_) playback_->Play();
}

TMPModes TMediaPlayer::Mode() const {
    if (!playback_) return mpNotReady;
    switch (playback_->State()) {
        case PlaybackState::Playing: return mpPlaying;
        case PlaybackState::Paused: return mpPaused;
        // Every other state, the track's end included, reads as mpStopped.
        default: return mpStopped;
    }
}

unsigned long TMediaPlayer::Position() const {
    return playback_ ? playback_->PlayedMs() : 0;
}

void TMediaPlayer::Pause() {
    // Unlike Play, which does nothing when closed, Pause raises.
    if (!playback_) throw EMCIDeviceError(L"No MCI device open");
    playback_->Pause();  // after the end of the track (or before a start): nothing
}

void TMediaPlayer::Close() {
    playback_.reset();
}

void TMediaPlayer::PauseButtonClick() {
    // With the pause button hidden, a click or Space does nothing.
    if (!visible_.count(btPause)) return;
    Pause();
}

void TMediaPlayer::Paint(HDC dc) {
    RECT client{};
    GetClientRect(handle_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // The design's lengths at the form's scale.
    int x = 0;
    for (TMPBtnType button : visible_) {
        // Each face spans 29 design pixels: the second, at x = 28, covers 28 to 57, one pixel over
        // the first.
        RECT face{Scaled(x), 0, Scaled(x + kButtonPitch + 1), client.bottom};
        UINT state = DFCS_BUTTONPUSH;
        if (pressed_ && button == btPause) state |= DFCS_PUSHED;
        if (!IsWindowEnabled(handle_)) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &face, DFC_BUTTON, state);
        if (button == btPause) {
            // Two bars, 21 pixels wide at most, like the other glyphs.
            const int cx = (face.left + face.right) / 2 + (pressed_ ? Scaled(1) : 0);
            const int cy = (face.top + face.bottom) / 2 + (pressed_ ? Scaled(1) : 0);
            HBRUSH glyph = GetSysColorBrush(IsWindowEnabled(handle_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
            RECT left{cx - Scaled(5), cy - Scaled(6), cx - Scaled(2), cy + Scaled(6)};
            RECT right{cx + Scaled(2), cy - Scaled(6), cx + Scaled(5), cy + Scaled(6)};
            FillRect(dc, &left, glyph);
            FillRect(dc, &right, glyph);
        }
        if (GetFocus() == handle_ && button == btPause) {
            const int inset = Scaled(3);
            RECT focus{face.left + inset, face.top + inset, face.right - inset, face.bottom - inset};
            DrawFocusRect(dc, &focus);
        }
        x += kButtonPitch;
    }
}

LRESULT TMediaPlayer::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(handle_, &ps);
            Paint(dc);
            EndPaint(handle_, &ps);
            return 0;
        }
        // Nothing is erased: Paint fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            pressed_ = true;
            // Capture keeps WM_LBUTTONUP coming when the pointer leaves, so pressed_ is always
            // cleared.
            SetCapture(handle_);
            SetFocus();
            InvalidateRect(handle_, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            const bool wasPressed = pressed_;
            pressed_ = false;
            ReleaseCapture();
            InvalidateRect(handle_, nullptr, FALSE);
            // Under capture the pointer can be left of or above the window; the casts keep those
            // coordinates negative so PtInRect rejects them.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client{};
            GetClientRect(handle_, &client);
            if (wasPressed && PtInRect(&client, at)) PauseButtonClick();
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                PauseButtonClick();
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        // Redraws for the focus rectangle and the greyed glyph, then lets the default handler run.
        case WM_ENABLE: InvalidateRect(handle_, nullptr, FALSE); break;
        case WM_MOUSEMOVE:
            if (!tooltip_) MakeHintWindow(message, wParam, lParam);
            break;
        default: break;
    }
    return DefaultHandler(message, wParam, lParam);
}

}  // namespace vcl
