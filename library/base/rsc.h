#pragma once
// The message table: every text the system shows, in two languages, looked
// up by an upper-case key (RSC, SRSC), and its opening (OPENRESRC).

#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// Width of the key field RscName.
constexpr int kRscKeyWidth = 16;

// The value of a message in language nLang (NIL: StdLang): the stored text
// evaluated. "" for an empty text, and for a missing key after the box
// "Unable to locate: " + key. The table's order and record are kept.
rt::Value RSC(const rt::Value& key, const rt::Value& lang = {});
// The raw stored text in the screen language; NIL when the key is missing.
rt::Value SRSC(const rt::Value& key);
// Opens the message table (default DataPath + "Resource") under "Rsrc" and
// leaves it selected, as DBOPEN does: call it before the program opens its
// own tables, or select the program's area again after it.
bool OPENRESRC(const rt::Value& name = {});

// True while the message table is open under "Rsrc".
bool messageTableOpen();
// True when RSC has texts to give: the table is open or a stand-in answers.
bool messagesAvailable();

// While one lives the tables are ordered byte by byte, as the message table
// is: its keys are upper-case ASCII. A host program may have made another
// collation current for its own tables (SETLOCALCOLLATIONTABLE), and the
// runtime refuses to read an order under another collation than it was
// built with; the host's collation is current again afterwards.
class MessageTableOrder {
public:
    // Inactive, it changes nothing: for code that reads the message table
    // only sometimes (a browse over it).
    explicit MessageTableOrder(bool active = true);
    ~MessageTableOrder();
    MessageTableOrder(const MessageTableOrder&) = delete;
    MessageTableOrder& operator=(const MessageTableOrder&) = delete;

private:
    int previous_;
};

// Stand-ins for programs without a message table (and for tests): with a
// lookup installed RSC answers from it, with an opener installed OPENRESRC
// calls it instead of opening the table. Empty restores the table; each
// setter returns the previous stand-in.
using MessageLookup = std::function<rt::Value(const rt::Value& key, const rt::Value& lang)>;
MessageLookup setMessageLookup(MessageLookup lookup);
using MessageTableOpener = std::function<bool(const rt::Value& name)>;
MessageTableOpener setMessageTableOpener(MessageTableOpener opener);

}  // namespace voska
