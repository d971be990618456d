#include "SteamSearch.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <map>
#include <new>

#include "SysUtils.h"
#include "steam/SteamRecords.h"

namespace qde {

namespace {

// A new worker takes the next place when no probe has ended for kPatienceMs:
// the ones there all sit in calls that do not come back. A hung call holds
// its thread, so however many libraries hang ahead of a local one, a worker
// of its own must be free to reach it: as many as the deadline lets start,
// one per kPatienceMs (a handful of 64 KiB stacks, reserved only).
constexpr DWORD kPatienceMs = 100;
constexpr int kMaxWorkers = 32;

// A path as the search compares spellings: Windows paths in capitals with
// backslashes, Unix paths as written; a record may repeat one path thousands
// of times, and the disk is asked once.
std::wstring SpellingOf(const std::string& utf8, const std::wstring& windows) {
    std::wstring spelling;
    if (!windows.empty()) {
        spelling = L"W" + Normalised(windows);
    } else {
        std::string path = utf8;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        spelling = (steam::KindOf(path) == steam::PathKind::Windows ? L"W" : L"U") + vcl::Utf8ToWide(path);
        if (spelling[0] == L'W') spelling = L"W" + Normalised(spelling.substr(1));
    }
    if (spelling[0] == L'W')
        for (wchar_t& c : spelling) c = static_cast<wchar_t>(std::towupper(c));
    return spelling;
}

// The search's lock, held for a scope (and let go for the slow parts inside
// it): whatever throws, it is not left held.
class Guard {
public:
    explicit Guard(SRWLOCK& lock) : lock_(lock) { Lock(); }
    ~Guard() {
        if (held_) Unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    void Lock() {
        AcquireSRWLockExclusive(&lock_);
        held_ = true;
    }
    void Unlock() {
        held_ = false;
        ReleaseSRWLockExclusive(&lock_);
    }

private:
    SRWLOCK& lock_;
    bool held_ = false;
};

// One search's shared state, owned jointly by the caller and its workers:
// whoever leaves last frees it, so a worker that hangs past the deadline
// touches nothing of the caller's when it comes back.
class Search {
public:
    Search(SteamPlaces places, ProbePlace probe) : places_(std::move(places)), probe_(std::move(probe)) {
        InitializeSRWLock(&lock_);
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    // The places in the order of the search, each probed, or unprobed when the
    // disk did not answer in time.
    std::vector<Place> Run(DWORD deadlineMs) {
        Guard guard(lock_);
        try {
            // Every root is added here, before any worker can take a place: a
            // place met first as a library is still waiting when it turns out
            // to be a root too.
            std::size_t next = 0;
            for (const std::string& path : places_.launcherGames)
                Add(PlaceKind::LauncherGame, path, {}, {next++, 0}, false, true);
            for (const std::string& path : places_.launcherLibraries)
                Add(PlaceKind::Library, path, {}, {next++, 0}, false, true);
            for (const std::wstring& root : places_.windowsRoots)
                Add(PlaceKind::Root, {}, root, {next++, 0}, false, false);
            for (const std::string& root : places_.unixRoots) {
                bool current = false;
                for (const std::string& newest : places_.currentUnixRoots) current = current || newest == root;
                Add(PlaceKind::Root, root, {}, {next++, 0}, current, false);
            }
        } catch (const std::bad_alloc&) {
            // The search goes on with the places it has.
        }
        if (queue_.empty() && running_ == 0) SetEvent(done_);
        guard.Unlock();

        if (done_) WaitAnswering(deadlineMs);

        guard.Lock();
        // From here on no worker writes a place: the copy below reads them
        // under the lock, and a copy that fails lets the lock go on its way out.
        stopped_ = true;
        // A worker still in a call to the disk: the call is cancelled where the
        // system can (a network redirector can), and the worker left to end by
        // itself; it holds no handle of a library while it waits.
        for (HANDLE thread : threads_) {
            if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) CancelSynchronousIo(thread);
            CloseHandle(thread);
        }
        threads_.clear();
        std::vector<Place> result(places_list_.begin(), places_list_.end());
        guard.Unlock();
        std::sort(result.begin(), result.end(), [](const Place& a, const Place& b) { return a.order < b.order; });
        return result;
    }

    void AddRef() { InterlockedIncrement(&refs_); }
    void Release() {
        if (InterlockedDecrement(&refs_) == 0) delete this;
    }

private:
    ~Search() {
        if (done_) CloseHandle(done_);
    }

    // A place, unless one of the same spelling is there already (then that one
    // takes the earlier position and either's flags, and is a root when either
    // is). With the lock held.
    void Add(PlaceKind kind, const std::string& utf8, const std::wstring& windows,
             std::pair<std::size_t, std::size_t> order, bool current, bool launcher) {
        if (utf8.find('\0') != std::string::npos || (utf8.empty() && windows.empty())) return;
        if (kind != PlaceKind::LauncherGame && windows.empty() && steam::KindOf(utf8) == steam::PathKind::Relative)
            return;
        std::wstring spelling = (kind == PlaceKind::LauncherGame ? L"G" : L"L") + SpellingOf(utf8, windows);
        const auto seen = spellings_.find(spelling);
        if (seen != spellings_.end()) {
            Place& earlier = *seen->second;
            earlier.order = std::min(earlier.order, order);
            earlier.current = earlier.current || current;
            earlier.launcher = earlier.launcher || launcher;
            if (kind == PlaceKind::Root) earlier.kind = PlaceKind::Root;
            return;
        }
        places_list_.emplace_back(kind, utf8, windows, order, current, launcher);
        spellings_.emplace(std::move(spelling), &places_list_.back());
        queue_.push_back(&places_list_.back());
        // One worker to start with; more only when the ones there stop getting
        // anywhere (Grow): a search of a few local folders starts one thread.
        if (workers_ == 0) StartWorker();
        // Not even one worker: the places are probed by nobody, and count as absent.
        if (workers_ == 0) queue_.clear();
    }

    // With the lock held.
    bool StartWorker() {
        threads_.reserve(threads_.size() + 1);  // nothing left to fail once the thread runs
        AddRef();
        HANDLE thread = CreateThread(nullptr, 64 * 1024, Worker, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) {
            Release();
            return false;
        }
        ++workers_;
        threads_.push_back(thread);
        return true;
    }

    // Called while waiting, every kPatienceMs: when no probe has ended since
    // the last call and places still wait, every worker sits in a call that
    // does not come back (a library that does not answer), and one more takes
    // the next place.
    void Grow() {
        Guard guard(lock_);
        try {
            if (!stopped_ && !queue_.empty() && probes_ == probesSeen_ && workers_ < kMaxWorkers) StartWorker();
        } catch (const std::bad_alloc&) {
            // The workers there go on alone.
        }
        probesSeen_ = probes_;
    }

    static DWORD WINAPI Worker(void* self) {
        Search* search = static_cast<Search*>(self);
        // Nothing a probe does may end the program: Work catches what a place
        // throws, and this what nothing should.
        try {
            search->Work();
        } catch (...) {
        }
        search->Release();
        return 0;
    }

    void Work() {
        // An absent drive answers at once instead of the system asking for a disk.
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
        Guard guard(lock_);
        while (!stopped_ && !queue_.empty()) {
            Place& place = *queue_.front();
            queue_.pop_front();
            ++running_;
            std::optional<Place> probed;
            try {
                probed.emplace(place.kind, place.utf8, place.windows);
            } catch (const std::bad_alloc&) {
            }
            guard.Unlock();
            bool answered = false;
            if (probed) {
                try {
                    probe_(*probed, places_);
                    answered = true;
                } catch (...) {
                    // Whatever a record held: this place counts as absent.
                }
            }
            guard.Lock();
            --running_;
            ++probes_;
            if (stopped_) break;
            if (answered) Store(place, std::move(*probed));
        }
        --workers_;
        if (queue_.empty() && running_ == 0) SetEvent(done_);
    }

    // What a probe found, into the search's place, and the libraries it lists
    // into the queue behind it. With the lock held.
    void Store(Place& place, Place&& probed) {
        place.probed = true;
        place.present = probed.present;
        place.folder = std::move(probed.folder);
        place.identity = std::move(probed.identity);
        place.common = probed.common;
        place.game = std::move(probed.game);
        place.gameIdentity = std::move(probed.gameIdentity);
        place.exeSize = probed.exeSize;
        place.incomplete = probed.incomplete;
        std::size_t index = 0;
        try {
            for (const std::string& listed : probed.listed)
                Add(PlaceKind::Library, listed, {}, {place.order.first, ++index}, place.current, false);
        } catch (const std::bad_alloc&) {
            // The libraries listed so far are searched.
        }
    }

    // Waits for the event until the time is up, the calling thread's windows
    // meanwhile answering what is sent to them and repainting; input and
    // posted messages stay queued for after the search.
    void WaitAnswering(DWORD ms) {
        const ULONGLONG end = GetTickCount64() + ms;
        ULONGLONG looked = GetTickCount64();
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return;
            if (now - looked >= kPatienceMs) {
                Grow();
                looked = now;
            }
            const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, looked + kPatienceMs - now));
            const DWORD waited = MsgWaitForMultipleObjects(1, &done_, FALSE, slice, QS_SENDMESSAGE | QS_PAINT);
            if (waited == WAIT_TIMEOUT) continue;
            if (waited != WAIT_OBJECT_0 + 1) return;  // the search's end, or a failure
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT))
                DispatchMessageW(&message);
        }
    }

    const SteamPlaces places_;
    const ProbePlace probe_;
    SRWLOCK lock_;
    HANDLE done_ = nullptr;  // set when no place waits and none is being probed
    LONG refs_ = 1;          // the caller's
    bool stopped_ = false;   // the caller took the results: nothing more is done
    int workers_ = 0, running_ = 0;
    unsigned probes_ = 0, probesSeen_ = 0;  // probes ended: all, and at the last Grow
    std::deque<Place> places_list_;         // stable addresses as it grows
    std::map<std::wstring, Place*> spellings_;
    std::deque<Place*> queue_;
    std::vector<HANDLE> threads_;
};

}  // namespace

std::wstring Normalised(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
    return path;
}

std::vector<Place> ProbedWithin(const SteamPlaces& places, ProbePlace probe, DWORD deadlineMs) {
    Search* search = new Search(places, std::move(probe));
    std::vector<Place> result;
    try {
        result = search->Run(deadlineMs);
    } catch (...) {
        search->Release();
        throw;
    }
    search->Release();
    return result;
}

}  // namespace qde
