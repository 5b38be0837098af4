/*
 * Shows the match's short texts: a large line that either stands still or slides through, and a
 * blinking play line. The large line has one slide job, which is aborted before the line is
 * reused, so two slides never move it at once.
 */
#include "match/MatchMessages.h"

#include "app/App.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"

namespace vexlo {

void MatchMessages::bind(SceneBinder const& game)
{
    game.bind(_tf_largeMessage, "tf_largeMessage");
    game.bind(_tf_message, "tf_message");
    game.bind(_mc_waiting, "mc_buttonsBG.mc_waiting");
}

void MatchMessages::resetLargeMessage(std::string const& text)
{
    TextField& largeMessage = *_tf_largeMessage;
    // A slide left running would go on moving the line and hide the new text when it completes.
    _largeMessageJob.abort();
    largeMessage.setText(text);
    largeMessage.setX(0);
    largeMessage.setVisible(true);
}

void MatchMessages::blinkLargeMessage()
{
    _app.displayUtils.startBlink(*_tf_largeMessage);
}

void MatchMessages::slideInLargeMessage(std::string const& text, std::optional<std::uint32_t> color)
{
    _app.sound.playSE(SoundEffects::_countDownSE);
    int const turn = _app.matchFlow.state._currentTurn;
    TextField& message = *_tf_largeMessage;
    // In turns 7 to 9 the line sits at 451 instead of 531.
    message.setY(turn >= 7 && turn <= 9 ? LARGE_MESSAGE_Y_LATE_TURNS : LARGE_MESSAGE_Y);
    message.setText(text);
    // Without a colour the line keeps the one set last.
    if (color)
        DisplayUtils::setExistingTextColor({&message}, *color);
    message.setVisible(true);
    _largeMessageJob.abort();
    // The weak handle lets the completion do nothing if the text field is gone by then.
    WeakHandle<DisplayObject> target(&message);
    // In from the left for 0.3, a slow drift from -5 to 5 for 1 while it is read, out to the right
    // for 0.3: 1.6 in all.
    _largeMessageJob = _app.tweens.start(Tween(0.3, Ease::QuinticOut)
                                             .fromTo(&message, TweenProperty::X, -640, -5)
                                             .then(1)
                                             .fromTo(&message, TweenProperty::X, -5, 5)
                                             .then(0.3, Ease::QuinticIn)
                                             .fromTo(&message, TweenProperty::X, 5, 640)
                                             .onComplete([target] {
                                                 if (DisplayObject* object = target.get())
                                                     object->setVisible(false);
                                             }));
}

void MatchMessages::showPlayMessage(std::string const& text)
{
    TextField& message = *_tf_message;
    message.setText(text);
    _app.displayUtils.startBlink(message);
}

void MatchMessages::setPlayMessage(std::string const& text)
{
    _tf_message->setText(text);
}

void MatchMessages::showWaiting(bool shown)
{
    _mc_waiting->setVisible(shown);
}

} // namespace vexlo
