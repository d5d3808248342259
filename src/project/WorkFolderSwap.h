#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace corvidane {

// Replaces the whole work folder in one step. The new set of files is built
// in a folder beside it (same file system, named ".Temp.new-XXXXXX"), every
// file and the folder are flushed to disk, and the two folders are then
// exchanged with renameat2(RENAME_EXCHANGE); the old set is removed after.
// A kill at any moment leaves the old project or the new one, complete; what
// a killed run leaves beside the work folder is cleaned up by
// recoverWorkFolder() at the next start.
//
// File systems without the exchange get two renames instead (the old folder
// aside, the complete new one in its place), and recoverWorkFolder() finishes
// a run killed between them.
//
// Files of the old folder that are not page files (a "photo.jpg" put there
// from outside, notes, sub-folders) are carried over into the new one.
//
// One replacement at a time: the folder holding the work folder is locked
// (flock) for the whole replacement, and another program's replacement under
// way makes the constructor fail rather than wait.
class WorkFolderSwap {
public:
    // Locks, cleans up after killed runs and creates the folder to fill.
    // Throws corvidane::Error when any of that fails; nothing changes then.
    WorkFolderSwap();
    // Without commit(), the folder built so far is removed.
    ~WorkFolderSwap();
    WorkFolderSwap(const WorkFolderSwap&) = delete;
    WorkFolderSwap& operator=(const WorkFolderSwap&) = delete;

    // Writes one file of the new set and flushes it to disk. `shownAs` is the
    // path the file will have in the work folder, for messages. Throws
    // corvidane::Error with the system's reason (a full disk, say).
    void addFile(const QString& name, const QByteArray& bytes, const QString& shownAs);
    // The same with the bytes written by `write` to the new file's descriptor
    // (for copies that never pass through memory); what `write` throws ends
    // the replacement like a failed write.
    void addFile(const QString& name, const std::function<void(int fd)>& write,
                 const QString& shownAs);

    // Puts the new set in the work folder's place and removes the old one.
    // Throws corvidane::Error when the exchange fails; the old set stays then.
    void commit();

private:
    struct Impl;
    Impl* d_;
};

// Cleans up after a replacement that was killed: a complete new set left
// without a work folder becomes the work folder (else the old set goes
// back), sub-folders of the old set go back into the work folder, and every
// other half-built or old set is removed. Does nothing while another
// program's replacement is under way. Called at every start.
void recoverWorkFolder();

// Whether the next replacement may use the one-step exchange (tests switch
// it off to run the two-rename way on any file system).
void setWorkFolderExchangeAllowed(bool allowed);

} // namespace corvidane
