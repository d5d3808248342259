#pragma once

#include <QHashFunctions>
#include <QString>

#include <vector>

namespace corvidane {

// A file's identity; a rename keeps it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline size_t qHash(const FileIdentity& id, size_t seed = 0) noexcept {
    return qHashMulti(seed, id.device, id.inode);
}

// The identity of what stands at `path` (links not followed). Throws
// corvidane::Error naming the file when it cannot be read.
FileIdentity fileIdentity(const QString& path);

// Where one picture ends up: the file of that identity is named `name` (a
// page name, "Page7.jpg") in the reordered folder.
struct PagePlacement {
    FileIdentity file;
    QString name;
};

// The whole outcome of a page reordering, written to "PageOrder.journal" in
// the ProgramFolder (and flushed to disk) before its first rename and removed
// after its last. A reordering killed part-way is finished from it by
// recoverPageOrder(), so the project is always wholly as it was before or
// wholly as the reordering makes it. Files are found by identity, wherever
// a half-done reordering left them (page names and the hidden ".reorder"
// names the renames park pictures under).
class PageOrderJournal {
public:
    // Records and flushes the plan. Throws corvidane::Error (a full disk,
    // say) before any page changed.
    PageOrderJournal(const QString& folder, const std::vector<PagePlacement>& placements,
                     const std::vector<FileIdentity>& deleted);
    PageOrderJournal(const PageOrderJournal&) = delete;
    PageOrderJournal& operator=(const PageOrderJournal&) = delete;
    // Leaves the journal on disk: a reordering that ended neither way is
    // finished at the next start.
    ~PageOrderJournal() = default;

    // The reordering is complete, or wholly undone: the journal goes.
    void finish();
};

// The journal's path in the ProgramFolder.
QString pageOrderJournalFile();

// Carries out the plan on `folder`: deletes the `deleted` files still there
// and renames every placed file to its name, through hidden names so no page
// is ever replaced. A name held by a file the plan does not know (put there
// from outside) sends the placed file to the next free page number instead.
// Throws corvidane::Error when a rename fails; running it again continues.
void applyPageOrder(const QString& folder, const std::vector<PagePlacement>& placements,
                    const std::vector<FileIdentity>& deleted);

// Finishes the reordering of a journal left by a killed command, then removes
// the journal. A journal that cannot be read (not written by us: ours are
// renamed into place whole) is put aside as "PageOrder.journal.damaged". Call
// only while holding the ProjectLock.
void recoverPageOrder();

} // namespace corvidane
