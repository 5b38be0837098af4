#pragma once
// The end of an edit of the nickname field: what the field shows afterwards and whether the
// nickname changed, saved and counted.

#include "app/PlayerData.h"

#include <string>
#include <string_view>

namespace vexlo {

struct NicknameEdit {
    // What the field shows afterwards: the cleaned text, or the old nickname when the cleaned
    // text is empty.
    std::string fieldText;
    // The nickname changed: it was saved and counted once in `_numNicknameChanges`.
    bool changed = false;
};

// The end of an edit of the nickname field: cleans the field's text with the list in force
// (`_updatedBannedWords`); a text that cleans to nothing or to the current nickname changes
// nothing; any other becomes `_nickname`, counts one change, and both are saved and flushed.
NicknameEdit finishNicknameEdit(PlayerData& data, std::string_view fieldText);

} // namespace vexlo
