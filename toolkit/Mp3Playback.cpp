#include "Mp3Playback.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Exceptions.h"
#include "NumberFormat.h"
#include "SystemDlls.h"
#include "SysUtils.h"
#include "audio/Mp3Frames.h"

namespace vcl {

namespace {

constexpr DWORD kSourceChunk = 8192;    // MP3 bytes handed to the codec at a time
constexpr DWORD kBuffersPerSecond = 4;  // eight quarter-second buffers: two seconds ahead
constexpr DWORD kProbeBytes = 64 * 1024;

template <typename Function>
Function From(const wchar_t* dll, const char* name) {
    return SystemFunction<Function>(dll, name);
}

// The codec through msacm32 and the sound output through winmm, both resolved
// from the system folder on first use.
struct AudioApi {
    decltype(&::acmStreamOpen) streamOpen = From<decltype(&::acmStreamOpen)>(L"msacm32.dll", "acmStreamOpen");
    decltype(&::acmStreamClose) streamClose = From<decltype(&::acmStreamClose)>(L"msacm32.dll", "acmStreamClose");
    decltype(&::acmStreamSize) streamSize = From<decltype(&::acmStreamSize)>(L"msacm32.dll", "acmStreamSize");
    decltype(&::acmStreamPrepareHeader) prepareHeader =
        From<decltype(&::acmStreamPrepareHeader)>(L"msacm32.dll", "acmStreamPrepareHeader");
    decltype(&::acmStreamUnprepareHeader) unprepareHeader =
        From<decltype(&::acmStreamUnprepareHeader)>(L"msacm32.dll", "acmStreamUnprepareHeader");
    decltype(&::acmStreamConvert) convert = From<decltype(&::acmStreamConvert)>(L"msacm32.dll", "acmStreamConvert");

    decltype(&::waveOutOpen) open = From<decltype(&::waveOutOpen)>(L"winmm.dll", "waveOutOpen");
    decltype(&::waveOutClose) close = From<decltype(&::waveOutClose)>(L"winmm.dll", "waveOutClose");
    decltype(&::waveOutPrepareHeader) prepare =
        From<decltype(&::waveOutPrepareHeader)>(L"winmm.dll", "waveOutPrepareHeader");
    decltype(&::waveOutUnprepareHeader) unprepare =
        From<decltype(&::waveOutUnprepareHeader)>(L"winmm.dll", "waveOutUnprepareHeader");
    decltype(&::waveOutWrite) write = From<decltype(&::waveOutWrite)>(L"winmm.dll", "waveOutWrite");
    decltype(&::waveOutPause) pause = From<decltype(&::waveOutPause)>(L"winmm.dll", "waveOutPause");
    decltype(&::waveOutRestart) restart = From<decltype(&::waveOutRestart)>(L"winmm.dll", "waveOutRestart");
    decltype(&::waveOutReset) reset = From<decltype(&::waveOutReset)>(L"winmm.dll", "waveOutReset");
    decltype(&::waveOutGetPosition) position =
        From<decltype(&::waveOutGetPosition)>(L"winmm.dll", "waveOutGetPosition");

    bool HasCodecManager() const {
        return streamOpen && streamClose && streamSize && prepareHeader && unprepareHeader && convert;
    }
    bool HasWaveOutput() const {
        return open && close && prepare && unprepare && write && pause && restart && reset && position;
    }
};

const AudioApi& Audio() {
    static const AudioApi api;
    return api;
}

class Lock {
public:
    explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Lock() { LeaveCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

[[noreturn]] void Fail(const std::wstring& text) {
    throw EMCIDeviceError(text);
}

}  // namespace

Mp3Playback::Mp3Playback(const std::wstring& fileName) {
    InitializeCriticalSection(&lock_);
    try {
        const AudioApi& api = Audio();
        if (!api.HasWaveOutput()) Fail(L"The system's media library (winmm.dll) could not be loaded");
        if (!api.HasCodecManager())
            Fail(
                L"The system's audio compression manager (msacm32.dll) could not be loaded, so MP3 music cannot be "
                L"played");

        file_.reset(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file_) Fail(L"Cannot open the music file \"" + fileName + L"\". " + SysErrorMessage(GetLastError()));

        // Where the audio starts: after an ID3v2 tag, at the first frame that
        // the next one confirms.
        const std::unique_ptr<std::uint8_t[]> probe(new std::uint8_t[kProbeBytes]);
        DWORD read = 0;
        if (!ReadFile(file_.get(), probe.get(), 10, &read, nullptr)) read = 0;
        LONGLONG start = static_cast<LONGLONG>(qde::mp3::Id3v2TagSize(probe.get(), read));
        LARGE_INTEGER at{};
        at.QuadPart = start;
        if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) ||
            !ReadFile(file_.get(), probe.get(), kProbeBytes, &read, nullptr))
            read = 0;
        const auto first = qde::mp3::FindFirstFrame(probe.get(), read);
        if (!first) Fail(L"The music file \"" + fileName + L"\" holds no MP3 audio that can be played");
        audioStart_ = start + static_cast<LONGLONG>(first->offset);
        const qde::mp3::FrameHeader& frame = first->header;

        // The codec's description of the stream, and 16-bit PCM at the same
        // rate and channels out.
        MPEGLAYER3WAVEFORMAT mp3{};
        mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        mp3.wfx.nChannels = static_cast<WORD>(frame.channels);
        mp3.wfx.nSamplesPerSec = frame.sampleRate;
        mp3.wfx.nAvgBytesPerSec = frame.bitrate / 8;
        mp3.wfx.nBlockAlign = 1;
        mp3.wfx.wBitsPerSample = 0;
        mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        mp3.wID = MPEGLAYER3_ID_MPEG;
        mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
        mp3.nBlockSize = static_cast<WORD>(frame.samplesPerFrame / 8 * frame.bitrate / frame.sampleRate);
        mp3.nFramesPerBlock = 1;
        mp3.nCodecDelay = 1393;  // the encoder's usual delay, as files without a header of their own state it

        pcm_.wFormatTag = WAVE_FORMAT_PCM;
        pcm_.nChannels = static_cast<WORD>(frame.channels);
        pcm_.nSamplesPerSec = frame.sampleRate;
        pcm_.wBitsPerSample = 16;
        pcm_.nBlockAlign = static_cast<WORD>(pcm_.nChannels * 2);
        pcm_.nAvgBytesPerSec = pcm_.nSamplesPerSec * pcm_.nBlockAlign;

        const MMRESULT opened = api.streamOpen(&stream_, nullptr, &mp3.wfx, &pcm_, nullptr, 0, 0, 0);
        if (opened != 0) {
            stream_ = nullptr;
            Fail(L"The system has no MP3 decoder that plays this music file (audio compression manager error " +
                 qde::IntegerText(opened) + L")");
        }
        DWORD decodedSize = 0;
        if (api.streamSize(stream_, kSourceChunk, &decodedSize, ACM_STREAMSIZEF_SOURCE) != 0 || decodedSize == 0)
            decodedSize = kSourceChunk * 16;
        bufferBytes_ = std::max<DWORD>(pcm_.nBlockAlign,
                                       pcm_.nAvgBytesPerSec / kBuffersPerSecond / pcm_.nBlockAlign * pcm_.nBlockAlign);
        memory_.reset(new BYTE[kSourceChunk + decodedSize + kBufferCount * bufferBytes_]);
        source_ = memory_.get();
        sourceSize_ = kSourceChunk;
        decoded_ = source_ + kSourceChunk;
        decodedSize_ = decodedSize;
        convert_.cbStruct = sizeof convert_;
        convert_.pbSrc = source_;
        convert_.cbSrcLength = sourceSize_;
        convert_.pbDst = decoded_;
        convert_.cbDstLength = decodedSize_;
        if (api.prepareHeader(stream_, &convert_, 0) != 0) Fail(L"The system's MP3 decoder cannot be prepared");
        convertPrepared_ = true;

        // The first sound must come out of the codec here, not only later in
        // the background.
        if (!Rewind()) Fail(L"The music file \"" + fileName + L"\" holds no MP3 audio that can be played");

        bufferDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!bufferDone_ || !stop_) Fail(SysErrorMessage(GetLastError()));
        // The output signals an event, not a callback function: a callback
        // must not call the wave output, and the worker does.
        const MMRESULT output =
            api.open(&output_, WAVE_MAPPER, &pcm_, reinterpret_cast<DWORD_PTR>(bufferDone_.get()), 0, CALLBACK_EVENT);
        if (output != MMSYSERR_NOERROR) {
            output_ = nullptr;
            Fail(L"No sound output device can play the music (wave output error " + qde::IntegerText(output) + L")");
        }
        for (std::size_t i = 0; i < kBufferCount; ++i) {
            headers_[i].lpData = reinterpret_cast<LPSTR>(decoded_ + decodedSize_ + i * bufferBytes_);
            headers_[i].dwBufferLength = bufferBytes_;
            if (api.prepare(output_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                Fail(L"The sound output cannot take the music's buffers");
            prepared_[i] = true;
        }
        atStart_ = true;
    } catch (...) {
        Close();
        DeleteCriticalSection(&lock_);
        throw;
    }
}

Mp3Playback::~Mp3Playback() {
    Close();
    DeleteCriticalSection(&lock_);
}

void Mp3Playback::Close() noexcept {
    // The worker first (it is the only one feeding the output), then the
    // output, which hands every buffer back before they are unprepared, then
    // the codec and the file.
    StopWorker();
    const AudioApi& api = Audio();
    if (output_) {
        api.reset(output_);
        for (std::size_t i = 0; i < kBufferCount; ++i)
            if (prepared_[i]) api.unprepare(output_, &headers_[i], sizeof(WAVEHDR));
        api.close(output_);
        output_ = nullptr;
    }
    if (stream_) {
        if (convertPrepared_) {
            convert_.cbSrcLength = sourceSize_;
            convert_.cbDstLength = decodedSize_;
            api.unprepareHeader(stream_, &convert_, 0);
            convertPrepared_ = false;
        }
        api.streamClose(stream_, 0);
        stream_ = nullptr;
    }
    file_.reset();
}

void Mp3Playback::StopWorker() noexcept {
    if (!worker_) return;
    SetEvent(stop_.get());
    // The worker waits on nothing but the stop and the output's event, and
    // between them decodes one quarter second: this wait is short.
    WaitForSingleObject(worker_.get(), INFINITE);
    worker_.reset();
}

void Mp3Playback::Play() {
    if (!output_) return;
    // Freshly opened, the output holds nothing and the first sound is decoded
    // (the constructor did it): nothing to stop, hand back or decode again.
    if (!std::exchange(atStart_, false)) {
        StopWorker();
        const AudioApi& api = Audio();
        api.reset(output_);  // hands back what an earlier start still had queued
        api.restart(output_);
        for (bool& queued : queued_) queued = false;
        {
            Lock lock(lock_);
            state_ = PlaybackState::Stopped;
        }
        if (!Rewind()) return;
    }
    ResetEvent(stop_.get());
    ResetEvent(bufferDone_.get());
    {
        Lock lock(lock_);
        state_ = PlaybackState::Playing;
    }
    worker_.reset(CreateThread(nullptr, 0, &Worker, this, 0, nullptr));
    if (!worker_) {
        Lock lock(lock_);
        state_ = PlaybackState::Stopped;
        return;
    }
    SetThreadPriority(worker_.get(), THREAD_PRIORITY_ABOVE_NORMAL);
}

bool Mp3Playback::Pause() {
    Lock lock(lock_);
    switch (state_) {
        case PlaybackState::Playing:
            if (Audio().pause(output_) != MMSYSERR_NOERROR) return false;
            state_ = PlaybackState::Paused;
            return true;
        case PlaybackState::Paused:
            if (Audio().restart(output_) != MMSYSERR_NOERROR) return false;
            state_ = PlaybackState::Playing;
            // The worker fills again what came back before the pause.
            SetEvent(bufferDone_.get());
            return true;
        default: return false;
    }
}

PlaybackState Mp3Playback::State() const {
    Lock lock(lock_);
    return state_;
}

DWORD Mp3Playback::PlayedMs() const {
    if (!output_ || pcm_.nAvgBytesPerSec == 0) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (Audio().position(output_, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
    if (time.wType == TIME_MS) return time.u.ms;
    if (time.wType == TIME_SAMPLES) return static_cast<DWORD>(ULONGLONG{time.u.sample} * 1000 / pcm_.nSamplesPerSec);
    return static_cast<DWORD>(ULONGLONG{time.u.cb} * 1000 / pcm_.nAvgBytesPerSec);
}

// Back to the first frame, with the codec told to start afresh; true when the
// first sound came out.
bool Mp3Playback::Rewind() {
    LARGE_INTEGER at{};
    at.QuadPart = audioStart_;
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) return false;
    sourceLength_ = 0;
    decodedPos_ = decodedLength_ = 0;
    restart_ = true;
    endOfFile_ = false;
    drained_ = false;
    return Decode();
}

// Decodes the next piece into decoded_; false at the end of the audio. The
// codec may hold samples back when its output is full, so it is asked again,
// with what input is left, until it gives nothing; only then is it fed more.
bool Mp3Playback::Decode() {
    const AudioApi& api = Audio();
    for (;;) {
        if (drained_) return false;
        convert_.cbSrcLength = sourceLength_;
        convert_.cbDstLength = decodedSize_;
        convert_.cbSrcLengthUsed = 0;
        convert_.cbDstLengthUsed = 0;
        // Whole frames only while more input follows; the last call takes
        // whatever is left and tells the codec it is the end, so that it gives
        // the samples it holds back for the frame that would follow.
        DWORD flags = endOfFile_ ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
        if (restart_) flags |= ACM_STREAMCONVERTF_START;
        restart_ = false;
        if (api.convert(stream_, &convert_, flags) != 0) {
            drained_ = true;
            return false;
        }
        const DWORD used = std::min(convert_.cbSrcLengthUsed, sourceLength_);
        std::memmove(source_, source_ + used, sourceLength_ - used);
        sourceLength_ -= used;
        decodedPos_ = 0;
        decodedLength_ = std::min(convert_.cbDstLengthUsed, decodedSize_);
        if (decodedLength_ > 0) return true;
        if (endOfFile_ || sourceLength_ == sourceSize_) {
            // Nothing more comes out: the end, or input the codec cannot use.
            drained_ = true;
            return false;
        }
        DWORD read = 0;
        if (!ReadFile(file_.get(), source_ + sourceLength_, sourceSize_ - sourceLength_, &read, nullptr) || read == 0)
            endOfFile_ = true;  // a file that can no longer be read ends the music, silently
        sourceLength_ += read;
    }
}

DWORD Mp3Playback::Pull(char* out, DWORD capacity) {
    DWORD filled = 0;
    while (filled < capacity) {
        if (decodedPos_ < decodedLength_) {
            const DWORD n = std::min(capacity - filled, decodedLength_ - decodedPos_);
            std::memcpy(out + filled, decoded_ + decodedPos_, n);
            decodedPos_ += n;
            filled += n;
        } else if (!Decode()) {
            break;
        }
    }
    return filled - filled % pcm_.nBlockAlign;
}

bool Mp3Playback::Feed(std::size_t i) {
    WAVEHDR& header = headers_[i];
    const DWORD filled = Pull(header.lpData, bufferBytes_);
    if (filled == 0) return false;
    header.dwBufferLength = filled;
    queued_[i] = Audio().write(output_, &header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
    return queued_[i];
}

void Mp3Playback::Run() {
    const HANDLE waits[2] = {stop_.get(), bufferDone_.get()};
    for (;;) {
        bool playing = false;
        {
            // Buffers are written only while playing, and under the lock the
            // pause takes: a paused output is handed nothing more than it held,
            // whatever a sound driver would make of a write while paused.
            Lock lock(lock_);
            const bool paused = state_ == PlaybackState::Paused;
            for (std::size_t i = 0; i < kBufferCount; ++i) {
                if (queued_[i] && (headers_[i].dwFlags & WHDR_DONE)) queued_[i] = false;
                if (!queued_[i] && !drained_ && !paused) Feed(i);
                playing = playing || queued_[i];
            }
            if (!playing && !paused) {
                // Every buffer has come back and nothing is left to decode: the
                // track has ended, once; it stays silent.
                state_ = PlaybackState::Ended;
                return;
            }
        }
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    }
}

DWORD WINAPI Mp3Playback::Worker(LPVOID self) {
    static_cast<Mp3Playback*>(self)->Run();
    return 0;
}

}  // namespace vcl
