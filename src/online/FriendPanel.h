#pragma once
// The friend-match panel `mc_friendMatch`: the watchword field, Enter (the friend search), the
// share of the watchword, the history of the rule mode's recent watchwords with their records
// and a Use button each, and the back button. It opens over the home on the cover at opacity
// 0.7; the launch places the screen at y = -180 and its parts are drawn 180 points lower.
//
// The watchword in use is the rule mode's `_lastWatchword` (`_item`, `_four`): the field's
// text is stored there when it loses the focus or a row is used, so Enter and share read the
// saved value, never the field. An empty watchword shows the placeholder ("あいことば" /
// "passphrase") for 1.5 s; focusing the field clears it at once.
//
// Not for: the search itself (Matchmaking::showFriendSearching, which calls back through its
// friend-panel hooks to clear the field, detach and re-attach the handlers).
// Traps:
// - the history box grows upward: rows keep their places inside it and the box moves up 66
//   points per row, so the last row sits at the same height however many rows are shown.
// - the field takes at most 15 UTF-16 units while it is being edited (longer text cannot be
//   typed); the watchword is not filtered.

#include "app/GameArea.h"
#include "rules/RuleMode.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class FriendPanel : public GameArea {
public:
    static constexpr int HISTORY_ROWS = 4;
    static constexpr double HISTORY_BASE_Y = 184;
    static constexpr double HISTORY_ROW_STEP = 66;
    static constexpr int WATCHWORD_MAX_CHARS = 15;
    static constexpr double PLACEHOLDER_SECONDS = 1.5;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr std::uint32_t PLACEHOLDER_COLOR = 0x9AA8C0;
    static constexpr char const* SHARED_EVENT = "shared_watchword";

    using GameArea::GameArea;

    // Binds the named objects of `mc_friendMatch` once, right after the screens are built, and
    // hands matchmaking the panel's hooks.
    void bind(SceneBinder const& panel);

    void showFriendMatch(Event* tap = nullptr);
    void hideFriendMatch(Event* tap = nullptr);
    void useWatchword(Event* tap = nullptr);
    void startEditWatchword(Event* focus = nullptr);
    void finishEditWatchword(Event* focus = nullptr);
    void shareWatchword(Event* tap = nullptr);

    // The text handed to the share sheet for the watchword as typed.
    static std::string shareText(RuleMode ruleMode, std::string const& watchword, bool japanese);
    // The placement of the history box when the rows up to `lastRow` are shown.
    static double historyY(int lastRow) { return HISTORY_BASE_Y + HISTORY_ROW_STEP * (HISTORY_ROWS - 1 - lastRow); }

    // Where the desktop's share stand-in wrote the last shared text; none before a share or
    // when the folder could not be written.
    std::optional<std::filesystem::path> const& lastSharedFile() const { return _lastSharedFile; }
    bool listening() const { return !_fieldHandlers.empty(); }
    bool placeholderPending() const { return _placeholderClear.isRunning(); }

private:
    struct Row {
        Bound<Container> mc_row;
        Bound<TextField> tf_word;
        Bound<TextField> tf_history;
        Bound<Button> btn_use;
        Bound<TextField> tf_use;
    };
    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<TextField> tf_watchword;
        Bound<Button> btn_enter;
        Bound<TextField> tf_enter;
        Bound<Button> btn_share;
        Bound<TextField> tf_share;
        Bound<DisplayObject> mc_lineApp;
        Bound<DisplayObject> mc_messageApp;
        Bound<Container> mc_history;
        Bound<TextField> tf_historyTitle;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
        std::array<Row, HISTORY_ROWS> rows;
    };
    struct Handler {
        DisplayObject* object;
        EventType type;
        HandlerId id;
    };

    RuleMode ruleMode() const;
    std::string& lastWatchword() const;
    void localizeTexts();
    void showHistory();
    void clearPlaceholder();
    // The field, Enter, share and back (what a friend search detaches), and the Use buttons.
    // Attaching again replaces the set that is on.
    void addFieldListeners();
    void removeFieldListeners();
    void addUseListeners();
    void removeListeners(std::vector<Handler>& handlers);
    void listen(std::vector<Handler>& handlers, DisplayObject& object, EventType type, EventHandler handler);
    void showEnterSomeWords();
    std::optional<std::filesystem::path> writeSharedText(std::string const& text);

    View _view;
    std::vector<Handler> _fieldHandlers;
    std::vector<Handler> _useHandlers;
    // Escape is the back button while the field's set listens.
    ListenerId _escape = 0;
    TweenHandle _placeholderClear;
    int _shareCount = 0;
    std::optional<std::filesystem::path> _lastSharedFile;
};

} // namespace vexlo
