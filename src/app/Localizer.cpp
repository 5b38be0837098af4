/*
 * Puts English text over the Japanese labels of the home, settings and help screens. bind() fills
 * _labels with pairs of a text field and its English text; localizeTexts() later writes those
 * pairs, but only when japanese() is false. So bind() has to come first: before it the list is
 * empty and _tf_help is not bound.
 */
#include "app/Localizer.h"

#include "app/App.h"
#include "app/Screens.h"

namespace vexlo {

void Localizer::bindLabels(SceneBinder const& scene, std::initializer_list<Label> labels)
{
    for (Label const& label : labels) {
        // Only the pointer to the text is kept, not a copy, so the text must outlive this object;
        // the string literals in bind() do.
        BoundLabel& bound = _labels.emplace_back();
        scene.bind(bound.field, label.path);
        bound.text = label.text;
    }
}

bool Localizer::japanese() const
{
    // Compared whole, so a code such as "ja-JP" would count as English.
    return _app.appInfo->languageCode() == "ja";
}

// Works one way: the Japanese texts are not stored, so nothing here can bring them back.
void Localizer::localizeTexts()
{
    // The screens are drawn with their Japanese labels.
    if (japanese())
        return;
    for (BoundLabel const& label : _labels)
        label.field->setText(label.text);
    _tf_help->setVisible(false);
}

void Localizer::bind(SceneBinder const& home, SceneBinder const& config, SceneBinder const& help)
{
    // Without this a second bind() would leave the old entries in the list.
    _labels.clear();
    bindLabels(home,
        {
            {"mc_caution.tf_caution1", "- Limited to 10 characters"},
            {"mc_caution.tf_caution2", "- Use of inappropriate names may result in account suspension"},
            {"tf_config", ""},
            {"tf_news", ""},
            {"tf_records", ""},
            {"tf_missions", ""},
            {"tf_shop", ""},
            {"tf_tapToChange", "Profile"},
        });
    home.bind(_tf_help, "tf_help");
    // The mode panels share these five field names, so one list serves them, looked up under each
    // panel in turn.
    for (char const* panel : Screens::MODE_PANELS) {
        bindLabels(home.under(panel),
            {
                {"tf_rankingTitle", "Daily Rank in Random Match"},
                {"tf_randomMatch", "Random Match"},
                {"tf_friendMatch", "Friend Match"},
                {"tf_singlePlay", "Single Player"},
                {"tf_ranking", "Ranking"},
            });
    }
    bindLabels(home.under("mc_normalMode"),
        {{"tf_title", "Normal Mode"}, {"tf_itemMode", "Item\nMode"}, {"tf_fourMode", "4-Digit\nMode"}});
    bindLabels(home.under("mc_itemMode"), {{"tf_title", "Item Mode"}, {"tf_normalMode", "Normal\nMode"}});
    bindLabels(home.under("mc_fourMode"), {{"tf_title", "4-Digit Mode"}, {"tf_normalMode", "Normal\nMode"}});

    bindLabels(config,
        {
            {"tf_title", "Settings"},
            {"tf_sound", "Sound"},
            {"tf_soundOn", "On"},
            {"tf_soundOff", "Off"},
            {"tf_emote", "Emote"},
            {"tf_emoteOn", "On"},
            {"tf_emoteFriend", "Friends\nonly"},
            {"tf_emoteOff", "Off"},
            {"tf_apps", "Our Apps"},
            {"tf_checkApps", "Take a look"},
            {"tf_privacy", "Privacy choices for ads"},
            {"tf_back", "Back"},
        });
    // The help shows its English pages by itself (HelpScreen::pageName).
    bindLabels(help, {{"tf_back", "Back"}});
}

} // namespace vexlo
