/*
 * Builds the game's screens once and hands them out by name. build() puts a main container on the
 * stage and adds the background, one screen per entry of NAMES and the error text to it; the
 * members keep plain pointers to objects their parent owns. _screens shares its index with NAMES,
 * which is how a name leads to its container.
 */
#include "app/Screens.h"

#include "app/App.h"

#include <memory>

namespace vexlo {

namespace {

// The index of a screen's name in NAMES, or NAMES.size().
std::size_t screenIndex(std::string_view name)
{
    for (std::size_t i = 0; i < Screens::NAMES.size(); ++i) {
        if (name == Screens::NAMES[i])
            return i;
    }
    return Screens::NAMES.size();
}

} // namespace

void Screens::build()
{
    auto main = std::make_unique<Container>();
    main->setName(MAIN_NAME);
    _main = &_app.stage.add(std::move(main));

    auto background = _app.library.create(MODE_PICTURES_SYMBOL);
    background->setName(BACKGROUND_NAME);
    std::string const& picturesFile = _app.library.symbolFile(MODE_PICTURES_SYMBOL);
    Container& pictures = SceneBinder::rootAs<Container>(*background, picturesFile, MODE_PICTURES_SYMBOL);
    // Bound while the local pointer still owns the pictures. Moving that pointer into the main
    // container afterwards does not move the object, so the binding stays valid.
    _background.bind(SceneBinder(pictures, picturesFile, MODE_PICTURES_SYMBOL));
    _main->addChild(std::move(background));

    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        // Every screen has its scene file (those of areas still to come are empty containers):
        // a missing one is a broken installation, reported by the library with its name.
        std::unique_ptr<Container> screen = _app.library.createScreen(NAMES[i]);
        screen->setName(NAMES[i]);
        _screens[i] = &_main->add(std::move(screen));
    }

    auto errorText = _app.library.create(ERROR_TEXT_SYMBOL);
    errorText->setName("tf_error");
    _errorText
        = &SceneBinder::rootAs<TextField>(*errorText, _app.library.symbolFile(ERROR_TEXT_SYMBOL), ERROR_TEXT_SYMBOL);
    _main->addChild(std::move(errorText));
    // Must come last: it goes through every entry of _screens and the error text, all of which
    // have to be set by then. The background is not touched.
    hideAll();
}

Container& Screens::main() const
{
    if (!_main)
        throw LookupError(std::string(MAIN_NAME) + ": the screens are not built yet");
    return *_main;
}

Container& Screens::screen(std::string_view name) const
{
    std::size_t const index = screenIndex(name);
    if (index == NAMES.size())
        throw LookupError(std::string(name) + ": not a screen");
    // Called only for its throw, which guards the unset pointers before build(). The name is
    // checked earlier, so an unknown name is reported as such even then.
    main();
    return *_screens[index];
}

SceneBinder Screens::binder(std::string_view name) const
{
    // Looked up first, so a wrong name throws before the library is asked for its file.
    Container& root = screen(name);
    return SceneBinder(root, _app.library.screenFile(std::string(name)), std::string(name));
}

TextField& Screens::errorText() const
{
    main();
    return *_errorText;
}

void Screens::hideAll()
{
    for (Container* screen : _screens)
        screen->setVisible(false);
    errorText().setVisible(false);
}

void Screens::setBackgroundMode(RuleMode ruleMode)
{
    _background.show(ruleMode);
}

} // namespace vexlo
