#pragma once
// The installation procedure behind "Instalovat": unpack the patchers into the
// game's data folder, recognise the build by the asset file's size, run the
// matching patcher through its batch file, wait, swap the asset files, verify
// by size, report, and clean up.
#include <functional>
#include <string>

#include "InstallerMessages.h"
#include "PatcherRun.h"

class TForm3;

namespace qde {

// What the procedure needs from outside itself. The program waits for the
// patcher's run until it ends, at most kPatcherRunLimit (where the run can't
// be watched, the fixed 30 seconds), with its windows alive, shows the real
// messages, renames with the system and pauses for real between two tries of a
// rename; a test passes its own.
struct InstallServices {
    using Move = std::function<unsigned long(const std::wstring& from, const std::wstring& to)>;
    // The fixed wait, for a run that can't be watched.
    std::function<void(unsigned long milliseconds)> sleep;
    std::function<void(InstallerMessage)> show;
    // Renames a file as MoveFileW does: 0 when done, else the system's error code.
    Move rename;
    // Moves a file onto another name in one step, replacing the file there, as
    // MoveFileExW with MOVEFILE_REPLACE_EXISTING does: 0 or the error code.
    Move replace;
    // Gives an existing file a second name, as CreateHardLinkW does: 0 or the
    // error code (a file system without hard links refuses).
    std::function<unsigned long(const std::wstring& name, const std::wstring& existing)> link;
    // The pause before a rename or the verification's measurement that another
    // process's hold defeated is tried again.
    std::function<void(unsigned long milliseconds)> pause;
    // Told after each step that changed the data folder or the patcher's work
    // folder (an archive unpacked, the batch file copied, a rename, a link, a
    // deletion, a folder made or removed), with what it did.
    // The program does nothing there.
    std::function<void(const std::wstring& step)> changed;
    // Waits until the patcher's run has ended, at most its limit from the launch
    // (the program's is kPatcherRunLimit), calling `progress` now and then.
    // False when the run was ended at the limit.
    std::function<bool(PatcherRun& run, const std::function<void()>& progress)> wait;
    static InstallServices System();
};

class Installation {
public:
    explicit Installation(InstallServices services) : services_(std::move(services)) {}
    // One whole run. An error ends it at its step and goes to the error box.
    void Run(TForm3& form);

private:
    InstallServices services_;
};

// The launch routines, one for each patcher: each starts its patcher's batch
// file, found in the data folder, hidden, with the data folder as working
// folder, and returns its run to wait for. Where the game's data folder can't
// be a working folder (it is on no drive), the procedure passes its work
// folder in the game's layout instead. A refused launch raises the
// system's text. The build table's row names the routine for its build, and
// the procedure calls it.
PatcherRun start_bat(const std::wstring& ADRESAR);
PatcherRun start_batp(const std::wstring& ADRESAR);
PatcherRun start_bat_v12(const std::wstring& ADRESAR);

}  // namespace qde
