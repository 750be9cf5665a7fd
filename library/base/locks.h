#pragma once
// Lock sets and transactions: a transaction locks together the current
// record (or the file) of one or more work areas and of every area related
// to them as a child, keeps them as one level of a stack and at its end
// commits and unlocks that level.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

class LockList : public rt::Object {
public:
    explicit LockList(rt::ClassDesc* c) : rt::Object(c) {}
    static rt::ClassDesc* classDesc();

    // A lock one level took: a record of an alias, or the alias's file.
    struct Hold {
        std::string alias;
        std::uint32_t rec = 0;
        bool file = false;
    };
    struct Level {
        std::vector<std::string> set;
        std::vector<Hold> holds;
        bool reserved = false;  // pushed by addEmpty, not filled yet
    };

    rt::Value appAlias;
    std::vector<Level> levels;

    void init();
    void addEmpty();
    // Breaks (no value) when a lock is refused; nothing is pushed then.
    void beginTransaction(const rt::Value& aliases, bool file = false);
    bool lockArea(const std::vector<std::string>& set, bool file, std::vector<Hold>* holds = nullptr);
    void endTransaction(bool abort = false);
    std::vector<std::string> collectRelations(const std::vector<std::string>& aliases) const;

    int pos() const { return int(levels.size()); }
    bool lEmpty() const { return !levels.empty() && levels.back().reserved; }

private:
    // Unlocks what the process holds in an area, except the locks that the
    // first `keep` levels of the stack hold there.
    void releaseArea(const std::string& alias, std::size_t keep);
};

// The process's lock-set stack.
LockList& sysLockList();
rt::Value SYSLOCKLIST();

// A begin that is refused tells the user and breaks; it pushed nothing.
// Every begin that succeeded is ended once, also when an error or a break
// comes between: a level left open keeps its records locked for the life of
// the process (ending a later level keeps the locks the levels below it
// hold). Note sysLockList().pos() before the begin and, when recovering,
// end the levels above it with sysLockList().endTransaction(true).
void beginTransaction(const rt::Value& aliases = {});
void beginFileTransaction(const rt::Value& aliases = {});
// Reserves a level that the next NETAPPEND (in the selected area) fills with
// the new record's lock. The record is in the table from the append on: a
// program that ends before the level's end leaves it blank.
void beginAppendTransaction(const rt::Value& alias);
void endTransaction();
// Ends the innermost level without its commit, then breaks. It undoes
// nothing: a table has no undo, and a record changed under the level is
// written when its lock is released, so other processes read the change.
// A caller that may give up changes nothing until it has decided, or keeps
// the old values and writes them back before it ends the level.
[[noreturn]] void abortTransaction();

bool lockRecord(std::uint32_t rec = 0);
bool lockCurrentRecord();
bool lockFile();
bool RECORDLOCKED();
std::vector<std::string> ALLRELATION();
bool NETAPPEND(bool trans = true, int count = 1);

// Pause between two tries of a refused lock or append (a tenth of a second).
void lockPause();

}  // namespace voska
