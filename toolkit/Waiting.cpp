#include "Waiting.h"

namespace vcl {

namespace {

int closedCount = 0;

bool IsInput(UINT message) {
    for (const auto& range : kInputMessageRanges)
        if (message >= range[0] && message <= range[1]) return true;
    return false;
}

bool IsCloseRequest(const MSG& message) {
    return message.message == WM_CLOSE || (message.message == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE);
}

}  // namespace

TInputClosed::TInputClosed() : focus_(GetFocus()) {
    ++closedCount;
    disabler_.emplace();
}

TInputClosed::~TInputClosed() {
    disabler_.reset();
    --closedCount;
    if (focus_ && IsWindow(focus_) && GetFocus() != focus_) SetFocus(focus_);
}

bool TInputClosed::Active() noexcept {
    return closedCount > 0;
}

std::optional<std::size_t> WaitWithWindowsAlive(const std::vector<HANDLE>& handles, DWORD milliseconds) {
    bool quit = false;
    int quitCode = 0;
    // Everything queued so far: dispatched, or dropped when it is input or a close.
    const auto handleQueued = [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            if (IsInput(message.message) || IsCloseRequest(message)) continue;
            DispatchMessageW(&message);
        }
    };
    const DWORD start = GetTickCount();
    std::optional<std::size_t> signalled;
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) break;
        const DWORD count = static_cast<DWORD>(handles.size());
        const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles.empty() ? nullptr : handles.data(),
                                                       milliseconds - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke < WAIT_OBJECT_0 + count) {
            signalled = woke - WAIT_OBJECT_0;
            break;
        }
        if (woke == WAIT_TIMEOUT) break;
        if (woke != WAIT_OBJECT_0 + count) {
            // A handle that can't be waited on: the caller's next look decides.
            Sleep(milliseconds - elapsed < 50 ? milliseconds - elapsed : 50);
            break;
        }
        handleQueued();
    }
    // A handle wins over the messages that came with it: what was queued by
    // then belongs to the wait too (a close posted during it must not reach
    // the windows after it).
    handleQueued();
    if (quit) PostQuitMessage(quitCode);
    return signalled;
}

}  // namespace vcl
