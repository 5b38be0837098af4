#pragma once
// The match room of an online match: the players' ready records that start it and what the
// match sends to the opponent. Every sender does nothing in single play and in a random match
// that the computer plays.
//
// The room lives at the matchmaking area's room path; each player writes only his own entry
// under "players" and listens to the whole room. Snapshots of a deleted room (no children)
// are ignored: the other side's timers end the match.

#include "app/GameArea.h"
#include "net/DataSnapshot.h"
#include "net/DatabaseTypes.h"

#include <string>

namespace vexlo {

class RoomProtocol : public GameArea {
public:
    static constexpr double MATCHED_DELAY_SECONDS = 1;

    using GameArea::GameArea;

    void startListenRoomState();
    // Does nothing while there is no room id.
    void stopListenRoomState();
    void onRoomStateChanged(net::DataSnapshot const& snapshot);
    // Only while the room id has just arrived: the own entry with the player's profile.
    void sendReady();
    // Both players are ready: the opponent's profile is taken and shown a second later.
    void onPlayersReady(net::DataSnapshot const& opponent);

    void sendInitNum(std::string const& secret);
    void sendNum(std::string const& guess, int turn);
    void sendReceiveTurn(int turn);
    void sendItemUsing(std::string const& itemName, std::string const& param, int turn);
    void sendEmoteSending(std::string const& emoteId, int turn);
    void removeRoom();

    // False in single play and in a disguised CPU match.
    bool sendsToRoom() const;
    bool listeningRoom() const { return _roomListener != 0; }

    // The room's "players" child as last seen.
    net::DataSnapshot _lastReceivedObject;

private:
    bool signedIn() const;

    std::string _roomListenerPath;
    net::ListenerId _roomListener = 0;
    // The span of one room listener: a snapshot queued before it stopped does nothing.
    TimerOwner _room;
};

} // namespace vexlo
