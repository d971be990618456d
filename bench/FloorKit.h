/*
 * Each payload is found as a Block that points into the executable's loaded resource memory, with
 * nothing copied or freed. WriteWhole writes such a Block to disk, and StreamReadme feeds one to a
 * RichEdit control through StreamFromMemory and a Reading cursor. StartTheme fills a Theme whose
 * headers and PCM buffer the codec and wave device keep using while the sound plays. That Theme
 * must therefore stay in place until ShowAndRun's loop ends and StopTheme releases it.
 */
#pragma once
// What the start-up floors share: the payloads read from their own resources
// and written whole, the read-me streamed into a RichEdit control from memory,
// and the theme started the way the installer plays it (the system's MP3
// codec and the wave output, the first two seconds decoded and handed over).
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <richedit.h>

#include <cstdint>
#include <vector>

#include "GameData.h"
#include "audio/Mp3Frames.h"

namespace bench {

// The main window's: closing it ends the program.
inline LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posting the quit message makes GetMessageW return 0, which ends ShowAndRun's loop.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Block {
    const void* data = nullptr;
    DWORD size = 0;
};

// With a null module the search runs in the executable itself. If the resource is missing or fails
// to load, data is null, so callers test data rather than size.
inline Block FindPayload(const wchar_t* name) {
    HRSRC info = FindResourceW(nullptr, name, L"EXEFILE");
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    return {loaded ? LockResource(loaded) : nullptr, info ? SizeofResource(nullptr, info) : 0};
}

inline bool WriteWhole(const wchar_t* path, const Block& block) {
    // CREATE_ALWAYS truncates any file already at the path.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, block.data, block.size, &written, nullptr) && written == block.size;
    // CloseHandle is called before ok is tested, so the handle is closed even after a failed
    // write.
    return CloseHandle(file) && ok;
}

// A cursor over the read-me bytes, advanced by each callback.
struct Reading {
    const BYTE* next;
    DWORD left;
};

inline DWORD CALLBACK StreamFromMemory(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
    auto* reading = reinterpret_cast<Reading*>(cookie);
    // Copies at most what the control asks for: with 10000 bytes left and 4096 wanted, 4096 go
    // now. Once nothing is left, a count of 0 ends the stream.
    const DWORD count = reading->left < static_cast<DWORD>(wanted) ? reading->left : static_cast<DWORD>(wanted);
    CopyMemory(buffer, reading->next, count);
    reading->next += count;
    reading->left -= count;
    *got = static_cast<LONG>(count);
    return 0;
}

// The read-me, straight from its resource into a RichEdit control.
inline bool StreamReadme(HWND view) {
    const Block rtf = FindPayload(qde::kReadmePayload);
    // A missing resource gives a null pointer with 0 bytes left, so the first callback copies
    // nothing.
    Reading reading{static_cast<const BYTE*>(rtf.data), rtf.size};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reading);
    stream.pfnCallback = StreamFromMemory;
    SendMessageW(view, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return rtf.data && stream.dwError == 0;
}

// The theme's start: the codec's stream, the output and the one buffer handed
// to it, kept until the window closes.
struct Theme {
    HACMSTREAM stream = nullptr;
    ACMSTREAMHEADER convert{};
    // The decoded sound. The wave buffer points into it, so it must not be resized while playing.
    std::vector<BYTE> pcm;
    HWAVEOUT output = nullptr;
    WAVEHDR buffer{};
};

inline bool StartTheme(const Block& mp3, Theme& theme) {
    const auto* bytes = static_cast<const std::uint8_t*>(mp3.data);
    const std::size_t tag = qde::mp3::Id3v2TagSize(bytes, mp3.size);
    // Fails when the ID3v2 tag covers the whole file or no MPEG frame follows it.
    if (tag >= mp3.size) return false;
    const auto first = qde::mp3::FindFirstFrame(bytes + tag, mp3.size - tag);
    if (!first) return false;
    const qde::mp3::FrameHeader& frame = first->header;

    MPEGLAYER3WAVEFORMAT input{};
    input.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    input.wfx.nChannels = static_cast<WORD>(frame.channels);
    input.wfx.nSamplesPerSec = frame.sampleRate;
    input.wfx.nAvgBytesPerSec = frame.bitrate / 8;
    input.wfx.nBlockAlign = 1;
    input.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    input.wID = MPEGLAYER3_ID_MPEG;
    input.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    // Bytes in one unpadded frame: 1152 samples at 128000 bit/s and 44100 Hz gives
    // 1152/8*128000/44100 = 417.
    input.nBlockSize = static_cast<WORD>(frame.samplesPerFrame / 8 * frame.bitrate / frame.sampleRate);
    input.nFramesPerBlock = 1;
    input.nCodecDelay = 1393;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = static_cast<WORD>(frame.channels);
    pcm.nSamplesPerSec = frame.sampleRate;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    if (acmStreamOpen(&theme.stream, nullptr, &input.wfx, &pcm, nullptr, 0, 0, 0) != 0) return false;

    const std::size_t audio = tag + first->offset;
    // Two seconds of compressed input: at 128000 bit/s that is 32000 bytes, cut to what follows
    // the first frame.
    DWORD sourceBytes = 2 * (frame.bitrate / 8);
    if (sourceBytes > mp3.size - audio) sourceBytes = static_cast<DWORD>(mp3.size - audio);
    DWORD pcmBytes = 0;
    if (acmStreamSize(theme.stream, sourceBytes, &pcmBytes, ACM_STREAMSIZEF_SOURCE) != 0 || pcmBytes == 0) return false;
    theme.pcm.resize(pcmBytes);
    theme.convert.cbStruct = sizeof theme.convert;
    theme.convert.pbSrc = const_cast<BYTE*>(bytes + audio);
    theme.convert.cbSrcLength = sourceBytes;
    theme.convert.pbDst = theme.pcm.data();
    theme.convert.cbDstLength = pcmBytes;
    if (acmStreamPrepareHeader(theme.stream, &theme.convert, 0) != 0 ||
        acmStreamConvert(theme.stream, &theme.convert, ACM_STREAMCONVERTF_START) != 0)
        return false;

    // With no callback nothing refills the output, so only this one decoded buffer ever plays.
    if (waveOutOpen(&theme.output, WAVE_MAPPER, &pcm, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    theme.buffer.lpData = reinterpret_cast<LPSTR>(theme.pcm.data());
    // Plays the bytes actually decoded, which can be fewer than were allocated.
    theme.buffer.dwBufferLength = theme.convert.cbDstLengthUsed;
    return waveOutPrepareHeader(theme.output, &theme.buffer, sizeof theme.buffer) == MMSYSERR_NOERROR &&
           waveOutWrite(theme.output, &theme.buffer, sizeof theme.buffer) == MMSYSERR_NOERROR;
}

inline void StopTheme(Theme& theme) {
    // Resetting first returns the queued buffer to the program, so its header can then be
    // unprepared.
    if (theme.output) {
        waveOutReset(theme.output);
        waveOutUnprepareHeader(theme.output, &theme.buffer, sizeof theme.buffer);
        waveOutClose(theme.output);
    }
    if (theme.stream) {
        // A Theme that StartTheme left partway may hold an open stream whose header was never
        // prepared.
        if (theme.convert.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
            acmStreamUnprepareHeader(theme.stream, &theme.convert, 0);
        acmStreamClose(theme.stream, 0);
    }
}

// Shows the main window, runs until it is closed, then stops the theme.
inline int ShowAndRun(HWND window, Theme& theme) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    // The loop stops on WM_QUIT (0) and also on an error (-1).
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    StopTheme(theme);
    return 0;
}

}  // namespace bench
