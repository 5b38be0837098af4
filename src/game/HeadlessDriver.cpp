/*
 * Plays a list of script commands against the running app, one after another, and writes what the
 * print commands ask for. Each command goes through one switch, which finds its object by path,
 * feeds the stage, keyboard or a service, and then mostly lets the event loop settle so that the
 * next command sees the result. A failing command throws; run() turns that into a message with the
 * script line and stops. Objects are looked up afresh for each command, since earlier input may
 * have changed the tree.
 */
#include "game/HeadlessDriver.h"

#include "app/App.h"
#include "app/LocalStore.h"
#include "app/Screens.h"
#include "runtime/Button.h"
#include "runtime/TextField.h"
#include "services/Adverts.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace vexlo {

namespace {

// A failure of one command; run() adds the line.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

char const* kindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Container:
        return "Container";
    case ObjectKind::Shape:
        return "Shape";
    case ObjectKind::Bitmap:
        return "Bitmap";
    case ObjectKind::TextField:
        return "TextField";
    case ObjectKind::Button:
        return "Button";
    }
    return "?";
}

// The middle of the object's box in stage coordinates, the point where touches are aimed: a box at
// x 10 with width 40 gives 30.
Point centreOf(DisplayObject const& object)
{
    Rect const box = object.boundsIn(nullptr);
    return {box.x + box.width / 2, box.y + box.height / 2};
}

std::string quoted(std::string const& text)
{
    return "\"" + text + "\"";
}

// Keeps three decimals in printed numbers, so 0.12345 comes out as 0.123.
double rounded(double value)
{
    return std::round(value * 1000) / 1000;
}

// Writes the object before its children and indents two spaces a level; children of a hidden
// object are listed too. The text goes out as a JSON string, so a line break in it is escaped and
// the object stays on one line. Invalid UTF-8 is replaced, where the default handler would throw.
void writeTree(std::ostream& out, DisplayObject const& object, int depth)
{
    Rect const box = object.boundsInParent();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << (object.name().empty() ? "-" : object.name()) << ' '
        << kindName(object.kind()) << " x=" << rounded(object.x()) << " y=" << rounded(object.y())
        << " w=" << rounded(box.width) << " h=" << rounded(box.height);
    if (!object.visible())
        out << " hidden";
    if (object.alpha() != 1)
        out << " alpha=" << rounded(object.alpha());
    if (auto const* field = displayCast<TextField>(&object))
        out << " text=" << nlohmann::json(field->text()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out << '\n';
    if (auto const* container = displayCast<Container>(&object)) {
        for (auto const& child : container->children())
            writeTree(out, *child, depth + 1);
    }
}

} // namespace

HeadlessDriver::HeadlessDriver(App& app, std::ostream& out, std::ostream& err)
    : _app(app)
    , _out(out)
    , _err(err)
{
}

// The whole script is parsed before the first command runs, so a mistake in its last line leaves
// the app untouched. The parser's message already begins with the line number.
int HeadlessDriver::runText(std::string const& script)
{
    auto parsed = parseHeadlessScript(script);
    if (auto const* error = std::get_if<ScriptError>(&parsed)) {
        _err << "script " << error->message << '\n';
        return EXIT_SCRIPT_ERROR;
    }
    return run(std::get<std::vector<ScriptCommand>>(parsed));
}

int HeadlessDriver::run(std::vector<ScriptCommand> const& commands)
{
    for (auto const& command : commands) {
        try {
            execute(command);
        } catch (std::exception const& error) {
            // Flushed first so that the output of the earlier commands comes before the error when
            // both streams end in one place.
            _out.flush();
            _err << "script line " << command.line << ": " << scriptVerbName(command.verb) << ": " << error.what()
                 << '\n';
            return EXIT_SCRIPT_ERROR;
        }
    }
    _out.flush();
    return EXIT_OK;
}

// Throws when nothing matches, so callers never handle a missing object. The reference is for
// immediate use: running the loop may change the tree.
DisplayObject& HeadlessDriver::lookup(ScriptCommand const& command) const
{
    // Paths start at the stage or, for the screens and covers, at their main container, so
    // that a script names `mc_home.btn_config` as the player sees it.
    DisplayObject* object = _app.stage.find(command.argument);
    if (!object && _app.screens.built())
        object = _app.screens.main().find(command.argument);
    if (!object)
        throw CommandError("no object " + quoted(command.argument));
    return *object;
}

void HeadlessDriver::advanceSeconds(double seconds)
{
    if (_app.loop.isVirtual()) {
        _app.loop.advance(seconds * 1000);
        return;
    }
    // --clock real: the loop runs in real time until the wait is over.
    double const end = _app.loop.clock().nowMs() + seconds * 1000;
    // The time is read again on each turn because runOnce may come back before the remaining time
    // is used up. A wait of 0 does not enter the loop.
    for (double now = _app.loop.clock().nowMs(); now < end; now = _app.loop.clock().nowMs())
        _app.loop.runOnce(end - now);
}

void HeadlessDriver::settle()
{
    // What the input caused and posted runs before the next command.
    if (_app.loop.isVirtual())
        _app.loop.advance(0);
    else
        _app.loop.runOnce(0);
}

// Asks the stage what a touch at the object's centre would hit. A hit on the object itself counts,
// and so does one on something inside it when it is a container; the bare stage does not count.
// The reasons are worked out only after a miss, and "cannot take touches" is tested before
// "covered".
std::string HeadlessDriver::unreachable(ScriptCommand const& command, DisplayObject& object) const
{
    Point const at = centreOf(object);
    DisplayObject* target = _app.stage.hitTarget(at);
    auto const* container = displayCast<Container>(&object);
    bool const reaches
        = target && target != &_app.stage && (target == &object || (container && container->contains(*target)));
    if (reaches)
        return {};
    if (!_app.stage.canTakeTouches(object))
        return quoted(command.argument) + " cannot take touches";
    return quoted(command.argument) + " is covered by "
        + quoted(target && target != &_app.stage ? target->path() : std::string("the stage"));
}

// The point is taken once, before the press, so a tap releases where it pressed even if the press
// moved the object. Only the press checks that the object is reachable; a release just needs the
// object to exist. After the press the object is not used again, as settling may change the tree.
void HeadlessDriver::touch(ScriptCommand const& command, bool down, bool up)
{
    DisplayObject& object = lookup(command);
    Point const at = centreOf(object);
    if (down) {
        if (std::string const why = unreachable(command, object); !why.empty())
            throw CommandError(why);
        _app.stage.pointerDown({at, 0});
        settle();
    }
    if (up) {
        _app.stage.pointerUp({at, 0});
        settle();
    }
}

bool HeadlessDriver::waitConditionHolds(ScriptCommand const& command) const
{
    DisplayObject& object = lookup(command);
    if (command.condition == ScriptWaitCondition::Reachable)
        return unreachable(command, object).empty();
    auto const* field = displayCast<TextField>(&object);
    if (!field)
        throw CommandError(quoted(command.argument) + " is not a text field");
    // Compares the match with the wish: for "is not", a differing text gives false == false, which
    // holds.
    return (field->text() == command.text) == (command.condition == ScriptWaitCondition::TextIs);
}

void HeadlessDriver::waitFor(ScriptCommand const& command)
{
    // Frame by frame on the virtual clock; on the real clock the loop sleeps until its next
    // timer or network event, at most a frame, between the looks.
    double const frameMs = 1000.0 / EventLoop::FRAME_RATE;
    // The limit is fixed before settling. The loop tests the condition before the time, so a limit
    // of 0 still gets one look, and so does the moment the limit is reached. An object that does
    // not exist is an error at once, not something to wait for.
    double const end = _app.loop.clock().nowMs() + command.seconds * 1000;
    settle();
    while (!waitConditionHolds(command)) {
        double const now = _app.loop.clock().nowMs();
        if (now >= end) {
            std::string state;
            if (command.condition == ScriptWaitCondition::Reachable) {
                state = unreachable(command, lookup(command));
            } else {
                // The unchecked cast holds because waitConditionHolds has just found a text field
                // under this path and the loop has not run since.
                auto const& field = static_cast<TextField const&>(lookup(command));
                state = quoted(command.argument) + " shows " + quoted(field.text());
            }
            std::ostringstream limit;
            limit << command.seconds;
            throw CommandError("still not there after " + limit.str() + " s: " + state);
        }
        // The step is cut to the time left, so the virtual clock does not run past the limit.
        if (_app.loop.isVirtual())
            _app.loop.advance(std::min(frameMs, end - now));
        else
            _app.loop.runOnce(std::min(frameMs, end - now));
    }
}

void HeadlessDriver::drag(ScriptCommand const& command)
{
    DisplayObject& object = lookup(command);
    Point const from = centreOf(object);
    touch(command, true, false);
    // At least one step, so a drag of 0 seconds still moves and does not divide by zero below.
    int const frames = std::max(1, static_cast<int>(std::lround(command.seconds * EventLoop::FRAME_RATE)));
    double const frameMs = command.seconds * 1000 / frames;
    Point at = from;
    for (int i = 1; i <= frames; ++i) {
        advanceSeconds(frameMs / 1000);
        // Each point is computed from the start, not from the previous point, so rounding does not
        // add up: with dx 100 and 4 frames the moves land 25, 50, 75 and 100 away. The release
        // then uses the last one.
        at = {from.x + command.dx * i / frames, from.y + command.dy * i / frames};
        _app.stage.pointerMove({at, 0});
    }
    _app.stage.pointerUp({at, 0});
    settle();
}

void HeadlessDriver::execute(ScriptCommand const& command)
{
    switch (command.verb) {
    case ScriptVerb::Tap:
        touch(command, true, true);
        break;
    case ScriptVerb::Press:
        touch(command, true, false);
        break;
    case ScriptVerb::Release:
        touch(command, false, true);
        break;
    case ScriptVerb::Drag:
        drag(command);
        break;
    case ScriptVerb::Type:
        _app.keyboard.text({command.argument});
        settle();
        break;
    case ScriptVerb::Compose:
        _app.keyboard.composition({command.argument});
        settle();
        break;
    case ScriptVerb::Key:
        // The path the window's keys take: the focused field first, else the listeners.
        _app.keyboard.key({command.key});
        settle();
        break;
    case ScriptVerb::Focus: {
        auto* field = displayCast<TextField>(&lookup(command));
        if (!field || !field->editable())
            throw CommandError(quoted(command.argument) + " is not an editable text field");
        _app.stage.setFocus(field);
        settle();
        break;
    }
    case ScriptVerb::Blur:
        // A path given to blur is only checked for existence; the focus is cleared whoever holds
        // it.
        if (!command.argument.empty())
            lookup(command);
        _app.stage.setFocus(nullptr);
        settle();
        break;
    case ScriptVerb::Wait:
        advanceSeconds(command.seconds);
        break;
    case ScriptVerb::WaitFor:
        waitFor(command);
        break;
    case ScriptVerb::Background:
        // The time passes between the two calls, so timers due in that span meet an app that is
        // deactivated.
        _app.lifecycle.deactivate();
        advanceSeconds(command.seconds);
        _app.lifecycle.activate();
        settle();
        break;
    case ScriptVerb::Offline:
        _app.reachability.setReachable(false);
        settle();
        break;
    case ScriptVerb::Online:
        _app.reachability.setReachable(true);
        settle();
        break;
    case ScriptVerb::Shot:
        _app.writeScreenshot(command.argument);
        break;
    case ScriptVerb::Print:
        _out << describe(_app, lookup(command)) << '\n';
        break;
    case ScriptVerb::PrintTree:
        _out << tree(command.argument.empty() ? _app.stage : lookup(command));
        break;
    case ScriptVerb::PrintSave: {
        nlohmann::json line;
        line["key"] = command.argument;
        // The stored text is parsed so that it nests as a JSON value and not as a quoted string.
        // Text that does not parse throws, and run() reports it against this line.
        line["value"] = nlohmann::json::parse(_app.store->readAsJson(command.argument));
        _out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        break;
    }
    case ScriptVerb::PrintSounds:
        _out << soundsSinceLastPrint() << '\n';
        break;
    case ScriptVerb::Video:
        showRewardedVideo();
        settle();
        break;
    }
}

void HeadlessDriver::showRewardedVideo()
{
    Adverts& adverts = _app.adverts;
    if (!adverts.rewardedVideoLoaded()) {
        adverts.alertNotLoaded();
        return;
    }
    // How it ended is printed when it ends, in the middle of a later command.
    adverts.showRewardedVideo([this, span = _lifetime.span()](Adverts::VideoEnd end) {
        // The test has to come before any use of the driver's members, since the callback holds a
        // bare this.
        if (!span)
            return;
        nlohmann::json line;
        line["video"] = {{"rewarded", end.rewarded}, {"failedToShow", end.failedToShow}};
        _out << line.dump() << '\n';
    });
}

// Writes the part of the record from _soundsPrinted on, then moves that mark to the end: with 3 of
// 5 sounds printed it writes the entries at 3 and 4 and sets the mark to 5. Without new sounds the
// array is empty.
std::string HeadlessDriver::soundsSinceLastPrint()
{
    auto const* audio = dynamic_cast<HeadlessAudio const*>(_app.audio.get());
    if (!audio)
        throw CommandError("the sounds are not recorded outside a headless run");
    auto const& played = audio->played();
    // The record may have been cleared meanwhile (a test does that); then all of it is new.
    if (_soundsPrinted > played.size())
        _soundsPrinted = 0;
    nlohmann::json sounds = nlohmann::json::array();
    for (std::size_t i = _soundsPrinted; i < played.size(); ++i)
        sounds.push_back({{"name", played[i].name}, {"volume", rounded(played[i].volume)}});
    _soundsPrinted = played.size();
    nlohmann::json line;
    line["sounds"] = std::move(sounds);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// x and y are the object's own position, while stageBounds holds left, top, width and height on
// the stage. Text, button and container fields appear just for those kinds, so a reader must not
// expect them on each record. The JSON library sorts the keys by name, whatever the order of the
// assignments.
std::string HeadlessDriver::describe(App& app, DisplayObject const& object)
{
    Rect const box = object.boundsIn(nullptr);
    nlohmann::json record;
    record["path"] = object.path();
    record["kind"] = kindName(object.kind());
    record["visible"] = object.visible();
    record["alpha"] = rounded(object.alpha());
    record["x"] = rounded(object.x());
    record["y"] = rounded(object.y());
    record["width"] = rounded(object.width());
    record["height"] = rounded(object.height());
    record["stageBounds"] = {rounded(box.x), rounded(box.y), rounded(box.width), rounded(box.height)};
    record["touchable"] = app.stage.canTakeTouches(object);
    if (auto const* field = displayCast<TextField>(&object)) {
        record["text"] = field->text();
        record["color"] = field->textFormat().color;
        record["focused"] = field->focused();
    }
    if (auto const* button = displayCast<Button>(&object)) {
        ButtonState const state = button->state();
        record["state"] = state == ButtonState::Down ? "down" : state == ButtonState::Over ? "over" : "up";
    }
    if (auto const* container = displayCast<Container>(&object))
        record["numChildren"] = container->numChildren();
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string HeadlessDriver::tree(DisplayObject const& root)
{
    std::ostringstream out;
    writeTree(out, root, 0);
    return out.str();
}

} // namespace vexlo
