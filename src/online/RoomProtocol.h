#pragma once
// The match room of an online match: what the match sends to the opponent. Every sender
// does nothing in single play and in a random match that the computer plays.

#include "app/GameArea.h"

#include <string>

namespace vexlo {

class RoomProtocol : public GameArea {
public:
    using GameArea::GameArea;

    void sendInitNum(std::string const& secret);
    void sendNum(std::string const& guess, int turn);
    void sendReceiveTurn(int turn);
    void sendItemUsing(std::string const& itemName, std::string const& param, int turn);
    void sendEmoteSending(std::string const& emoteId, int turn);
    void stopListenRoomState();
    void removeRoom();

    // False in single play and in a disguised CPU match.
    bool sendsToRoom() const;
};

} // namespace vexlo
