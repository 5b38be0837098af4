#pragma once
// The match room of an online match: the two players' entries under one room node, and the
// state machine (`_currentGameState`) that decides what each snapshot of the room means now.
// Each device writes only its own entry and listens to the whole room; the database hands every
// change (own writes included) back as a snapshot of the room.
//
// What goes through the room: both profiles ("ready"), both secrets with their acknowledgement
// ("receiveAnswer"), every guess ("turn" + N) with its acknowledgement ("receiveTurn" + N), item
// uses ("usedItemAt" + N) and emotes ("sentEmoteAt" + N). Both devices judge hits and blows
// themselves, each against the secret it received.
//
// Everything read from the room is outside input: a field of the wrong type, a guess that is not
// n distinct digits, an item the opponent did not choose, an emote id that does not exist, a
// second "ready", a room whose entries are missing are all ignored. A snapshot is acted on only
// in the state that expects it, so a repeated or late snapshot changes nothing.
//
// Not for: matchmaking (the room id and the opponent's id arrive with the pairing), the rules of
// the match (MatchFlow) or its timers (Countdown).
// Traps:
// - every sender returns at once without a signed-in user, and does nothing in single play and
//   in a random match that the computer plays.
// - the listener may deliver after the match has ended or after a later room was joined: each
//   delivery checks the span of the room it was opened for.
// - a state entered by the match (the opponent's move) looks at the last snapshot again, since
//   the snapshot that holds the opponent's guess may have arrived before the move began.

#include "app/GameArea.h"
#include "net/DataSnapshot.h"
#include "net/DatabaseTypes.h"
#include "runtime/TimerOwner.h"
#include "runtime/TweenEngine.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class RoomProtocol : public GameArea {
public:
    // Both ready until the opponent is presented.
    static constexpr double MATCHED_DELAY_SECONDS = 1;
    // A guess not acknowledged by then ends the match.
    static constexpr double ACK_TIMEOUT_SECONDS = 8;
    static constexpr double OPP_ITEMS_SHOWN_SECONDS = 0.8;
    static constexpr double BOARDS_SHOWN_SECONDS = 0.9;
    static constexpr double START_SECONDS = 1.3;
    // The opponent's rating counts only from the same season; otherwise this one.
    static constexpr double DEFAULT_RATING = 1500;
    static constexpr int NO_SEASON_RANK = 201;
    // The longest nickname taken from a room, in bytes.
    static constexpr std::size_t MAX_NICKNAME_BYTES = 80;

    using GameArea::GameArea;

    // From the pairing: the room of the current search (matchmaking's room id and opponent);
    // everything the protocol remembered of an earlier room is dropped.
    void startListenRoomState();
    void stopListenRoomState();
    void onRoomStateChanged(net::DataSnapshot const& room);
    void sendReady();
    void onPlayersReady(net::DataSnapshot const& opponent);
    void sendInitNum(std::string const& secret);
    void sendReceiveAnswer();
    void onAnswersReady();
    void sendNum(std::string const& guess, int turn);
    void checkSentNum();
    void sendReceiveTurn(int turn);
    void sendItemUsing(std::string const& itemName, std::string const& param, int turn);
    void sendEmoteSending(std::string const& emoteId, int turn);
    void removeRoom();
    // The match has entered a state that waits for the room: the last snapshot is looked at
    // again (later, on the loop).
    void recheckRoom();

    // False in single play and in a disguised CPU match.
    bool sendsToRoom() const;
    bool listeningRoom() const { return _listener != 0; }
    // The room node's path ("itemMode/games/A_B"); "" without a room of the signed-in player.
    std::string roomPath() const;
    // The opponent's nickname as the game shows it: the nickname filter with the banned words
    // in force.
    std::string filterNickname(std::string const& raw) const;

    // The room's "players" child as last seen; absent until a snapshot came.
    net::DataSnapshot _lastReceivedObject;
    TweenHandle _checkSentNumJob;
    // Turn number -> the emote id already shown for it.
    std::map<int, std::string> _receivedEmotes;
    // Snapshots ignored because something in them was not what the room may hold.
    std::size_t rejectedFields() const { return _rejectedFields; }

private:
    bool signedIn() const;
    std::string ownUid() const;
    void write(std::string const& field, nlohmann::json const& value);
    // Counts a write to the room until it lands; removals asked meanwhile wait for it.
    net::WriteCallback writeDone();
    void handlePlayers(net::DataSnapshot const& players);
    void takeOpponentSecret(net::DataSnapshot const& own, net::DataSnapshot const& opponent);
    void applyOpponentItemUse(net::DataSnapshot const& opponent);
    void takeOpponentGuess(net::DataSnapshot const& opponent);
    void showOpponentEmote(net::DataSnapshot const& opponent);
    void presentOpponent();
    // A text field of the entry, when it is a text of at most maxBytes.
    std::optional<std::string> text(net::DataSnapshot const& entry, std::string const& field, std::size_t maxBytes);
    std::optional<double> number(net::DataSnapshot const& entry, std::string const& field);

    net::ListenerId _listener = 0;
    int _writesInFlight = 0;
    std::vector<std::string> _removalsAfterWrites;
    std::string _listenedPath;
    // The span of one listening: deliveries and re-checks of an earlier room end with it.
    TimerOwner _room;
    net::DataSnapshot _lastRoom;
    bool _sentReceiveAnswer = false;
    std::size_t _rejectedFields = 0;
};

} // namespace vexlo
