#pragma once
// Low-level files by handle, as the file functions of the language see them
// (FOPEN, FCREATE, FREAD, FWRITE, FSEEK, FCLOSE, FERROR). Names go through
// resolvePath. Handles are numbers from 5 up, never reused while the
// process runs; a failed open gives -1. Every call sets the file error
// (fileError) to 0 or to a code that says why it failed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Open modes: access in the low bits, sharing in bits 4-6.
enum FileMode : int {
    FO_READ = 0, FO_WRITE = 1, FO_READWRITE = 2,
    FO_COMPAT = 0, FO_EXCLUSIVE = 16, FO_DENYWRITE = 32, FO_DENYREAD = 48, FO_SHARED = 64
};
enum FileSeek : int { FS_SET = 0, FS_RELATIVE = 1, FS_END = 2 };

// File error codes (the numbers FERROR answers).
enum FileErrorCode : int {
    FE_OK = 0, FE_NOTFOUND = 2, FE_NOPATH = 3, FE_TOOMANY = 4, FE_ACCESS = 5, FE_BADHANDLE = 6,
    FE_NOMEM = 8, FE_BADACCESS = 12, FE_WRITEPROTECT = 19, FE_WRITEFAULT = 29, FE_READFAULT = 30, FE_GENERAL = 31, FE_SHARING = 32,
    FE_LOCK = 33, FE_DISKFULL = 39, FE_EXISTS = 80, FE_BADARG = 87
};

int fileOpen(std::string_view name, int mode);   // handle or -1
int fileCreate(std::string_view name, int attr = 0);  // handle or -1; an existing file is emptied
bool fileClose(int handle);
long long fileRead(int handle, char* buf, long long n);         // bytes read, 0 on failure
long long fileWrite(int handle, const char* buf, long long n);  // bytes written
long long fileSeek(int handle, long long offset, int origin);   // new position, -1 on failure (position kept)

int fileError();
void setFileError(int code);
// The file error for an errno value.
int fileErrorFromErrno(int e);
// A short English text for a file error code ("File not found").
std::string fileErrorText(int code);

// A plain file exists under that name (wildcards * and ? allowed in the last part).
bool fileExists(std::string_view name);
bool fileErase(std::string_view name);
// Fails (FE_EXISTS) when the new name is taken, as on Windows.
bool fileRename(std::string_view from, std::string_view to);
// A new empty file beside `target` (same folder, a unique name that starts
// with the target's own name), open for writing: the first step of a write
// that replaces a file only once it has succeeded. Its name goes to
// tempName; -1 when it cannot be created.
int fileCreateBeside(std::string_view target, std::string& tempName);
// Puts `from` in the place of `to` in one step, also when `to` exists: a
// reader sees the old file or the new one, never a part of either. The new
// file is flushed to the disk first and takes the permissions of the old.
bool fileReplace(std::string_view from, std::string_view to);
// What tells a file's state: the same stamp, the same contents (device,
// file number, size and last change).
struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    long long changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of a plain file; false when there is none under the name.
bool fileStamp(std::string_view name, FileStamp& out);

// Whole files; each sets the file error. readWholeFile can also answer the
// stamp of what it read.
bool readWholeFile(std::string_view name, std::string& out, FileStamp* stamp = nullptr);
// The same for a plain file only: a pipe, a device or a folder under the
// name is refused at once (FE_ACCESS), never waited on or read without end.
bool readPlainFile(std::string_view name, std::string& out, FileStamp* stamp = nullptr);
bool writeWholeFile(std::string_view name, std::string_view data);
// Replaces a file as a whole: the data goes to a temporary file beside it,
// which is renamed over the file only when all of it was written and
// flushed, so a failed or interrupted write leaves the old file whole. The
// file keeps its permissions; one we may not write stays as it is (FE_ACCESS).
// A file that a new one cannot stand for (it has other names, belongs to an
// account whose file we may not make, or lies in a folder we may not add
// to) is written where it is, and its old contents go back when that fails.
bool replaceWholeFile(std::string_view name, std::string_view data);

// Copies a file over another through replaceWholeFile: a copy that fails
// leaves the target as it was.
bool copyFile(std::string_view from, std::string_view to);

// Folders: makeDirectory creates one (false when the name is taken or its
// parent is missing); removeDirectory removes an empty one only.
bool makeDirectory(std::string_view name);
bool removeDirectory(std::string_view name);
// True when a folder has the name.
bool folderExists(std::string_view name);
// The folder that holds a file of this file system (a path with "/"
// separators, as resolvePath gives it), from the root, without a separator
// at its end.
std::string absoluteFolder(const std::string& path);

// Creates a new empty file; fails (FE_EXISTS) when anything has the name, a
// link included, so a name planted meanwhile is never opened.
bool createNewFile(std::string_view name);
// True when anything has the name (a link that leads nowhere included).
bool nameTaken(std::string_view name);

// Markers that live as long as the process that holds them: an advisory
// lock on the file, gone when the holder ends however it ends.
int holdFileLock(std::string_view name);  // a lock number, -1 when another process holds it or no file
void releaseFileLock(int lock);
bool fileLockedElsewhere(std::string_view name);
// A writer's lock on a file that writers replace whole (replaceWholeFile),
// held from its read to its replacement, so that no writer writes from a
// text another has changed meanwhile. It locks the file the name leads to;
// a writer that waited while another put a new file in the old one's place
// would hold the old one, so after each lock the name is looked at again
// and the file it leads to now is locked instead. With create, a missing
// file is made empty first (created tells whether this call made it).
// Tries for up to waitMs. A lock number for releaseFileLock; -1 with the
// file error when the file cannot be opened for writing or another writer
// held it all that time (FE_LOCK), or at once (FE_ACCESS) when the name is
// no plain file (a pipe, a device). A file system that offers no locks
// gives a lock number that holds nothing.
int holdWriteLock(std::string_view name, int waitMs, bool create = false, bool* created = nullptr);

struct DirEntry {
    std::string name;
    long long size = 0;
    std::int32_t date = 0;  // Julian day of the last change
    std::string time;       // "hh:mm:ss"
    std::string attr;       // "A" for files, "D" for folders, "H" for hidden ones
};
// Entries matching a Windows-style pattern ("C:\DATA\*.DBF"); folders
// only when attrs holds "D", hidden ones (names with a leading ".") only
// when it holds "H". Sorted by name.
std::vector<DirEntry> listDirectory(std::string_view spec, std::string_view attrs = {});

// Test seam: a full disk, a failed or a short write at a chosen point of a
// write path. Every write of the runtime's files (file handles, whole-file
// writes, the table engine's tables, memos and indexes) first asks the hook,
// telling it how many bytes it writes and how many of them lie past the
// file's end (the ones a full disk refuses). The hook answers how many bytes
// reach the file; fewer than all ends the write there with the error it
// names (an errno value: ENOSPC for a full disk, EIO, ...). The hook may
// also end the process, to stand for a kill at that point. Empty: every
// write goes through. Answers the hook it replaced.
struct WriteRequest {
    std::size_t bytes = 0;
    std::size_t pastEnd = 0;
    // A file is about to take another's place (bytes 0): a point where a
    // test may end the process. What the hook answers is not used.
    bool rename = false;
};
struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};
using WriteFaultHook = std::function<WriteOutcome(const WriteRequest&)>;
WriteFaultHook setWriteFaultHook(WriteFaultHook hook);
// What the hook lets through of a write of n bytes at offset off of the open
// descriptor fd ({n, 0} without a hook); the write loops call this.
WriteOutcome writeFaultCheck(int fd, std::size_t n, long long off);
// Writes all n bytes at off of the open descriptor fd (through the hook),
// however many calls that takes. Answers 0, or the errno of the write that
// failed (ENOSPC when the disk took nothing).
int writeAllAt(int fd, const void* data, std::size_t n, long long off);
// Reads up to n bytes at off of the open descriptor fd, however many calls
// that takes. Answers how many it read (fewer than n only at the end of the
// file), or -1 with errno set when a read failed.
long long readAllAt(int fd, void* data, std::size_t n, long long off);
// Asks the hook before a file takes another's place (WriteRequest::rename).
void renameFaultCheck();

// Several files that take new contents together: whoever opens them next
// sees all of them old or all of them new, also after a kill part way.
// Each new content goes to a file beside its target (addBeside); a journal
// names them while they are written. commit() flushes them, marks the
// journal complete and renames each over its target; settleFileSet, run
// before the files are opened, finishes the renames of a complete journal
// a process left behind and erases the new files of an incomplete one.
// The journal is locked while its owner lives, so a second process never
// settles it under a running commit.
class FileSet {
public:
    FileSet() = default;
    ~FileSet();  // erases the new files unless committed
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // Starts the journal. The caller is alone with the files (a table open
    // exclusively): a journal found under the name is settled first. False
    // with the file error when it cannot be created or another process
    // holds it.
    bool begin(const std::string& journal);
    // A new empty file beside target (named as fileCreateBeside names it),
    // entered in the journal: its name, "" with the file error when it
    // cannot be made.
    std::string addBeside(const std::string& target);
    // Puts every new file in its target's place. False with the file error
    // when it failed: renamed() tells whether anything took its place
    // already (then the journal stays and the next settleFileSet finishes
    // the rest); when nothing did, the new files are erased.
    bool commit();
    int renamed() const { return renamed_; }
    // The system's error number of the last failure (0: none known).
    int osError() const { return os_; }
    // Erases the new files and the journal (a no-op after commit).
    void abandon();

private:
    bool append(const std::string& line);
    std::string journal_;
    std::string home_;  // the journal's folder, absolute
    int fd_ = -1;
    std::string text_;
    std::vector<std::pair<std::string, std::string>> files_;  // new file, target
    int renamed_ = 0;
    int os_ = 0;
};
// Settles the journal a FileSet left when its process ended part way:
// FE_OK when there is none (any more); FE_SHARING while a living process
// holds it; another file error when it cannot be finished (the files stay).
int settleFileSet(const std::string& journal);

}  // namespace rt
