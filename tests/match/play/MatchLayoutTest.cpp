// The match screen's layout in both languages and both digit layouts: board titles whole
// above the first row band, row numbers centred on their rows and legible on the bands, and
// room between the texts, the order pill and the cards of the player panels.

#include "MatchApp.h"
#include "runtime/Shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexlo::testing {

namespace {

// WCAG contrast ratio of two opaque colours.
double luminance(std::uint32_t color)
{
    // Takes one 8-bit channel out of the colour and undoes the sRGB curve. Shifts of 16, 8 and 0
    // pick red, green and blue.
    auto const channel = [&](int shift) {
        double const c = ((color >> shift) & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

double contrast(std::uint32_t a, std::uint32_t b)
{
    double const la = luminance(a);
    double const lb = luminance(b);
    // The order of the colours does not matter. Equal colours give 1, and black on white gives
    // 1.05 / 0.05 = 21, the largest value.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first figure of a shape child, in its parent's space.
Figure figureOf(DisplayObject const& object)
{
    auto const* shape = displayCast<Shape const>(&object);
    EXPECT_TRUE(shape) << object.path();
    // EXPECT_TRUE only records the failure and goes on, so this guard keeps a null shape from
    // being used. The empty figure then makes later checks fail or compare against zeros.
    if (!shape || shape->figures().empty())
        return {};
    // The figure is a copy, so shifting its box by the shape's position leaves the shape itself
    // alone.
    Figure figure = shape->figures().front();
    figure.box.x += shape->x();
    figure.box.y += shape->y();
    return figure;
}

// Where the text's laid-out lines end, in the parent's space: its descenders reach that far.
double textBottom(TextField const& field)
{
    // Text starts one gutter below the field's top, so the gutter is added before the measured
    // height.
    return field.y() + TextField::GUTTER + field.textHeight();
}

double textMiddle(TextField const& field)
{
    return field.y() + TextField::GUTTER + field.textHeight() / 2;
}

} // namespace

// The parameter is the language, which launch asks for through the override; each test therefore
// runs on an App started in that language.
class MatchLayoutTest : public MatchApp, public ::testing::WithParamInterface<char const*> {
protected:
    std::string language() const override { return GetParam(); }

    // Level 5 (the longest level text) in the rule mode, the boards in.
    void reachFirstMove(char const* ruleMode)
    {
        // The App from SetUp serves the normal mode. Another mode gets a restart, since a match
        // from an earlier call may still be on screen and chooseRuleMode needs the home.
        if (std::string(ruleMode) != "normalMode") {
            shutDown();
            launch();
        }
        chooseRuleMode(ruleMode);
        startSingle(5);
        setFirstPlayer(1);
        // The secret must have as many digits as the mode asks for, four in fourMode and three
        // otherwise.
        confirmSecret(std::string(ruleMode) == "fourMode" ? "0123" : "012");
    }
};

TEST_P(MatchLayoutTest, BoardTitlesAreWholeAndRowNumbersCentredAndLegible)
{
    reachFirstMove("normalMode");
    for (char const* board : {"mc_game.mc_board1", "mc_game.mc_board2"}) {
        SCOPED_TRACE(board);
        auto const& container = as<Container>(board);
        // Child 0 is the board's own plate, and the loop takes each further direct Shape child for
        // a band. Another shape added to the board would break the count of five.
        Figure const plate = figureOf(container.childAt(0));
        std::vector<Figure> bands;
        for (int i = 1; i < container.numChildren(); ++i) {
            if (displayCast<Shape const>(&container.childAt(i)))
                bands.push_back(figureOf(container.childAt(i)));
        }
        ASSERT_EQ(bands.size(), 5u) << "a band under every other row";
        // Sorting by height on the board frees the checks from the order in which the bands were
        // added.
        std::sort(bands.begin(), bands.end(), [](Figure const& a, Figure const& b) { return a.box.y < b.box.y; });
        double const rowHeight = bands[0].box.height;
        double const firstRow = bands[0].box.y;
        // Bands lie under rows 1, 3, 5, 7 and 9, so two neighbours start exactly two row heights
        // apart.
        EXPECT_DOUBLE_EQ(bands[1].box.y - firstRow, 2 * rowHeight) << "rows follow each other without gaps";

        auto const& title = container.requireAs<TextField>("tf_title");
        ASSERT_FALSE(title.text().empty());
        EXPECT_LE(textBottom(title), firstRow) << "the band covers the title's descenders: " << title.text();
        for (char const* head : {"tf_hitHead", "tf_blowHead"})
            EXPECT_LE(textBottom(container.requireAs<TextField>(head)), firstRow) << head;

        for (int turn = 1; turn <= 10; ++turn) {
            auto const& number = container.requireAs<TextField>("tf_no" + std::to_string(turn));
            // Row 1 has its middle half a row below the first band's top, row 10 nine and a half
            // rows below it.
            double const rowMiddle = firstRow + (turn - 0.5) * rowHeight;
            EXPECT_NEAR(textMiddle(number), rowMiddle, 1.5) << number.name();
            std::uint32_t const color = number.textFormat().color;
            // Both fills are read through below, so a missing one has to stop the test here.
            ASSERT_TRUE(plate.fill && bands[0].fill);
            // 4.5 is the WCAG AA minimum for normal text. Each number is held to it on both
            // backgrounds, whichever one its row has.
            EXPECT_GE(contrast(color, bands[0].fill->color), 4.5) << number.name() << " on a band";
            EXPECT_GE(contrast(color, plate.fill->color), 4.5) << number.name() << " on the board";
        }
    }
}

TEST_P(MatchLayoutTest, PanelsGiveTheirTextsThePillAndTheCardsRoomInBothDigitLayouts)
{
    for (char const* ruleMode : {"normalMode", "fourMode"}) {
        SCOPED_TRACE(ruleMode);
        reachFirstMove(ruleMode);
        // The local panel's rate line reads like this in a random match.
        as<TextField>("mc_game.mc_player1.tf_rate")
            .setText(std::string(GetParam()) == "ja" ? "レート: 1500" : "Rating: 1500");
        // Three cards per panel in the normal mode and four in fourMode, so the same gaps are
        // checked on a tighter row.
        int const length = state().numberLength();
        for (char const* panelName : {"mc_game.mc_player1", "mc_game.mc_player2"}) {
            SCOPED_TRACE(panelName);
            auto const& panel = as<Container>(panelName);
            Rect const plate = figureOf(panel.childAt(0)).box;
            auto const& name = panel.requireAs<TextField>("tf_nickname");
            auto const& rate = panel.requireAs<TextField>("tf_rate");
            ASSERT_FALSE(rate.text().empty());
            auto const& order = panel.requireAs<Container>("mc_order");
            Rect const pill = figureOf(order.childAt(0)).box;
            // The pill's box is relative to mc_order, so the container's own offset is added to
            // compare it with the panel's texts and cards.
            double const pillTop = order.y() + pill.y;
            double const pillBottom = pillTop + pill.height;
            EXPECT_LE(textBottom(name), rate.y() + TextField::GUTTER + 4) << "name and rate overlap little";
            EXPECT_GE(pillTop - textBottom(rate), 4) << "the order pill touches " << rate.text();
            auto const& label = order.requireAs<TextField>("tf");
            EXPECT_NEAR(order.y() + textMiddle(label), pillTop + pill.height / 2, 3) << "the order text in its pill";

            // Starts empty for each panel, so the first card has no left neighbour to keep clear
            // of.
            std::optional<Rect> previous;
            for (int card = 1; card <= length; ++card) {
                auto const& cardObject = panel.requireAs<Container>("mc_card" + std::to_string(card));
                Rect box = figureOf(cardObject.childAt(0)).box;
                // Moves the card's box from the card's space into the panel's, where the plate and
                // the pill are measured.
                box.x += cardObject.x();
                box.y += cardObject.y();
                EXPECT_GE(box.y - pillBottom, 6) << "card " << card << " under the pill";
                EXPECT_GE(box.x - plate.x, 10) << "card " << card;
                EXPECT_GE(plate.x + plate.width - (box.x + box.width), 10) << "card " << card;
                EXPECT_GE(plate.y + plate.height - (box.y + box.height), 6) << "card " << card;
                if (previous) {
                    // The gap runs from the previous card's right edge to this card's left edge,
                    // so cards must be numbered from left to right.
                    EXPECT_GE(box.x - (previous->x + previous->width), 16) << "card " << card;
                }
                previous = box;
            }
        }
    }
}

// Both tests run once per language; without this line GoogleTest would have no parameters to run
// them with.
INSTANTIATE_TEST_SUITE_P(Languages, MatchLayoutTest, ::testing::Values("ja", "en"));

} // namespace vexlo::testing
