#pragma once
// In-memory index: the records of a work area in the order of any key
// expression, limited by any condition, without an index file. A snapshot
// taken when it is built; the object then moves the area's record pointer
// from entry to entry.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

class MemIndex : public rt::Object {
public:
    explicit MemIndex(rt::ClassDesc* c) : rt::Object(c) {}
    static rt::ClassDesc* classDesc();

    struct Entry {
        rt::Value key;
        std::uint32_t rec = 0;
    };

    std::string IndexKey;
    std::string IndexCond = ".T.";
    std::vector<Entry> aIndex;
    std::string alias;
    long dbpos = 0;
    long lastrec = 0;
    bool lBOF = false;
    bool lEOF = false;

    void init(const std::string& key, const std::string& cond, bool descend);
    bool gotop();
    void gobottom();
    void skip(long n = 1);
    bool eof() const { return lEOF; }
    bool bof() const { return lBOF; }
    void destroy();
    void gotoRec();
};

// A new in-memory index over the current work area; "" while the report
// engine's checking mode is on (nothing is built then).
rt::Value CREATEMEMINDEX(const rt::Value& key, const rt::Value& cond = {}, const rt::Value& descend = {});

}  // namespace voska
