#pragma once
// Context menus (the runtime's plain XbpMenu) from parallel arrays: the
// captions (an empty one is a separator), one action block per non-empty
// caption and optional enabled flags (.F. disables, .T. or NIL leaves the
// entry enabled). The menu returned belongs to the caller.

#include "runtime/core/value.h"

namespace voska {

// Builds the menu; with lShow (default .T.) it pops up at aPos (in the
// owner's coordinates) before it is returned.
rt::Value BUILDMENU(const rt::Value& oOwner, const rt::Value& aPos, const rt::Value& aCaptions, const rt::Value& aBlocks,
                    const rt::Value& aFlags = {}, const rt::Value& xCargo = {}, const rt::Value& lShow = {});
// The menu built, never shown.
rt::Value DEFINEMENU(const rt::Value& aCaptions, const rt::Value& aBlocks, const rt::Value& aFlags = {},
                     const rt::Value& xCargo = {});
// Shown at the lower-left corner of the button bar of the browse's window.
rt::Value BROWSEMENU(const rt::Value& oBrowse, const rt::Value& aCaptions, const rt::Value& aBlocks,
                     const rt::Value& aFlags = {});

}  // namespace voska
