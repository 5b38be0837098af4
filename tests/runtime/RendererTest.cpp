#include "runtime/Renderer.h"

#include "runtime/Bitmap.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

namespace vexlo {
namespace {

Shape& square(Container& parent, Rect r, std::uint32_t color)
{
    auto& s = parent.emplace<Shape>();
    s.setFill(color);
    s.drawRect(0, 0, r.width, r.height);
    s.setPosition(r.x, r.y);
    return s;
}

std::uint32_t rgb(std::uint32_t argb)
{
    return argb & 0xFFFFFF;
}

// Pixel (in points) of the last frame.
std::uint32_t at(Renderer const& r, double x, double y)
{
    return r.frame().pixel(static_cast<int>(x * r.deviceScale()), static_cast<int>(y * r.deviceScale()));
}

TEST(RendererTest, ShapesLandAtTheirPlaceAtEveryScale)
{
    for (int scale : {1, 2, 3}) {
        Stage stage;
        square(stage, {100, 200, 50, 50}, 0xFF0000);
        Renderer renderer(scale);
        renderer.render(stage);
        EXPECT_EQ(renderer.frame().width(), 640 * scale);
        EXPECT_EQ(renderer.frame().height(), 1136 * scale);
        EXPECT_EQ(at(renderer, 125, 225), 0xFFFF0000u) << scale;
        EXPECT_EQ(at(renderer, 99, 225), 0xFF000000u) << scale;
        EXPECT_EQ(at(renderer, 151, 225), 0xFF000000u) << scale;
    }
}

TEST(RendererTest, ContainerOpacityIsAppliedToTheGroupNotEachChild)
{
    Stage stage;
    auto& group = stage.emplace<Container>();
    square(group, {0, 0, 100, 100}, 0xFFFFFF);
    square(group, {50, 0, 100, 100}, 0xFFFFFF);
    group.setAlpha(0.5);
    Renderer renderer(1);
    renderer.render(stage);
    // Where the two overlap must look like where only one is.
    EXPECT_EQ(at(renderer, 75, 50), at(renderer, 25, 50));
    EXPECT_NEAR(static_cast<int>(at(renderer, 25, 50) & 0xFF), 128, 2);
}

TEST(RendererTest, AReleasedFrameIsReplacedNotDrawnInto)
{
    Stage stage;
    square(stage, {0, 0, 10, 10}, 0xFF0000);
    Renderer renderer(1);
    renderer.render(stage);
    auto const old = renderer.frameData();
    old->dispose();
    renderer.render(stage);
    EXPECT_NE(renderer.frameData(), old);
    EXPECT_EQ(renderer.frame().pixel(5, 5), 0xFFFF0000u);
}

TEST(RendererTest, AlphaZeroAndInvisibleDrawNothing)
{
    Stage stage;
    square(stage, {0, 0, 50, 50}, 0xFFFFFF).setAlpha(0);
    square(stage, {100, 0, 50, 50}, 0xFFFFFF).setVisible(false);
    Renderer renderer(1);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 25, 25), 0xFF000000u);
    EXPECT_EQ(at(renderer, 125, 25), 0xFF000000u);
}

TEST(RendererTest, ColorTransformMultipliesAndOffsets)
{
    struct Case {
        ColorTransform transform;
        std::uint32_t expected;
    };
    ColorTransform tint;
    tint.setColor(0x0000FF);
    ColorTransform half;
    half.redMultiplier = 0.5;
    half.greenOffset = 100;
    Case const cases[] = {{tint, 0x0000FF}, {half, 0x806480}};
    for (auto const& c : cases) {
        Stage stage;
        square(stage, {0, 0, 50, 50}, 0xFF0080).setColorTransform(c.transform);
        Renderer renderer(2);
        renderer.render(stage);
        std::uint32_t const p = rgb(at(renderer, 25, 25));
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1);
    }
}

TEST(RendererTest, MaskClipsToItsShape)
{
    Stage stage;
    auto& bar = square(stage, {0, 0, 200, 100}, 0x00FF00);
    auto& mask = stage.emplace<Shape>();
    mask.setFill(0);
    mask.drawCircle(50, 50, 50);
    bar.setMask(&mask);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 50, 50), 0xFF00FF00u);
    EXPECT_EQ(at(renderer, 150, 50), 0xFF000000u); // outside the circle
    EXPECT_EQ(at(renderer, 3, 3), 0xFF000000u); // the circle's corner
}

TEST(RendererTest, MovingOrReshapingAMaskRedrawsWhatItReveals)
{
    Stage stage;
    auto& bar = square(stage, {0, 0, 300, 100}, 0x00FF00);
    auto& mask = stage.emplace<Shape>();
    mask.setFill(0);
    mask.drawCircle(50, 50, 40);
    bar.setMask(&mask);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 50, 50), 0xFF00FF00u);
    EXPECT_EQ(at(renderer, 150, 50), 0xFF000000u);
    mask.setX(100); // the revealed circle moves to (150, 50)
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 50, 50), 0xFF000000u);
    EXPECT_EQ(at(renderer, 150, 50), 0xFF00FF00u);
    mask.clear(); // an empty mask reveals nothing
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 150, 50), 0xFF000000u);
}

TEST(RendererTest, GlowDrawsOutsideAndItsBlurIsCachedAcrossFramesAndMoves)
{
    Stage stage;
    auto& s = square(stage, {100, 100, 100, 100}, 0xFFFFFF);
    s.setFilters({GlowFilter {0xFF0000, 1, 10, 10, 2, false, false}});
    Renderer renderer(2);
    renderer.render(stage);
    std::uint32_t const glow = at(renderer, 96, 150);
    EXPECT_GT((glow >> 16) & 0xFF, 60u); // red around the square
    EXPECT_LT(glow & 0xFF, 30u);
    EXPECT_EQ(at(renderer, 150, 150), 0xFFFFFFFFu); // the square itself on top
    EXPECT_EQ(at(renderer, 80, 150), 0xFF000000u); // beyond the blur

    Renderer::releaseCaches(stage); // freed caches are simply made again
    EXPECT_EQ(s.renderCache(), nullptr);
    renderer.redrawAll();
    renderer.render(stage);
    EXPECT_GT((at(renderer, 96, 150) >> 16) & 0xFF, 60u);

    auto const blurs = renderer.blurCount();
    renderer.render(stage);
    s.setX(120); // a move keeps the cached glow
    renderer.render(stage);
    EXPECT_EQ(renderer.blurCount(), blurs);
    EXPECT_GT((at(renderer, 116, 150) >> 16) & 0xFF, 60u);
    s.setFilters({GlowFilter {0x00FF00, 1, 10, 10, 2, false, false}});
    renderer.render(stage);
    EXPECT_GT(renderer.blurCount(), blurs);
    EXPECT_GT((at(renderer, 116, 150) >> 8) & 0xFF, 60u);
}

TEST(RendererTest, SubtreesOutsideTheFrameCostNothingUntilTheyEnterIt)
{
    // A panel waiting beyond the right edge, as a screen's other pages wait for a swipe: a
    // shadowed card and a label.
    Stage stage;
    auto& panel = stage.emplace<Container>();
    panel.setPosition(746, 100);
    auto& card = square(panel, {0, 0, 200, 100}, 0xFFFFFF);
    card.setFilters({DropShadowFilter {4, 90, 0x000000, 1, 16, 16, 1}});
    auto& label = panel.emplace<TextField>();
    label.setText("ラベル");
    label.setPosition(0, 120);
    Renderer renderer(2);
    renderer.render(stage);
    auto const blurs = renderer.blurCount();
    renderer.render(stage);
    EXPECT_EQ(renderer.blurCount(), blurs);
    EXPECT_EQ(card.renderCache(), nullptr); // neither blurred nor drawn
    EXPECT_EQ(label.renderCache(), nullptr); // nor laid out into a surface

    // Sliding in: drawn on the first frame it shows.
    panel.setX(600);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 620, 150), 0xFFFFFFFFu);
    EXPECT_EQ(renderer.blurCount(), blurs + 1);
    // And again out of view: kept, not drawn.
    panel.setX(-746);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 620, 150), 0xFF000000u);
    EXPECT_EQ(renderer.blurCount(), blurs + 1);
}

TEST(RendererTest, WhatLiesOutsideTheFrameStillDrawsItsFiltersReachIntoIt)
{
    // Each object lies just outside the frame (or its list window); only its filter reaches in.
    struct Case {
        char const* what;
        Rect box;
        Filter filter;
        Point probe; // in the frame, beside the object
    };
    Case const cases[] = {
        {"glow from the left", {-40, 500, 38, 40}, GlowFilter {0xFF0000, 1, 10, 10, 2, false, false}, {1, 520}},
        {"glow from below", {300, 1138, 40, 40}, GlowFilter {0xFF0000, 1, 10, 10, 2, false, false}, {320, 1135}},
        {"shadow cast down from above", {300, -44, 40, 40}, DropShadowFilter {12, 90, 0xFF0000, 1, 2, 2, 1}, {320, 4}},
    };
    for (auto const& c : cases) {
        Stage stage;
        square(stage, c.box, 0xFFFFFF).setFilters({c.filter});
        Renderer renderer(2);
        renderer.render(stage);
        std::uint32_t const p = at(renderer, c.probe.x, c.probe.y);
        EXPECT_GT((p >> 16) & 0xFF, 40u) << c.what;
        EXPECT_LT(p & 0xFF, 20u) << c.what;
    }
    // A letterboxed window shows beyond the stage's edges: what lies there is drawn.
    Stage stage;
    square(stage, {-15, 100, 10, 10}, 0x00FF00);
    Renderer wide(1, {-20, 0, 680, 1136});
    wide.render(stage);
    EXPECT_EQ(wide.frame().pixel(10, 105), 0xFF00FF00u);
}

TEST(RendererTest, RowsScrolledOutOfARectangularListWindowAreNotDrawn)
{
    Stage stage;
    auto& window = stage.emplace<Container>();
    window.setPosition(50, 50);
    auto& content = window.emplace<Container>();
    std::vector<TextField*> rows;
    for (int row = 0; row < 10; ++row) {
        auto& field = content.emplace<TextField>();
        field.setText("行 " + std::to_string(row));
        field.setY(row * 60.0);
        rows.push_back(&field);
    }
    auto& mask = window.emplace<Shape>();
    mask.setFill(0);
    mask.drawRect(0, 0, 200, 100);
    content.setMask(&mask);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_NE(rows[0]->renderCache(), nullptr);
    EXPECT_NE(rows[1]->renderCache(), nullptr);
    EXPECT_EQ(rows[2]->renderCache(), nullptr); // 120 below the window's top, beyond its 100
    content.setY(-240);
    renderer.render(stage);
    EXPECT_NE(rows[4]->renderCache(), nullptr);
    EXPECT_EQ(rows[6]->renderCache(), nullptr);
}

// The standard normal distribution's tail beyond z.
double normalTail(double z)
{
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

TEST(RendererTest, BlursSpreadLikeTheirGaussianWhateverTheirWidth)
{
    // Outside the straight edge of a large white square at (100, 100) on a white ground, a
    // shadow's coverage at distance d (device pixels) from the edge is the Gaussian's tail beyond
    // d: three box passes of blur / 3 spread like a Gaussian of variance r (r + 1). Wide blurs are
    // worked out on a coarser grid; they must spread no more and no less.
    struct Case {
        char const* what;
        int scale;
        double blur; // points
    };
    Case const cases[] = {
        {"narrow shadow", 2, 3},
        {"shadow of a home panel", 2, 16},
        {"board shadow at scale 1", 1, 14},
        {"very wide shadow", 3, 40},
    };
    for (auto const& c : cases) {
        Stage stage;
        square(stage, {100, 100, 400, 400}, 0xFFFFFF)
            .setFilters({DropShadowFilter {0, 0, 0x000000, 1, c.blur, c.blur, 1}});
        Renderer renderer(c.scale);
        renderer.setBackgroundColor(0xFFFFFFFF);
        renderer.render(stage);
        double const r = std::lround(c.blur * c.scale / 3);
        double const sigma = std::sqrt(r * (r + 1));
        int const edge = 100 * c.scale; // first device column of the square
        int const middle = 300 * c.scale;
        for (double k : {0.0, 0.5 * sigma, sigma, 2 * sigma}) {
            int const step = static_cast<int>(k);
            int const column = edge - 1 - step;
            double const coverage = 1 - ((renderer.frame().pixel(column, middle) >> 8) & 0xFF) / 255.0;
            EXPECT_NEAR(coverage, normalTail((step + 0.5) / sigma), 0.03) << c.what << " at " << step;
        }
    }
}

TEST(RendererTest, TurnedBitmapsShowTheirPixelsWithinTheirTurnedOutline)
{
    // A 40 x 40 square turned 45 degrees about (200, 200): a diamond reaching 28 points out.
    auto data = std::make_shared<BitmapData>(40, 40);
    data->fill(0xFFFF0000);
    Stage stage;
    auto& turn = stage.emplace<Container>();
    turn.setPosition(200, 200);
    turn.setRotation(45);
    auto& bitmap = turn.emplace<Bitmap>(data);
    bitmap.setPosition(-20, -20);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 200, 200), 0xFFFF0000u);
    EXPECT_EQ(at(renderer, 225, 200), 0xFFFF0000u);
    EXPECT_EQ(at(renderer, 219, 219), 0xFF000000u); // the unturned square's corner

    // New pixels (the left half green): the next frame shows them, not the one colour before.
    cairo_t* cr = cairo_create(data->surface());
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 20, 40);
    cairo_fill(cr);
    cairo_destroy(cr);
    data->markDirty();
    turn.setRotation(0);
    turn.setScaleX(1.5); // still drawn through a transform
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 185, 200), 0xFF00FF00u);
    EXPECT_EQ(at(renderer, 215, 200), 0xFFFF0000u);
    // Half-transparent pixels of one colour still blend as pixels.
    data->fill(0x80FFFFFF);
    turn.setRotation(30);
    renderer.render(stage);
    EXPECT_NEAR(static_cast<int>(at(renderer, 200, 200) & 0xFF), 128, 2);
}

std::vector<std::string> fontFamilies(TextField const& field)
{
    std::vector<std::string> families;
    PangoLayoutIter* iter = pango_layout_get_iter(field.layout());
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run)
            continue;
        PangoFontDescription* desc = pango_font_describe(run->item->analysis.font);
        families.emplace_back(pango_font_description_get_family(desc));
        pango_font_description_free(desc);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return families;
}

TEST(RendererTest, JapaneseUsesTheCjkFaceAndIsDrawn)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.font = "_ゴシック";
    format.size = 40;
    format.color = 0xFFFFFF;
    field.setDefaultTextFormat(format);
    field.setBoxSize(400, 60);
    field.setText("日本語のテキスト\xF0\xA0\xAE\xB7"); // the last is 𠮷, outside the BMP
    for (auto const& family : fontFamilies(field))
        EXPECT_EQ(family, "Noto Sans CJK JP");
    // Bold takes the family's Bold face rather than a synthesised one.
    format.bold = true;
    TextField bold;
    bold.setDefaultTextFormat(format);
    bold.setText("日本");
    PangoLayoutRun* run = pango_layout_get_line_readonly(bold.layout(), 0)->runs
        ? static_cast<PangoLayoutRun*>(pango_layout_get_line_readonly(bold.layout(), 0)->runs->data)
        : nullptr;
    ASSERT_NE(run, nullptr);
    PangoFontDescription* boldFace = pango_font_describe(run->item->analysis.font);
    EXPECT_EQ(pango_font_description_get_weight(boldFace), PANGO_WEIGHT_BOLD);
    EXPECT_STREQ(pango_font_description_get_family(boldFace), "Noto Sans CJK JP");
    pango_font_description_free(boldFace);

    Renderer renderer(2);
    renderer.render(stage);
    int lit = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 800; ++x)
            lit += (renderer.frame().pixel(x, y) & 0xFF) > 128;
    EXPECT_GT(lit, 2000); // nine full-width glyphs of ink, not a blank box
}

TEST(RendererTest, EmojiAreDrawnInColourThroughFallback)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.size = 48;
    format.color = 0x000000; // black text colour: any colour seen comes from the emoji font
    field.setDefaultTextFormat(format);
    field.setBoxSize(300, 80);
    field.setText("あ😀");
    auto const families = fontFamilies(field);
    EXPECT_NE(std::find(families.begin(), families.end(), "Noto Color Emoji"), families.end());
    Renderer renderer(2);
    renderer.setBackgroundColor(0xFFFFFFFF);
    renderer.render(stage);
    int coloured = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 600; ++x) {
            std::uint32_t const p = renderer.frame().pixel(x, y);
            int const r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
    EXPECT_GT(coloured, 500);
}

TEST(RendererTest, RenderToBitmapUsesTheGivenTransformNotTheObjectsOwn)
{
    Shape s;
    s.setFill(0x00FF00);
    s.drawRect(0, 0, 10, 10);
    s.setPosition(500, 500);
    s.setAlpha(0.1);
    s.setVisible(false); // pre-rendering hides the object first
    auto const bitmap = Renderer::renderToBitmap(s, Matrix::translation(4, 4) * Matrix::scaling(2, 2), 30, 30);
    EXPECT_EQ(bitmap->pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(bitmap->pixel(23, 23), 0xFF00FF00u);
    EXPECT_EQ(bitmap->pixel(25, 25), 0u);
    EXPECT_EQ(bitmap->pixel(2, 2), 0u);
}

TEST(RendererTest, RenderToBitmapIncludesOwnFiltersOnRequest)
{
    Shape s;
    s.setFill(0xFFFFFF);
    s.drawRect(10, 10, 20, 20);
    s.setFilters({GlowFilter {0xFF0000, 1, 6, 6, 2, false, false}});
    auto const with = Renderer::renderToBitmap(s, {}, 40, 40);
    auto const without = Renderer::renderToBitmap(s, {}, 40, 40, RenderOptions {false, true});
    EXPECT_GT(with->pixel(7, 20) >> 24, 60u);
    EXPECT_EQ(without->pixel(7, 20), 0u);
}

TEST(RendererTest, BitmapsShareTheirPixels)
{
    auto data = std::make_shared<BitmapData>(10, 10);
    data->fill(0xFF0000FF);
    Stage stage;
    auto& a = stage.add(std::make_unique<Bitmap>(data));
    auto& b = stage.add(std::make_unique<Bitmap>(data));
    b.setPosition(20, 0);
    b.setScaleX(2);
    EXPECT_EQ(a.bitmapData().get(), b.bitmapData().get());
    Renderer renderer(1);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(at(renderer, 38, 5), 0xFF0000FFu);
    data->dispose(); // gone for both
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 5, 5), 0xFF000000u);
    EXPECT_TRUE(a.bounds().isEmpty());
}

TEST(RendererTest, PreRenderedBitmapShowsPixelForPixelAndFollowsPixelChanges)
{
    auto data = std::make_shared<BitmapData>(40, 40); // 20 x 20 points at scale 2
    data->fill(0xFFFF0000);
    Stage stage;
    auto& picture = stage.add(std::make_unique<Bitmap>(data));
    picture.setScaleX(0.5);
    picture.setScaleY(0.5);
    picture.setPosition(10, 10);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_EQ(renderer.frame().pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(renderer.frame().pixel(59, 59), 0xFFFF0000u);
    EXPECT_EQ(renderer.frame().pixel(60, 60), 0xFF000000u);
    picture.setX(10.2); // snapped: the same pixels as at 10
    renderer.render(stage);
    EXPECT_EQ(renderer.frame().pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(renderer.frame().pixel(19, 20), 0xFF000000u);
    picture.setPixelSnapping(PixelSnapping::Never); // drawn in between: the edge blends
    renderer.render(stage);
    EXPECT_LT(renderer.frame().pixel(20, 30) >> 16 & 0xFF, 0xFFu);
    EXPECT_GT(renderer.frame().pixel(20, 30) >> 16 & 0xFF, 0u);
    picture.setX(10);
    data->fill(0xFF0000FF); // new pixels in the same data must show
    picture.setAlpha(0.5);
    renderer.render(stage);
    EXPECT_NEAR(static_cast<int>(renderer.frame().pixel(30, 30) & 0xFF), 128, 2);
    EXPECT_EQ((renderer.frame().pixel(30, 30) >> 16) & 0xFF, 0u);
}

TEST(RendererTest, CachedSubtreeFollowsChangesBelowItAndMovesWithoutRedrawing)
{
    Stage stage;
    auto& card = stage.emplace<Container>();
    card.setCacheAsBitmap(true);
    auto& inner = card.emplace<Container>();
    auto& dot = square(inner, {0, 0, 20, 20}, 0xFF0000);
    Renderer renderer(2);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 10, 10), 0xFFFF0000u);
    // A change two levels down must reach the cached picture.
    dot.clear();
    dot.setFill(0x0000FF);
    dot.drawRect(0, 0, 20, 20);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 10, 10), 0xFF0000FFu);
    inner.setX(30); // a move inside the cache is a change of the cache
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 10, 10), 0xFF000000u);
    EXPECT_EQ(at(renderer, 40, 10), 0xFF0000FFu);
    card.setPosition(100, 100); // moving the cached object itself only moves its picture
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 140, 110), 0xFF0000FFu);
    EXPECT_EQ(at(renderer, 40, 10), 0xFF000000u);
}

TEST(RendererTest, TextChangesShowInTheNextFrame)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.size = 40;
    format.color = 0xFFFFFF;
    field.setDefaultTextFormat(format);
    field.setBoxSize(300, 60);
    field.setText("1");
    Renderer renderer(1);
    auto const ink = [&] {
        renderer.render(stage);
        int lit = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x)
                lit += (renderer.frame().pixel(x, y) & 0xFF) > 128;
        return lit;
    };
    int const one = ink();
    field.setText("8888");
    EXPECT_GT(ink(), one * 3);
    field.setText("");
    EXPECT_EQ(ink(), 0);
}

TEST(RendererTest, FilterKindsDrawWhereTheyBelong)
{
    // A white 40 x 40 square at (100, 100); probes just outside on the left and below, and
    // inside near the edge and at the centre.
    struct Case {
        char const* what;
        Filter filter;
        bool left, below, insideEdgeTinted, centreWhite;
    };
    DropShadowFilter shadow;
    shadow.distance = 8;
    shadow.angle = 45;
    shadow.color = 0xFF0000;
    shadow.blurX = shadow.blurY = 2;
    Case const cases[] = {
        {"outer glow all around", GlowFilter {0xFF0000, 1, 8, 8, 3, false, false}, true, true, false, true},
        {"shadow below and to the right only", shadow, false, true, false, true},
        {"inner glow inside only", GlowFilter {0xFF0000, 1, 8, 8, 3, true, false}, false, false, true, true},
        {"knockout keeps only the glow", GlowFilter {0xFF0000, 1, 8, 8, 3, false, true}, true, true, false, false},
    };
    for (auto const& c : cases) {
        Stage stage;
        square(stage, {100, 100, 40, 40}, 0xFFFFFF).setFilters({c.filter});
        Renderer renderer(1);
        renderer.render(stage);
        auto const red = [&](double x, double y) {
            std::uint32_t const p = at(renderer, x, y);
            return ((p >> 16) & 0xFF) > 60 && (p & 0xFF) < ((p >> 16) & 0xFF) - 40;
        };
        EXPECT_EQ(red(97, 120), c.left) << c.what;
        EXPECT_EQ(red(120, 143), c.below) << c.what;
        EXPECT_EQ(red(101, 120), c.insideEdgeTinted) << c.what;
        EXPECT_EQ(at(renderer, 120, 120) == 0xFFFFFFFFu, c.centreWhite) << c.what;
    }
}

TEST(RendererTest, TextAlignmentPlacesTheInkInTheBox)
{
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        for (bool wrap : {false, true}) {
            Stage stage;
            auto& field = stage.emplace<TextField>();
            TextFormat format;
            format.size = 30;
            format.color = 0xFFFFFF;
            format.align = align;
            field.setDefaultTextFormat(format);
            field.setWordWrap(wrap);
            field.setBoxSize(400, 50);
            field.setText("ABC");
            Renderer renderer(1);
            renderer.render(stage);
            int left = 400, right = -1;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 400; ++x)
                    if ((renderer.frame().pixel(x, y) & 0xFF) > 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, 0);
            double const middle = (left + right) / 2.0;
            if (align == TextAlign::Left)
                EXPECT_LT(left, 8) << wrap;
            else if (align == TextAlign::Right)
                EXPECT_GT(right, 390) << wrap;
            else
                EXPECT_NEAR(middle, 200, 4) << wrap;
        }
    }
}

TEST(RendererTest, HugeTextIsStillDrawnWithoutAHugeCache)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.size = 400;
    format.color = 0xFFFFFF;
    field.setDefaultTextFormat(format);
    field.setBoxSize(20000, 20000); // far beyond any cache surface at scale 3
    field.setText("W");
    Renderer renderer(3);
    renderer.render(stage);
    int lit = 0;
    for (int y = 0; y < 1200; y += 4)
        for (int x = 0; x < 1200; x += 4)
            lit += (renderer.frame().pixel(x, y) & 0xFF) > 128;
    EXPECT_GT(lit, 1000);
}

TEST(RendererTest, RectangularMaskClipsCachedContentAsTheListScrolls)
{
    // A list window: 100 x 100 at (50, 50); the content holds round rows that cairo would cache.
    Stage stage;
    auto& window = stage.emplace<Container>();
    window.setPosition(50, 50);
    auto& content = window.emplace<Container>();
    for (int row = 0; row < 5; ++row) {
        auto& dot = content.emplace<Shape>();
        dot.setFill(0x00FF00);
        dot.drawRoundRect(0, row * 60.0, 100, 50, 10);
    }
    auto& mask = window.emplace<Shape>();
    mask.setFill(0);
    mask.drawRect(0, 0, 100, 100);
    content.setMask(&mask);
    for (int scale : {1, 2}) {
        Renderer renderer(scale);
        for (double scroll : {0.0, -35.0}) {
            content.setY(scroll);
            renderer.render(stage);
            // Rows beyond the window are cut at its edge.
            EXPECT_EQ(at(renderer, 100, 49), 0xFF000000u) << scale << " " << scroll;
            EXPECT_EQ(at(renderer, 100, 151), 0xFF000000u) << scale << " " << scroll;
        }
        // Scrolled by 35: the second row (60..110) now shows at 75..125 in the window.
        EXPECT_EQ(at(renderer, 100, 50 + 60 - 35 + 10), 0xFF00FF00u);
        EXPECT_EQ(at(renderer, 100, 50 + 149), 0xFF000000u);
    }
}

TEST(RendererTest, TransparentFramesKeepEverythingDrawnInOrder)
{
    // Curved artwork (painted from its cache) under a half-transparent plain rectangle.
    Stage stage;
    auto& dot = stage.emplace<Shape>();
    dot.setFill(0xFF0000);
    dot.drawCircle(50, 50, 40);
    auto& veil = stage.emplace<Shape>();
    veil.setFill(0x0000FF, 0.5);
    veil.drawRect(0, 0, 100, 100);
    Renderer renderer(2);
    renderer.setBackgroundColor(0x00000000);
    for (int frame = 0; frame < 2; ++frame) {
        renderer.render(stage);
        std::uint32_t const p = at(renderer, 50, 50);
        EXPECT_EQ(p >> 24, 0xFFu) << frame;
        EXPECT_GT((p >> 16) & 0xFF, 100u) << frame; // the red below shows through
        EXPECT_GT(p & 0xFF, 100u) << frame;
        EXPECT_EQ(at(renderer, 5, 5) >> 24, 0x80u) << frame; // only the veil in the corner
    }
}

TEST(RendererTest, EveryFrameStartsFromTheBackgroundUnlessABackdropCoversIt)
{
    Stage stage;
    auto& screen = stage.emplace<Container>();
    auto& backdrop = square(screen, {0, 0, 640, 1136}, 0xFF0000);
    auto& mover = square(screen, {0, 0, 20, 20}, 0xFFFFFF);
    Renderer renderer(1);
    renderer.render(stage);
    mover.setX(100);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 10, 10), 0xFFFF0000u); // the backdrop repainted where the square was
    backdrop.setAlpha(0.5); // no longer covers: the frame must be cleared beneath it
    renderer.render(stage);
    EXPECT_NEAR(static_cast<int>((at(renderer, 300, 300) >> 16) & 0xFF), 128, 2);
    backdrop.setAlpha(1);
    backdrop.setX(10); // a gap on the left: cleared again
    renderer.render(stage);
    renderer.render(stage);
    EXPECT_EQ(at(renderer, 5, 500), 0xFF000000u);
}

TEST(RendererTest, PngRoundTripAndClearErrorForAnUnwritablePath)
{
    Stage stage;
    square(stage, {0, 0, 10, 10}, 0x12AB34);
    Renderer renderer(1);
    renderer.render(stage);
    auto const path = std::filesystem::temp_directory_path() / ("vexlo-render-" + std::to_string(::getpid()) + ".png");
    renderer.writePng(path.string());
    auto const back = BitmapData::fromPng(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(back->pixel(5, 5), 0xFF12AB34u);
    try {
        renderer.writePng("/nonexistent-folder/shot.png");
        FAIL();
    } catch (std::runtime_error const& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/shot.png"), std::string::npos);
    }
    EXPECT_THROW(BitmapData::fromPng("/nonexistent-folder/in.png"), std::runtime_error);
}

TEST(RendererTest, FocusedInputFieldShowsACaret)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    field.setBoxSize(200, 50);
    TextFormat format;
    format.size = 30;
    format.color = 0xFFFFFF;
    field.setDefaultTextFormat(format);
    field.setText("");
    Renderer renderer(1);
    renderer.render(stage);
    auto const inkAt = [&] {
        int lit = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 10; ++x)
                lit += (renderer.frame().pixel(x, y) & 0xFF) > 128;
        return lit;
    };
    EXPECT_EQ(inkAt(), 0);
    stage.setFocus(&field);
    renderer.render(stage);
    EXPECT_GT(inkAt(), 20);
}

// The largest difference, in 1/255 of a channel, between two pictures of the same size.
int largestDifference(BitmapData const& a, BitmapData const& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            std::uint32_t const p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return largest;
}

// Frames composite cached pixels block by block (skipping transparent blocks, copying opaque
// ones), leave out what an opaque rectangle covers and keep cache surfaces trimmed to their ink;
// drawn through cairo alone (renderToBitmap), the same scene must look the same.
TEST(RendererTest, FramesLookLikeTheSceneDrawnThroughCairoAlone)
{
    Stage stage;
    square(stage, {0, 0, 640, 1136}, 0x102030); // hidden by the next one, drawn over it
    square(stage, {-10, -10, 660, 1156}, 0x203040);
    // A large, mostly empty layer: a group at half opacity with a few scattered pieces.
    auto& layer = stage.emplace<Container>();
    square(layer, {20, 30, 40, 40}, 0xFF0000);
    square(layer, {500, 900, 100, 60}, 0x00FF00);
    square(layer, {530, 920, 100, 60}, 0x0000FF);
    layer.setAlpha(0.5);
    // Opaque blocks with a soft edge: a rounded panel with a shadow, and text in a wide box.
    auto& panel = stage.emplace<Shape>();
    panel.setFill(0xEEEEEE);
    panel.drawRoundRect(0, 0, 301, 203, 24);
    panel.setPosition(170.5, 400.25);
    panel.setFilters({DropShadowFilter {6, 90, 0x000000, 0.6, 14, 14, 1}});
    auto& text = stage.emplace<TextField>();
    text.setBoxSize(600, 200);
    text.setText("3");
    text.setPosition(20, 700);
    // An opaque rectangle over part of the layer, and something drawn after it.
    square(stage, {480, 880, 80, 60}, 0x808000);
    square(stage, {490, 890, 20, 20}, 0x00FFFF);
    for (int scale : {2, 3}) {
        Renderer renderer(scale);
        renderer.render(stage);
        auto const cairoOnly = Renderer::renderToBitmap(
            stage, Matrix::scaling(scale, scale), renderer.pixelWidth(), renderer.pixelHeight());
        EXPECT_LE(largestDifference(renderer.frame(), *cairoOnly), 1) << scale << " px/pt";
        // A part of the frame drawn again (the text changed) matches too.
        text.setText("2");
        renderer.render(stage);
        EXPECT_FALSE(renderer.lastRenderWasFull());
        auto const again = Renderer::renderToBitmap(
            stage, Matrix::scaling(scale, scale), renderer.pixelWidth(), renderer.pixelHeight());
        EXPECT_LE(largestDifference(renderer.frame(), *again), 1) << scale << " px/pt, redrawn in part";
        // Only around the glyphs, not the whole box of the text.
        std::int64_t damaged = 0;
        for (PixelRect const& r : renderer.damage())
            damaged += r.area();
        EXPECT_LT(damaged, std::int64_t(600 * 200 * scale * scale) / 4);
        text.setText("3");
    }
}

// Pictures drawn from artwork (a scene's drawn bitmaps, pre-rendered objects) are drawn again at
// the frame's own scale; a renderer at their own scale shows their pixels as they are.
TEST(RendererTest, PicturesWithArtworkAreDrawnAgainAtTheFrameScale)
{
    auto art = std::make_shared<Shape>();
    art->setFill(0xC03060);
    art->drawCircle(30, 30, 27.7);
    auto data = Renderer::renderToBitmap(*art, Matrix::scaling(2, 2), 120, 120);
    data->setArtwork(2, std::make_shared<BitmapData::Artwork const>([art](cairo_t* cr) {
        Renderer::drawContentOnto(cr, *art, Matrix::scaling(2, 2));
    }));
    Stage pictures;
    auto& bitmap = pictures.emplace<Bitmap>(data);
    bitmap.setScaleX(0.5);
    bitmap.setScaleY(0.5);
    bitmap.setPosition(100, 100);
    Stage vectors;
    auto& shape = vectors.emplace<Shape>();
    shape.setFill(0xC03060);
    shape.drawCircle(30, 30, 27.7);
    shape.setPosition(100, 100);
    for (int scale : {2, 3, 1, 3}) {
        Renderer a(scale);
        Renderer b(scale);
        a.render(pictures);
        b.render(vectors);
        EXPECT_LE(largestDifference(a.frame(), b.frame()), 2) << scale << " px/pt";
    }
    // Without its artwork the picture is its pixels scaled: the edge blurs.
    auto plain = Renderer::renderToBitmap(*art, Matrix::scaling(2, 2), 120, 120);
    bitmap.setBitmapData(plain);
    Renderer a(3);
    Renderer b(3);
    a.render(pictures);
    b.render(vectors);
    EXPECT_GT(largestDifference(a.frame(), b.frame()), 8);
}

} // namespace
} // namespace vexlo
