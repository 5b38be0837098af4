#pragma once
// Where the online exchange of a match stands (`_currentGameState`): each step of matchmaking
// and of the room acts only in its own state, so a late or repeated snapshot does nothing.
// None outside an online match: in single play, after a cancel, a switch to the computer and
// at the end of every match.
//
// The state never leaves the device: it is neither saved nor sent, so it has no text.

namespace vexlo {

enum class RoomState {
    None,
    // Listed in matchmaking.
    WaitingMatching,
    // The room id has arrived.
    WaitingRoomMade,
    // Own ready record written; waiting for both to be ready.
    WaitingReady,
    // Both ready; choosing the secret.
    WaitingInitNum,
    // Own secret written.
    SentInitNum,
    // The local player's move.
    WaitingMyTurn,
    // Own guess written; waiting for its acknowledgement.
    SentMyTurn,
    // The opponent's move.
    WaitingOppTurn,
    // The opponent's guess taken in.
    ReceiveOppTurn,
    // The acknowledgement of the opponent's guess written.
    SentReceiveTurn,
};

} // namespace vexlo
