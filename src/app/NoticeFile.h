#pragma once
// The operator's notice file read at launch: an alert in the player's language when the file
// has one; anything missing, unreachable or malformed shows nothing.
//
// The file is a JSON object with the optional texts "alert_Android_ja" and "alert_Android_en";
// a player whose language is not Japanese reads the English one.

#include "app/GameArea.h"

#include <string>

namespace vexlo {

class NoticeFile : public GameArea {
public:
    using GameArea::GameArea;
    void getConfigFromS3();
    // What the file's text means for the player: shows the alert when it has one for the
    // language. A body that is not a JSON object, or a text that is not a non-empty string,
    // shows nothing.
    void onConfigLoaded(std::string const& body);
};

} // namespace vexlo
