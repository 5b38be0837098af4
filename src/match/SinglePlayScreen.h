#pragma once
// The single-play screen `mc_singlePlay`: the records per computer level and the five level
// buttons that start a match against the computer. It opens over the home screen on the
// cover at opacity 0.7. The launch places the screen at y = -180; its parts are drawn 180
// points lower to make up for it.

#include "app/GameArea.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>

namespace vexlo {

class SinglePlayScreen : public GameArea {
public:
    static constexpr int LEVELS = 5;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double FADE_SECONDS = 0.5;
    static constexpr double RECORD_COLUMN_GAP = 36;

    using GameArea::GameArea;

    // Binds the named objects of `mc_singlePlay` once, right after the screens are built.
    void bind(SceneBinder const& singlePlay);

    void showSinglePlay(Event* tap = nullptr);
    // The review's list of kept matches over this screen; closing it returns here.
    void showMatchReviews(Event* tap = nullptr);
    void hideSinglePlay(Event* tap = nullptr);
    void prepareSinglePlay(Event* tap = nullptr);
    // Writes the records of the current rule mode into the level and record columns and
    // centres the pair on the screen.
    void showRecords();
    bool listening() const { return _listening; }

private:
    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<TextField> tf_back;
        Bound<TextField> tf_recordTitle;
        Bound<TextField> tf_levels;
        Bound<TextField> tf_records;
        Bound<TextField> tf_review;
        Bound<Button> btn_back;
        Bound<Button> btn_review; // the kept matches' reviews
        // btn_1 ... btn_5
        std::array<Bound<Button>, LEVELS> levelButtons;
    };

    Container& screen() const;
    void coverUnder();
    void addListeners();
    void removeListeners();

    bool _listening = false;
    HandlerId _backHandler = 0;
    HandlerId _reviewHandler = 0;
    ListenerId _escape = 0;
    std::array<HandlerId, LEVELS> _levelHandlers {};
    View _view;
};

} // namespace vexlo
