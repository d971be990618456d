#pragma once
// A small media player control, reduced to the buttons it shows. It plays an
// MP3 file through the system's MP3 codec and the wave output (Mp3Playback),
// not through MCI's media graph, which differs from Wine to Wine; the names
// and the error kind players know from MCI stay.
#include <memory>
#include <set>
#include <string>

#include "Controls.h"
#include "Handles.h"
#include "Mp3Playback.h"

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

    // Opens FileName and checks it, the codec and the sound output; raises
    // EMCIDeviceError with a readable text when it can't.
    void Open();
    // Starts playback from the beginning and returns at once.
    void Play();
    void Pause();  // pauses while playing, resumes while paused, nothing otherwise
    void Close();  // stops the music and closes the file, the codec and the output
    // mpNotReady until opened; mpStopped when opened but not playing, and
    // after the end of the track.
    TMPModes Mode() const;
    bool IsOpen() const noexcept { return playback_ != nullptr; }
    // Milliseconds played since the start (0 when not open).
    unsigned long Position() const;

    // The pause button pressed (mouse or keyboard).
    void PauseButtonClick();

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Destroyed() override;

private:
    void Paint(HDC dc);
    void MakeHintWindow(UINT message, WPARAM wParam, LPARAM lParam);

    TButtonSet visible_{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject};
    std::unique_ptr<Mp3Playback> playback_;
    bool pressed_ = false;
    HWND tooltip_ = nullptr;
    std::wstring hint_;
};

}  // namespace vcl
