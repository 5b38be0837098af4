#pragma once
// The full-screen cover for screen transitions and the splash (one opaque picture per rule
// mode, touchable so that it swallows touches while attached) and the error cover with its
// text.
//
// Both covers reach 106 points beyond the stage on the left and right and 125 above and below,
// so that they also fill the window's margins. They live on the main container of the screens
// and are attached and detached, never destroyed.
//
// The game's title lies over the splash: from the launch on top of the screens, then on the
// cover while the cover is the splash. It goes with the cover the first time the cover is
// taken away, so every later transition shows the plain cover.
//
// Traps: a fade started while another fade of the cover runs replaces it (the earlier action
// never runs), so a quick show after a hide cannot be undone by the hide's late end.

#include "app/GameArea.h"
#include "app/ModePictures.h"
#include "rules/RuleMode.h"
#include "runtime/Container.h"
#include "runtime/TweenEngine.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <memory>
#include <string>

namespace vexlo {

class Covers : public GameArea {
public:
    using Action = std::function<void()>;
    using GameArea::GameArea;

    static constexpr char const* OFFLINE_MESSAGE
        = "必要なデータを読み込めません\n通信状況を確認のうえ\n再度お試しください";
    static constexpr double ERROR_COVER_ALPHA = 0.5;
    static constexpr char const* SPLASH_TITLE_SYMBOL = "SplashTitle";
    static constexpr char const* SPLASH_TITLE_NAME = "mc_splashTitle";

    void createCover();
    void createErrorCover();
    // index -1: on top of the main display list.
    void showCover(int index = -1, double fadeSeconds = 0, Action action = {}, double alpha = 1);
    void hideCover(double fadeSeconds = 0, Action action = {});
    // The cover without fade directly below an object of the main list (a panel over the home).
    void showCoverUnder(DisplayObject& object, double alpha);
    bool coverShown() const;
    // Shows the cover picture of the rule mode.
    void setCoverMode(RuleMode ruleMode);
    Container& cover() const;
    Container& errorCover() const;

    // The title over the splash, once per run: a call after the splash has ended does nothing.
    void showSplashTitle();
    bool splashTitleShown() const;

    void showError(std::string const& text);
    void showOfflineError();
    void hideError();
    bool errorShown() const;

private:
    static void detach(Container& object, std::unique_ptr<Container>& keeper);
    // The object, off its parent or out of its keeper, ready to be attached again.
    static std::unique_ptr<DisplayObject> take(Container& object, std::unique_ptr<Container>& keeper);
    void endSplash();

    Container* _cover = nullptr;
    ModePictures _coverPictures;
    std::unique_ptr<Container> _detachedCover;
    Container* _errorCover = nullptr;
    std::unique_ptr<Container> _detachedErrorCover;
    TweenHandle _fade;
    WeakHandle<DisplayObject> _splashTitle;
    bool _splashEnded = false;
};

} // namespace vexlo
