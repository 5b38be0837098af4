#include "app/Screens.h"

#include "app/App.h"

#include <memory>

namespace vexlo {

void Screens::build()
{
    auto main = std::make_unique<Container>();
    main->setName(MAIN_NAME);
    _main = &_app.stage.add(std::move(main));

    auto background = _app.library.create(MODE_PICTURES_SYMBOL);
    background->setName(BACKGROUND_NAME);
    _main->addChild(std::move(background));

    for (char const* name : NAMES) {
        // Every screen has its scene file (those of areas still to come are empty containers):
        // a missing one is a broken installation, reported by the library with its name.
        std::unique_ptr<Container> screen = _app.library.createScreen(name);
        screen->setName(name);
        _main->addChild(std::move(screen));
    }

    auto errorText = _app.library.create(ERROR_TEXT_SYMBOL);
    errorText->setName("tf_error");
    if (!displayCast<TextField>(errorText.get()))
        throw LookupError(std::string(ERROR_TEXT_SYMBOL) + ": not a text field");
    _main->addChild(std::move(errorText));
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
    for (char const* known : NAMES) {
        if (name == known)
            return main().requireAs<Container>(name);
    }
    throw LookupError(std::string(name) + ": not a screen");
}

TextField& Screens::errorText() const
{
    return main().requireAs<TextField>("tf_error");
}

void Screens::hideAll()
{
    for (char const* name : NAMES)
        screen(name).setVisible(false);
    errorText().setVisible(false);
}

void Screens::setBackgroundMode(RuleMode ruleMode)
{
    showModePicture(main().requireAs<Container>(BACKGROUND_NAME), ruleMode);
}

void Screens::showModePicture(Container& pictures, RuleMode ruleMode)
{
    std::string const shown = ruleMode == RuleMode::Item ? "bitmap2"
        : ruleMode == RuleMode::Four                     ? "bitmap3"
                                                         : "bitmap";
    for (char const* name : {"bitmap", "bitmap2", "bitmap3"})
        pictures.require(name).setVisible(shown == name);
}

} // namespace vexlo
