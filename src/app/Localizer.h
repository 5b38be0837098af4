#pragma once
// The language rule (Japanese when the system language is "ja", English otherwise) and the
// English labels that replace the Japanese ones drawn in the screens.

#include "app/GameArea.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vexlo {

class Localizer : public GameArea {
public:
    using GameArea::GameArea;

    // Binds the labels of the home, the settings and the help once, right after the screens
    // are built.
    void bind(SceneBinder const& home, SceneBinder const& config, SceneBinder const& help);

    bool japanese() const;
    // The text of the player's language.
    std::string const& text(std::string const& ja, std::string const& en) const { return japanese() ? ja : en; }
    void localizeTexts();

private:
    struct Label {
        char const* path;
        char const* text;
    };
    struct BoundLabel {
        Bound<TextField> field;
        char const* text;
    };
    void bindLabels(SceneBinder const& scene, std::initializer_list<Label> labels);

    std::vector<BoundLabel> _labels;
    Bound<TextField> _tf_help;
};

} // namespace vexlo
