#pragma once
// A small media player control over MCI, reduced to the buttons it shows.
// winmm is not among the DLLs the loader knows, so it is loaded at run time
// from System32 only (a planted winmm.dll beside the exe is never run).
#include <set>
#include <string>

#include "Controls.h"
#include "Handles.h"

namespace vcl {

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
using TButtonSet = std::set<TMPBtnType>;
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer : public TWinControl {
public:
    TMediaPlayer(TWinControl* parent, RECT bounds);
    ~TMediaPlayer() override;

    std::wstring FileName;
    // Shows only these buttons and shrinks the control to their width.
    void SetVisibleButtons(const TButtonSet& buttons);
    const TButtonSet& VisibleButtons() const noexcept { return visible_; }
    void SetHint(const std::wstring& hint);

    // Opens FileName on the device its extension selects, waiting until it is
    // open; raises EMCIDeviceError with the device's text when it can't.
    void Open();
    // Starts playback from the beginning and returns at once.
    void Play();
    void Pause();  // pauses while playing, resumes while paused, nothing otherwise
    void Close();
    TMPModes Mode() const;
    unsigned DeviceID() const noexcept { return device_; }

    // The pause button pressed (mouse or keyboard).
    void PauseButtonClick();

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Destroyed() override;

private:
    void Paint(HDC dc);
    void MakeHintWindow(UINT message, WPARAM wParam, LPARAM lParam);
    unsigned Check(unsigned error) const;

    TButtonSet visible_{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject};
    unsigned device_ = 0;
    bool pressed_ = false;
    HWND tooltip_ = nullptr;
    std::wstring hint_;
};

}  // namespace vcl
