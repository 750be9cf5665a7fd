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

void beginTransaction(const rt::Value& aliases = {});
void beginFileTransaction(const rt::Value& aliases = {});
void beginAppendTransaction(const rt::Value& alias);
void endTransaction();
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
