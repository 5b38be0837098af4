#pragma once
// The notice panel `mc_news`: the operator's notices ("news2", read once per run after sign-in)
// and, with the same list, the info texts of other screens. At start-up it opens by itself when
// a notice was added since the player last opened it; the home screen's news button opens it at
// any time, and the home's news badge tells of notices the player has not seen.
//
// The list: each text 22 points below the previous separator line (the first at the top), as
// tall as its text + 6, its separator line 20 below it; notices of a version above the app's or
// dated in the future leave no gap. The panel's Scroll is made on the first build and shared by
// the news and every info dialog.
//
// Not for: reading or writing anything but "news2"; deciding what other screens explain
// (their callers pass the texts of the player's language).
//
// Traps:
// - The answer to the read may come after the splash is gone: then it opens nothing by itself
//   (a panel in the middle of a match or another screen would be worse than waiting), and only
//   the badge tells of the new notice.
// - An info dialog's close handler must call hideInfo, which puts the cover back under the
//   calling screen.

#include "app/GameArea.h"
#include "ranking/NewsItems.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class Bitmap;
class Button;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class NewsScreen : public GameArea {
public:
    static constexpr char const* NEWS_NODE = "news2";
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double COVER_FADE_SECONDS = 0.5;
    static constexpr double TEXT_GAP = 22; // from a separator line to the next text
    static constexpr double TEXT_EXTRA_HEIGHT = 6;
    static constexpr double LINE_GAP = 20; // from a text's bottom to its separator line
    static constexpr double BOTTOM_MARGIN = 9;
    static constexpr double SHORT_LIST_MARGIN = 20;

    explicit NewsScreen(App& app);
    ~NewsScreen();

    // Binds the named objects of `mc_news` and the home's news badge, once.
    void bind(SceneBinder const& news, SceneBinder const& home);

    // Reads "news2" once and makes the start-up decision: the panel by itself when there is a
    // new notice for a player who has played before, else the splash fades out at once.
    void getNews();
    // Opens the panel with the notices (with a touch: the click sound).
    void showNews(Event* tap = nullptr);
    void hideNews(Event* tap = nullptr);
    // Builds the panel's list from the items (skipping those the device may not list now).
    void createNewsContents(std::vector<NoticeText> const& items);
    void deleteNewsContents();

    // The info dialog of another screen: the texts of the player's language under "説明" /
    // "Info", and `onClose` on the back button (which should end with hideInfo).
    void showInfo(std::vector<std::string> const& texts, std::function<void()> onClose);
    // Closes an info dialog and puts the cover back under the calling screen.
    void hideInfo(DisplayObject& callingScreen);

    // The home's news badge: on when the home shows its news button and a notice the player
    // may see is newer than the last opening.
    void updateNewsBadge();

    std::vector<NewsItem> const& news() const { return _news; }
    bool panelShown() const;
    // The list's Scroll (null before the first build).
    Scroll* scroll() const { return _scroll.get(); }
    // The list elements of the last build, in order (separator lines and texts).
    std::vector<DisplayObject*> listElements() const;

private:
    double nowMs() const;
    void onNews(nlohmann::json const& node);
    void decideAtStartUp();
    void openPanel(std::string const& title, std::function<void()> onBack);
    void closePanel();
    Bitmap& lineTemplate();

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<Container> mc_list;
        Bound<Shape> mc_mask;
        Bound<Shape> mc_frame;
        Bound<TextField> tf_text;
        Bound<TextField> tf_empty;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
        Bound<Shape> mc_newsNotif;
        Bound<Button> btn_news;
    };
    View _view;
    // The separator line pre-rendered on the first build (it replaces the drawn template).
    WeakHandle<DisplayObject> _line;
    std::vector<NewsItem> _news;
    bool _newsRead = false;
    std::vector<WeakHandle<DisplayObject>> _elements;
    std::unique_ptr<Scroll> _scroll;
    HandlerId _backHandler = 0;
    std::function<void()> _onBack;
    ListenerId _escape = 0;
};

} // namespace vexlo
