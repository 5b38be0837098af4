#include "online/RoomProtocol.h"

#include "app/App.h"
#include "match/MatchFlow.h"

namespace vexlo {

// Nothing of single play or of a match the computer plays in disguise goes to a room; the
// room itself comes with online play.
bool RoomProtocol::sendsToRoom() const
{
    MatchFlow const& flow = _app.matchFlow;
    return flow._gameMode != GameMode::Single && !flow._switchedCpu;
}

void RoomProtocol::sendInitNum(std::string const&)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendNum(std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendReceiveTurn(int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendItemUsing(std::string const&, std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::sendEmoteSending(std::string const&, int)
{
    if (!sendsToRoom())
        return;
}

void RoomProtocol::stopListenRoomState()
{
}

void RoomProtocol::removeRoom()
{
}

} // namespace vexlo
