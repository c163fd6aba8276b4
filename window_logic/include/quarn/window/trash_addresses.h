// The addresses of Trash items that file managers hand over in a drop, and
// the items of the user's trashes they name.
//
// GIO's form is "trash:///NAME", NAME percent-encoded: an item of the home
// trash by its name in files/, or of another trash by the whole path of
// the item with each '/' written as '\'. KDE's is "trash:/ID-NAME", ID the
// number KDE gives the trash (0 the home trash). A path below an item (a
// file inside a trashed folder) names no item and is not taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarn/engine/trash.h"

namespace quarn {

// What a trash address says.
struct TrashAddress {
    std::string name;   // decoded: the item's name, or its whole path for GIO's '\' form
    bool path = false;  // `name` is the whole path of the item
    // KDE's form: the number before the name; none for GIO's.
    std::optional<unsigned> kdeTrash;
};

// Whether the address `url` (as encoded) is of the trash: "trash:" in any
// case of letters.
bool isTrashAddress(const std::string& url);

// The item `url` names; none when it is no trash address or names no item
// (the top of the Trash, a path below an item, an encoding cut short).
std::optional<TrashAddress> parseTrashAddress(const std::string& url);

// How an address came out against the items listed.
struct TrashMatch {
    enum class Kind { found, none, several } kind = Kind::none;
    const TrashItem* item = nullptr;  // when found
};

// The item of `items` that `address` names. By the whole path, the item
// with that path. By name: for the home trash (GIO's form, KDE's 0) the
// home trash's item of that name, and for GIO's form when the home trash
// holds none, the item of that name in the other trashes; for another KDE
// number, the item of that name among the other trashes, whose numbering
// is KDE's own. A name that two of the trashes searched hold is taken from
// neither: the address cannot tell which was meant.
TrashMatch matchTrashAddress(const TrashAddress& address, const std::vector<TrashItem>& items);

}  // namespace quarn
