#pragma once
// Plays an MP3 file through the system's MP3 codec (the Audio Compression
// Manager, msacm32) and the wave output (winmm). A worker thread decodes a
// little at a time into a few wave buffers, so the music goes on while the
// window's thread is blocked and the decoded track is never held in memory.
//
// Both DLLs are loaded from the system folder only; msacm32 finds the codec
// through the system's own driver list, which the hardened DLL search keeps
// to the system folder too.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <memory>
#include <string>

#include "Handles.h"

namespace vcl {

enum class PlaybackState { Stopped, Playing, Paused, Ended };

class Mp3Playback {
public:
    // Opens the file, checks that it starts MP3 audio the codec decodes, and
    // opens the sound output; raises EMCIDeviceError with a readable text when
    // any of it fails (nothing is left open then).
    explicit Mp3Playback(const std::wstring& fileName);
    // Stops the music and closes everything, in an order that waits for
    // nothing but the worker's own short steps.
    ~Mp3Playback();
    Mp3Playback(const Mp3Playback&) = delete;
    Mp3Playback& operator=(const Mp3Playback&) = delete;

    // Starts from the beginning and returns at once. A failure here is not
    // reported: the music simply does not play.
    void Play();
    // Playing: pauses. Paused: resumes where it stopped. Returns false (and
    // does nothing) otherwise.
    bool Pause();
    PlaybackState State() const;
    // Milliseconds of sound the output has played since the last start.
    DWORD PlayedMs() const;

private:
    void Close() noexcept;
    void StopWorker() noexcept;
    bool Rewind();
    bool Decode();
    DWORD Pull(char* out, DWORD capacity);
    bool Feed(std::size_t buffer);
    void Run();
    static DWORD WINAPI Worker(LPVOID self);

    FileHandle file_;
    LONGLONG audioStart_ = 0;
    WAVEFORMATEX pcm_{};

    static constexpr std::size_t kBufferCount = 8;

    // One block of memory: the MP3 chunk, what the codec made of it, and the
    // output's buffers.
    std::unique_ptr<BYTE[]> memory_;
    BYTE* source_ = nullptr;
    DWORD sourceSize_ = 0;
    BYTE* decoded_ = nullptr;
    DWORD decodedSize_ = 0;
    DWORD bufferBytes_ = 0;

    HACMSTREAM stream_ = nullptr;
    ACMSTREAMHEADER convert_{};
    bool convertPrepared_ = false;
    DWORD sourceLength_ = 0;
    DWORD decodedPos_ = 0;
    DWORD decodedLength_ = 0;
    bool restart_ = true;
    bool endOfFile_ = false;
    bool drained_ = false;
    bool atStart_ = false;  // opened and the first sound decoded; never started

    HWAVEOUT output_ = nullptr;
    WAVEHDR headers_[kBufferCount]{};
    bool prepared_[kBufferCount]{};
    bool queued_[kBufferCount]{};

    KernelHandle bufferDone_;  // set by the wave output for every finished buffer
    KernelHandle stop_;
    KernelHandle worker_;

    mutable CRITICAL_SECTION lock_;
    PlaybackState state_ = PlaybackState::Stopped;
};

}  // namespace vcl
