#pragma once
// The operator's notice file read at launch: an alert in the player's language when the file
// has one; anything missing or malformed shows nothing.

#include "app/GameArea.h"

namespace vexlo {

class NoticeFile : public GameArea {
public:
    using GameArea::GameArea;
    void getConfigFromS3();
};

} // namespace vexlo
