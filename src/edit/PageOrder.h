#pragma once

#include <QString>

namespace corvidane {

// The file operations the page order commands are built from. Each returns 0
// or the system's error number. Tests install one that fails on purpose.
class PageFileSystem {
public:
    virtual ~PageFileSystem() = default;
    // Exchanges the names of two existing files in one step; EINVAL when the
    // file system cannot.
    virtual int exchange(const QString& a, const QString& b);
    // Renames `from` to `to`; EEXIST when `to` exists (nothing is replaced).
    virtual int rename(const QString& from, const QString& to);
    virtual int remove(const QString& path);
};

// The file system in force; setPageFileSystem(nullptr) returns to the real one.
PageFileSystem& pageFileSystem();
void setPageFileSystem(PageFileSystem* fs);

// The number of the page file `path`: it must be named exactly Page<n>.jpg
// with n from 1 (Page007.jpg or page7.jpg are refused). Throws corvidane::Error.
int pageNumberOfPageFile(const QString& path);

// The page order commands on the page files Page<n>.jpg of `folder`. They
// only rename files (pages are never copied) and move the pages one place at
// a time by exchanging two names, so at every moment each page's picture is
// under some Page<n>.jpg with no gap in the numbering, even when the program
// is killed half-way. A failed step throws corvidane::Error after the steps
// already done are undone.

// Deletes page `a` and renumbers the pages above it up to `count` (the
// project's page count) one number down, lowest first.
void deletePage(const QString& folder, int a, int count);

// Exchanges the pictures of pages `a` and `b`.
void swapPages(const QString& folder, int a, int b);

// Moves page `a` to the place of page `f`: it takes the number f and the
// pages between shift by one towards the place it left (5 to 2 of five gives
// 1, 5, 2, 3, 4; 2 to 4 gives 1, 3, 4, 2, 5).
void movePage(const QString& folder, int a, int f);

// The pages of a manual-duplex scan put in reading order: of `count` = 2n
// pages, 1..n are the fronts and n+1..2n the backs as a turned stack gives
// them, last back first (page n+1 is the back of page n). Afterwards the
// order is front 1, back 1, front 2, back 2, ... An odd count is refused
// with a message and nothing changes.
void interleavePages(const QString& folder, int count);

// Puts the `count` pages in the opposite order: page 1 becomes page count.
void reversePages(const QString& folder, int count);

} // namespace corvidane
