#pragma once
// The frame of the game's own alerts and forms: a white, shadowed panel centred on the stage
// over a dimmed backdrop that swallows touches. Build the content into panel(), then finish()
// puts the background under it, centres it and hands over the overlay to add to the stage.

#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vexlo {

class ModalPanel {
public:
    static constexpr std::uint32_t INK = 0x1B2A4A;

    // `dim` is the backdrop's opacity; texts keep `textMargin` from both sides of the panel.
    ModalPanel(std::string const& overlayName, double width, double textMargin, double dim);

    Container& panel() { return *_panel; }
    Shape& backdrop() { return *_backdrop; }
    double width() const { return _width; }
    // A centred, wrapping text across the panel's text width (leading 6).
    TextField& addText(
        char const* name, std::string const& text, double y, double size, bool bold, std::uint32_t color);
    std::unique_ptr<Container> finish(double height, double cornerRadius);

private:
    std::unique_ptr<Container> _overlay;
    Shape* _backdrop = nullptr;
    Container* _panel = nullptr;
    double _width;
    double _textMargin;
};

} // namespace vexlo
