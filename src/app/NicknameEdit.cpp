/*
 * Settles an edited name: cleans it, falls back to the current one, and saves and counts only a
 * real difference.
 */
#include "app/NicknameEdit.h"

#include "app/NicknameFilter.h"

namespace vexlo {

NicknameEdit finishNicknameEdit(PlayerData& data, std::string_view fieldText)
{
    NicknameEdit edit;
    edit.fieldText = sanitizeText(fieldText, data._updatedBannedWords);
    // A field of spaces alone cleans to nothing and shows the old nickname again.
    if (edit.fieldText.empty())
        edit.fieldText = data._nickname;
    if (edit.fieldText == data._nickname)
        return edit;
    edit.changed = true;
    data.setAndStore(data._nickname, edit.fieldText);
    data.setAndStore(data._numNicknameChanges, data._numNicknameChanges + 1);
    data.flush();
    return edit;
}

} // namespace vexlo
