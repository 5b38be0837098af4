// Pre-rendering and duplication of rendered objects.

#include "app/DisplayUtils.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <cmath>
#include <stdexcept>

namespace vexlo {

namespace {

// Scales a figure's drawing extent so that a filter's growth is part of the rectangle.
Rect scaled(Rect const& r, double sx, double sy)
{
    Rect result {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
    if (result.width < 0) {
        result.x += result.width;
        result.width = -result.width;
    }
    if (result.height < 0) {
        result.y += result.height;
        result.height = -result.height;
    }
    return result;
}

Container& parentOf(DisplayObject& object, char const* operation)
{
    Container* parent = object.parent();
    if (!parent)
        throw std::invalid_argument(std::string(operation) + ": \"" + object.name() + "\" has no parent");
    return *parent;
}

void copyTransform(DisplayObject const& from, DisplayObject& to)
{
    to.setScaleX(from.scaleX());
    to.setScaleY(from.scaleY());
    to.setRotation(from.rotation());
    to.setColorTransform(from.colorTransform());
}

// A stand-alone copy of a button's hit area; null when the kind cannot be copied (the button
// then hits on its picture).
std::unique_ptr<DisplayObject> copyHitArea(DisplayObject const* area)
{
    if (!area)
        return nullptr;
    std::unique_ptr<DisplayObject> copy;
    if (auto const* shape = displayCast<Shape>(area)) {
        auto fresh = std::make_unique<Shape>();
        for (auto const& figure : shape->figures())
            fresh->addFigure(figure);
        copy = std::move(fresh);
    } else if (auto const* bitmap = displayCast<Bitmap>(area)) {
        copy = std::make_unique<Bitmap>(bitmap->bitmapData());
    } else {
        return nullptr;
    }
    copy->setPosition(area->x(), area->y());
    copyTransform(*area, *copy);
    return copy;
}

// The picture's pixels keep the object they were drawn from (detached from the display list), so
// that a renderer of another device scale draws it again at its own scale rather than scaling
// the pixels up or down.
void keepArtwork(Bitmap& picture, std::shared_ptr<DisplayObject const> source, Matrix const& transform, double scale)
{
    if (!picture.bitmapData() || !source)
        return;
    RenderOptions options;
    options.ownOpacity = true;
    picture.bitmapData()->setArtwork(scale,
        std::make_shared<BitmapData::Artwork const>([source = std::move(source), transform, options](cairo_t* cr) {
            Renderer::drawContentOnto(cr, *source, transform, options);
        }));
}

} // namespace

namespace {

// Where an object's picture lies: its bounds as scaled, in points and in pixels, and the pixel
// rectangle drawn, grown by what the filters draw outside the bounds.
struct PicturePlace {
    Rect scaledBounds;
    Rect pixelBounds;
    Rect rect;
    Matrix transform; // from the object's own space into the picture's pixels
};

PicturePlace picturePlace(DisplayObject const& object, double appScale)
{
    double const sx = object.scaleX();
    double const sy = object.scaleY();
    PicturePlace place;
    place.scaledBounds = scaled(object.bounds(), sx, sy);
    place.pixelBounds = scaled(place.scaledBounds, appScale, appScale);
    Rect const pixelExtent = scaled(object.drawBounds(), sx * appScale, sy * appScale);
    place.rect = place.pixelBounds.united(pixelExtent);
    place.transform = Matrix::translation(-place.rect.x, -place.rect.y) * Matrix::scaling(appScale, appScale)
        * Matrix::scaling(sx, sy);
    return place;
}

} // namespace

Matrix DisplayUtils::pictureTransform(DisplayObject const& object) const
{
    return picturePlace(object, _appScale).transform;
}

std::unique_ptr<Bitmap> DisplayUtils::convertToBitmap(DisplayObject& object)
{
    object.setVisible(false);
    PicturePlace const place = picturePlace(object, _appScale);
    Rect const& scaledBounds = place.scaledBounds;
    Rect const& pixelBounds = place.pixelBounds;
    Rect const& rect = place.rect;

    int const width = std::max(1, static_cast<int>(std::ceil(rect.width)));
    int const height = std::max(1, static_cast<int>(std::ceil(rect.height)));
    Matrix const& transform = place.transform;
    // The picture looks like the object: its colour transform and its opacity are in the pixels.
    RenderOptions options;
    options.ownOpacity = true;
    auto data = Renderer::renderToBitmap(object, transform, width, height, options);
    // The picture stands for the object from now on (which is hidden, or kept only as the
    // picture's artwork): the caches its drawing made would wait for the surface budget to free
    // them, and a screen that converts its buttons at once would hold them all until then.
    Renderer::releaseCaches(object);

    auto bitmap = std::make_unique<Bitmap>(std::move(data));
    bitmap->setSmoothing(true);
    bitmap->setScaleX(1 / _appScale);
    bitmap->setScaleY(1 / _appScale);
    // bounds origin + position - (scaled bounds origin - grown origin) / appScale
    bitmap->setPosition(scaledBounds.x + object.x() - (pixelBounds.x - rect.x) / _appScale,
        scaledBounds.y + object.y() - (pixelBounds.y - rect.y) / _appScale);
    return bitmap;
}

Bitmap& DisplayUtils::convertObjectToBitmap(DisplayObject& object)
{
    Container& parent = parentOf(object, "convertObjectToBitmap");
    BitmapGeometry geometry;
    geometry.oldX = object.x();
    geometry.oldY = object.y();
    geometry.oldW = object.width();
    geometry.oldH = object.height();

    auto owned = convertToBitmap(object);
    Bitmap& bitmap = *owned;
    Matrix const transform = pictureTransform(object);
    auto old = parent.replaceChild(object, std::move(owned));
    keepArtwork(bitmap, std::shared_ptr<DisplayObject const>(std::move(old)), transform, _appScale);
    geometry.newX = bitmap.x();
    geometry.newY = bitmap.y();
    geometry.newW = bitmap.width();
    geometry.newH = bitmap.height();
    geometry.gapX = geometry.newX - geometry.oldX;
    geometry.gapY = geometry.newY - geometry.oldY;
    _dic.set(bitmap, geometry);
    return bitmap;
}

void DisplayUtils::convertButtonToBitmap(Button& button)
{
    DisplayObject* up = button.upState();
    if (!up)
        return;
    // The pressed picture falls back to the normal one when the button has none.
    DisplayObject* down = button.downState() ? button.downState() : up;

    BitmapGeometry geometry;
    geometry.oldX = up->x();
    geometry.oldY = up->y();
    geometry.oldW = up->width();
    geometry.oldH = up->height();
    Matrix const upTransform = pictureTransform(*up);
    Matrix const downTransform = pictureTransform(*down);
    auto upBitmap = convertToBitmap(*up);
    // convertToBitmap hides what it renders; the new pictures must show.
    upBitmap->setVisible(true);
    // Without a pressed picture of its own, both show the same pixels.
    auto downBitmap = down == up ? copyBitmap(*upBitmap) : convertToBitmap(*down);
    downBitmap->setVisible(true);
    geometry.newX = upBitmap->x();
    geometry.newY = upBitmap->y();
    geometry.newW = upBitmap->width();
    geometry.newH = upBitmap->height();
    geometry.gapX = geometry.newX - geometry.oldX;
    geometry.gapY = geometry.newY - geometry.oldY;

    auto overBitmap = copyBitmap(*upBitmap);
    Bitmap& shown = *upBitmap;
    Bitmap& pressed = *downBitmap;
    bool const ownDown = down != up;
    // The button owns its pictures: the vector ones it hands back are not on the stage's
    // dispatch path (the button itself is the touch target); their pixels keep them as artwork.
    std::shared_ptr<DisplayObject const> oldUp = button.setUpState(std::move(upBitmap));
    button.setOverState(std::move(overBitmap));
    std::shared_ptr<DisplayObject const> oldDown = button.setDownState(std::move(downBitmap));
    keepArtwork(shown, std::move(oldUp), upTransform, _appScale);
    if (ownDown)
        keepArtwork(pressed, std::move(oldDown), downTransform, _appScale);
    _dic.set(shown, geometry);
}

void DisplayUtils::convertAllButtonsToBitmap(Container& container)
{
    // Collect first: converting changes the buttons, never the container's child lists, but a
    // plain walk keeps that an implementation detail of Button.
    std::vector<Button*> buttons;
    std::function<void(Container&)> walk = [&](Container& node) {
        for (auto const& child : node.children()) {
            if (auto* button = displayCast<Button>(child.get()))
                buttons.push_back(button);
            else if (auto* inner = displayCast<Container>(child.get()))
                walk(*inner);
        }
    };
    walk(container);
    for (auto* button : buttons)
        convertButtonToBitmap(*button);
}

void DisplayUtils::scaleFilters(DisplayObject& object, double factor)
{
    if (!object.filters().empty()) {
        FilterList filters = object.filters();
        for (auto& filter : filters) {
            std::visit(
                [&](auto& f) {
                    f.blurX *= factor;
                    f.blurY *= factor;
                    if constexpr (requires { f.distance; })
                        f.distance *= factor;
                },
                filter);
        }
        object.setFilters(std::move(filters));
    }
    if (auto* container = displayCast<Container>(&object)) {
        for (auto const& child : container->children())
            scaleFilters(*child, factor);
    }
    if (auto* button = displayCast<Button>(&object)) {
        for (auto* picture : {button->upState(), button->overState(), button->downState()}) {
            if (picture)
                scaleFilters(*picture, factor);
        }
    }
}

std::unique_ptr<Bitmap> DisplayUtils::copyBitmap(Bitmap const& source) const
{
    auto copy = std::make_unique<Bitmap>(source.bitmapData());
    copy->setSmoothing(source.smoothing());
    copy->setPixelSnapping(source.pixelSnapping());
    copyTransform(source, *copy);
    copy->setPosition(source.x(), source.y());
    copy->setVisible(source.visible());
    copy->setAlpha(source.alpha());
    return copy;
}

Bitmap& DisplayUtils::duplicateBitmap(Bitmap& source, std::string const& name, double x, double y)
{
    Container& parent = parentOf(source, "duplicateBitmap");
    auto copy = copyBitmap(source);
    copy->setPosition(x, y);
    copy->setName(name);
    return static_cast<Bitmap&>(parent.addChildAt(std::move(copy), parent.childIndex(source)));
}

TextField& DisplayUtils::duplicateTextField(TextField& source, std::string const& name, double x, double y)
{
    Container& parent = parentOf(source, "duplicateTextField");
    auto copy = std::make_unique<TextField>();
    copy->setDefaultTextFormat(source.defaultTextFormat());
    copy->setAlpha(source.alpha());
    copy->setMouseEnabled(source.mouseEnabled());
    copy->setMultiline(source.multiline());
    copy->setSelectable(source.selectable());
    copy->setWordWrap(source.wordWrap());
    copy->setBoxSize(source.boxWidth(), source.boxHeight());
    copy->setScaleX(source.scaleX());
    copy->setScaleY(source.scaleY());
    copy->setText(source.text());
    // The box is sized before auto-size takes over, as the source's was.
    copy->setAutoSize(source.autoSize());
    TextFormat format = copy->textFormat();
    format.color = source.textFormat().color;
    copy->setTextFormat(format);
    copy->setFilters(source.filters());
    copy->setPosition(x, y);
    copy->setVisible(true);
    copy->setName(name);
    return static_cast<TextField&>(parent.addChildAt(std::move(copy), parent.childIndex(source)));
}

Button& DisplayUtils::duplicateButton(Button& source, std::string const& name, double x, double y)
{
    Container& parent = parentOf(source, "duplicateButton");
    if (!displayCast<Bitmap>(source.upState()))
        convertButtonToBitmap(source);
    auto const* up = displayCast<Bitmap>(source.upState());
    auto const* down = displayCast<Bitmap>(source.downState());
    auto copy = std::make_unique<Button>();
    if (up) {
        copy->setUpState(copyBitmap(*up));
        copy->setOverState(copyBitmap(*up));
    }
    if (down)
        copy->setDownState(copyBitmap(*down));
    copy->setHitArea(copyHitArea(source.hitArea()));
    copyTransform(source, *copy);
    copy->setMouseEnabled(source.mouseEnabled());
    copy->setPosition(x, y);
    copy->setName(name);
    return static_cast<Button&>(parent.addChildAt(std::move(copy), parent.childIndex(source)));
}

} // namespace vexlo
