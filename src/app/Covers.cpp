/*
 * Builds two full-screen layers, a picture cover and an error dim, and moves them on and off the
 * main container. Each layer is owned either by its parent while attached or by a keeper pointer
 * while detached, and a raw pointer set at creation reaches it in both states. The create calls
 * must come first, since the accessors throw LookupError until then. One tween handle serves the
 * cover's fades in both directions, and the splash title travels with the cover until the splash
 * ends.
 */
#include "app/Covers.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/Screens.h"

namespace vexlo {

namespace {

std::unique_ptr<Container> createPictures(App& app, char const* name)
{
    auto object = app.library.create(Screens::MODE_PICTURES_SYMBOL);
    // The type check comes before the release below, so if it throws, the smart pointer still owns
    // the object and frees it.
    Container& raw = SceneBinder::rootAs<Container>(
        *object, app.library.symbolFile(Screens::MODE_PICTURES_SYMBOL), Screens::MODE_PICTURES_SYMBOL);
    object.release();
    std::unique_ptr<Container> pictures(&raw);
    pictures->setName(name);
    return pictures;
}

} // namespace

void Covers::createCover()
{
    _detachedCover = createPictures(_app, "mc_cover");
    _cover = _detachedCover.get();
    _coverPictures.bind(SceneBinder(*_cover, _app.library.symbolFile(Screens::MODE_PICTURES_SYMBOL), "mc_cover"));
    _coverPictures.show(RuleMode::Normal);
}

void Covers::createErrorCover()
{
    _detachedErrorCover = std::make_unique<Container>();
    _detachedErrorCover->setName("mc_errorCover");
    auto black = _app.library.create("ErrorCoverPicture");
    black->setName("bitmap");
    // Only the black picture is made translucent. The plate is added after it, so it lies above
    // the black and keeps its own alpha.
    black->setAlpha(ERROR_COVER_ALPHA);
    _detachedErrorCover->addChild(std::move(black));
    // A plate behind the message keeps it readable over any screen.
    auto plate = _app.library.create("ErrorPlate");
    plate->setName("mc_plate");
    _detachedErrorCover->addChild(std::move(plate));
    _errorCover = _detachedErrorCover.get();
}

Container& Covers::cover() const
{
    if (!_cover)
        throw LookupError("mc_cover: not created yet");
    return *_cover;
}

Container& Covers::errorCover() const
{
    if (!_errorCover)
        throw LookupError("mc_errorCover: not created yet");
    return *_errorCover;
}

bool Covers::coverShown() const
{
    return _cover && _cover->parent() != nullptr;
}

bool Covers::errorShown() const
{
    return _errorCover && _errorCover->parent() != nullptr;
}

// Moves ownership from the parent to the keeper. Without a parent the keeper already holds the
// object, so nothing changes. The downcast holds because the removed object is the Container
// passed in.
void Covers::detach(Container& object, std::unique_ptr<Container>& keeper)
{
    Container* parent = object.parent();
    if (!parent)
        return;
    std::unique_ptr<DisplayObject> removed = parent->removeChild(object);
    keeper.reset(static_cast<Container*>(removed.release()));
}

std::unique_ptr<DisplayObject> Covers::take(Container& object, std::unique_ptr<Container>& keeper)
{
    if (Container* parent = object.parent())
        return parent->removeChild(object);
    return std::move(keeper);
}

void Covers::showCover(int index, double fadeSeconds, Action action, double alpha)
{
    Container& cover = this->cover();
    Container& main = _app.screens.main();
    _fade.abort();
    cover.setAlpha(alpha);
    // The cover leaves its parent before the index is checked, so the range refers to the list
    // without it. With five children including the cover, four remain: 0 to 4 are insert
    // positions, and 5 or -1 puts it on top.
    std::unique_ptr<DisplayObject> moving = take(cover, _detachedCover);
    if (index < 0 || index > main.numChildren())
        main.addChild(std::move(moving));
    else
        main.addChildAt(std::move(moving), index);
    // While the cover is the splash, the title lies on it and fades with it.
    if (DisplayObject* title = _splashTitle.get(); title && title->parent() != &cover) {
        cover.addChild(title->parent()->removeChild(*title));
    }
    if (fadeSeconds > 0) {
        _fade = _app.tweens.fromTo(
            &cover, fadeSeconds, {{TweenProperty::Alpha, 0, alpha}}, Ease::Linear, [action = std::move(action)] {
                if (action)
                    action();
            });
    }
}

void Covers::showCoverUnder(DisplayObject& object, double alpha)
{
    // Taken off first: where the cover was would shift the object's index.
    _fade.abort();
    // Ended before showCover runs, which would otherwise move a living title onto the cover.
    endSplash();
    detach(cover(), _detachedCover);
    // If the object is at index 3, the cover is inserted at 3 and pushes the object to 4, directly
    // above it.
    showCover(_app.screens.main().childIndex(object), 0, {}, alpha);
}

void Covers::hideCover(double fadeSeconds, Action action)
{
    if (!coverShown())
        return;
    Container& cover = this->cover();
    _fade.abort();
    if (fadeSeconds <= 0) {
        detach(cover, _detachedCover);
        endSplash();
        return;
    }
    _fade = _app.tweens.fromTo(
        &cover, fadeSeconds, {{TweenProperty::Alpha, 1, 0}}, Ease::Linear, [this, action = std::move(action)] {
            detach(*_cover, _detachedCover);
            endSplash();
            if (action)
                action();
        });
}

void Covers::setCoverMode(RuleMode ruleMode)
{
    // Called only for its check: the pictures are bound in createCover, so an earlier call throws
    // here.
    cover();
    _coverPictures.show(ruleMode);
}

void Covers::showSplashTitle()
{
    // Prevents a second title while one exists, and any title once the splash has ended.
    if (_splashEnded || _splashTitle.get())
        return;
    auto title = _app.library.create(SPLASH_TITLE_SYMBOL);
    std::string const& file = _app.library.symbolFile(SPLASH_TITLE_SYMBOL);
    auto* raw = &SceneBinder::rootAs<Container>(*title, file, SPLASH_TITLE_SYMBOL);
    raw->setName(SPLASH_TITLE_NAME);
    // The title never takes a touch: the splash swallows them, the title lets them through.
    raw->setMouseEnabled(false);
    raw->setMouseChildren(false);
    SceneBinder(*raw, file, SPLASH_TITLE_SYMBOL)
        .get<TextField>("tf_subtitle")
        .setText(_app.localizer.text("数字当てバトル", "Number guessing battle"));
    // The handle is weak because the parent takes ownership of the title below.
    _splashTitle = WeakHandle<DisplayObject>(raw);
    Container& parent = coverShown() ? cover() : _app.screens.main();
    parent.addChild(std::move(title));
}

bool Covers::splashTitleShown() const
{
    DisplayObject const* title = _splashTitle.get();
    // A title on a detached cover still has a parent, so the grandparent is tested too.
    return title && title->parent() && title->parent()->parent();
}

void Covers::endSplash()
{
    // Set even when no title exists, so that a later showSplashTitle stays without effect.
    _splashEnded = true;
    DisplayObject* title = _splashTitle.get();
    if (!title)
        return;
    _splashTitle = {};
    if (Container* parent = title->parent())
        parent->destroyChild(*title);
}

void Covers::showError(std::string const& text)
{
    TextField& field = _app.screens.errorText();
    Container& main = _app.screens.main();
    field.setText(text);
    field.setVisible(true);
    // The message sits above everything of the main list, a cover included, so that a player
    // waiting behind the transition cover still reads it.
    main.setChildIndex(field, main.numChildren() - 1);
    // Taken off first: where the dim was would shift the message's index.
    std::unique_ptr<DisplayObject> dim = take(errorCover(), _detachedErrorCover);
    // The index is read after the dim is taken off. With five other children the message is then
    // at 5; the dim goes in at 5 and the message moves to 6, still on top.
    main.addChildAt(std::move(dim), main.childIndex(field));
}

void Covers::showOfflineError()
{
    showError(OFFLINE_MESSAGE);
}

void Covers::hideError()
{
    _app.screens.errorText().setVisible(false);
    // Tests the pointer rather than calling errorCover(), which would throw before the dim is
    // created.
    if (_errorCover)
        detach(*_errorCover, _detachedErrorCover);
}

} // namespace vexlo
