/*
 * Builds a dialog in three stages: the constructor makes the overlay with its backdrop and an
 * empty panel, the caller fills the panel, and finish() adds the background and gives the overlay
 * away. The background comes last because its height depends on the content.
 */
#include "app/ModalPanel.h"

#include "app/DisplayUtils.h"
#include "runtime/Filters.h"

namespace vexlo {

namespace {

constexpr double STAGE_WIDTH = 640;
// Half of a stage height of 1136; the backdrop runs from -125 to 1261, 125 beyond it at both ends.
constexpr double STAGE_MIDDLE = 568;

} // namespace

ModalPanel::ModalPanel(std::string const& overlayName, double width, double textMargin, double dim)
    : _overlay(std::make_unique<Container>())
    , _width(width)
    , _textMargin(textMargin)
{
    _overlay->setName(overlayName);
    _overlay->setMouseEnabled(false);
    auto backdrop = std::make_unique<Shape>();
    backdrop->setFill(0x000000, 1);
    // The window's margins beyond the stage are dimmed too.
    backdrop->drawRect(-106, -125, 852, 1386);
    backdrop->setAlpha(dim);
    backdrop->setName("backdrop");
    _backdrop = &_overlay->add(std::move(backdrop));
    _panel = &_overlay->emplace<Container>();
    _panel->setName("panel");
    _panel->setMouseEnabled(false);
}

TextField& ModalPanel::addText(
    char const* name, std::string const& text, double y, double size, bool bold, std::uint32_t color)
{
    TextFormat format;
    format.size = size;
    format.bold = bold;
    format.color = color;
    format.leading = 6;
    // A panel 520 wide with a margin of 30 leaves 460 for the text.
    return DisplayUtils::addCentredText(*_panel, name, text, format, _textMargin, y, _width - 2 * _textMargin);
}

std::unique_ptr<Container> ModalPanel::finish(double height, double cornerRadius)
{
    auto background = std::make_unique<Shape>();
    background->setFill(0xFFFFFF, 1);
    background->drawRoundRect(0, 0, _width, height, cornerRadius);
    background->setFilters({DropShadowFilter {6, 90, 0x000000, 0.3, 16, 16, 1}});
    background->setName("background");
    background->setMouseEnabled(false);
    // Index 0 puts it beneath the content already added.
    _panel->addChildAt(std::move(background), 0);
    _panel->setPosition((STAGE_WIDTH - _width) / 2, STAGE_MIDDLE - height / 2);
    // Leaves _overlay null, so finish() can be called only once; references from panel() and
    // backdrop() stay good while the caller keeps the overlay.
    return std::move(_overlay);
}

} // namespace vexlo
