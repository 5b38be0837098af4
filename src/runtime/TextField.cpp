/*
 * Keeps a text, its format and its box, and lays the text out with pango when a result is needed.
 * Changes that affect the layout go through textChanged, which marks it dirty, clamps the caret,
 * applies auto-size and invalidates; relayout then rebuilds the pango layout on the next query.
 * The stored text stays separate from the displayed one, which may hold bullets and an input
 * method's composition. Caret offsets are bytes into the stored text, and displayCaret converts
 * them for pango.
 */
#include "runtime/TextField.h"

#include "runtime/FontContext.h"
#include "runtime/Utf8.h"

#include <algorithm>
#include <cmath>

#include <pango/pangocairo.h>

namespace vexlo {

TextField::TextField()
    : DisplayObject(ObjectKind::TextField)
{
}

TextField::~TextField()
{
    // relayout retains the FontContext once, when it creates the layout, so a field that was never
    // laid out has nothing to release. The layout goes first because it was made from that
    // context.
    if (_layout) {
        g_object_unref(_layout);
        FontContext::release();
    }
}

void TextField::setText(std::string_view utf8)
{
    std::string clean = utf8::sanitize(utf8);
    // Screens set the same text every frame (countdowns, scores): keep layout and caches.
    if (clean == _text && _format == _defaultFormat)
        return;
    _format = _defaultFormat;
    _text = std::move(clean);
    _caret = _text.size();
    textChanged();
}

// Unlike setText, this keeps the current format and leaves the caret in place.
void TextField::appendText(std::string_view utf8)
{
    _text += utf8::sanitize(utf8);
    textChanged();
}

void TextField::setDefaultTextFormat(TextFormat const& format)
{
    // Nothing is redrawn, because the current text keeps its format until the next setText.
    _defaultFormat = format;
}

void TextField::setTextFormat(TextFormat const& format)
{
    if (format == _format)
        return;
    _format = format;
    textChanged();
}

void TextField::setType(TextFieldType type)
{
    _type = type;
    if (type == TextFieldType::Static && _focused)
        _focused = false;
    invalidate();
}

void TextField::setWordWrap(bool wrap)
{
    if (_wordWrap == wrap)
        return;
    _wordWrap = wrap;
    textChanged();
}

// Needs no new layout: the flag only decides whether insertText accepts line breaks. Those already
// in the text, or set by setText, remain.
void TextField::setMultiline(bool multiline)
{
    _multiline = multiline;
}

// A mode other than None resizes the box at once through textChanged; going back to None leaves it
// at its last size.
void TextField::setAutoSize(AutoSize autoSize)
{
    if (_autoSize == autoSize)
        return;
    _autoSize = autoSize;
    textChanged();
}

void TextField::setDisplayAsPassword(bool password)
{
    if (_password == password)
        return;
    _password = password;
    textChanged();
}

// Parses the pattern into inclusive code point ranges, a single character being a range of one.
// "^a-z" sets the inverted flag and stores (a, z), so "B" passes and "b" does not. Text already in
// the field is not filtered.
void TextField::setRestrict(std::string restrict)
{
    _restrict = utf8::sanitize(restrict);
    _restrictRanges.clear();
    _restrictInverted = false;
    std::vector<char32_t> cps;
    std::size_t offset = 0;
    while (offset < _restrict.size())
        cps.push_back(utf8::next(_restrict, offset));
    std::size_t i = 0;
    if (!cps.empty() && cps[0] == U'^') {
        _restrictInverted = true;
        i = 1;
    }
    while (i < cps.size()) {
        char32_t c = cps[i];
        // An escaped character is taken literally: "a\-z" yields the three single characters a, -
        // and z, not a range. A backslash at the very end stands for itself.
        if (c == U'\\' && i + 1 < cps.size())
            c = cps[++i];
        // A range needs a character after the hyphen, so in "a-" both characters are literal.
        // Reversed ends such as "9-0" are put in order below.
        if (i + 2 < cps.size() && cps[i + 1] == U'-') {
            char32_t hi = cps[i + 2];
            i += 2;
            if (hi == U'\\' && i + 1 < cps.size())
                hi = cps[++i];
            _restrictRanges.emplace_back(std::min(c, hi), std::max(c, hi));
        } else {
            _restrictRanges.emplace_back(c, c);
        }
        ++i;
    }
}

bool TextField::allowed(char32_t c) const
{
    // Without this test an empty pattern, having no ranges, would refuse every character. A lone
    // "^" is not empty: nothing is in its set, so inversion lets everything through.
    if (_restrict.empty())
        return true;
    bool const inSet = std::any_of(_restrictRanges.begin(), _restrictRanges.end(),
        [&](auto const& range) { return c >= range.first && c <= range.second; });
    return inSet != _restrictInverted;
}

void TextField::setBackground(bool on)
{
    _background = on;
    invalidate();
}
void TextField::setBackgroundColor(std::uint32_t rgb)
{
    // Keeps the low 24 bits, so 0xFF336699 is stored as 0x336699.
    _backgroundColor = rgb & 0xFFFFFF;
    invalidate();
}
void TextField::setBorder(bool on)
{
    _border = on;
    invalidate();
}
void TextField::setBorderColor(std::uint32_t rgb)
{
    _borderColor = rgb & 0xFFFFFF;
    invalidate();
}

void TextField::setBoxSize(double width, double height)
{
    // NaN and infinity leave the dimension as it was, and negatives become 0.
    width = std::isfinite(width) ? std::max(0.0, width) : _boxWidth;
    height = std::isfinite(height) ? std::max(0.0, height) : _boxHeight;
    if (width == _boxWidth && height == _boxHeight)
        return;
    bool const widthChanged = width != _boxWidth;
    _boxWidth = width;
    _boxHeight = height;
    if (widthChanged)
        textChanged(); // wrapping and alignment depend on the width
    else
        invalidate();
}

double TextField::width() const
{
    return _boxWidth * std::abs(scaleX());
}
double TextField::height() const
{
    return _boxHeight * std::abs(scaleY());
}
void TextField::setWidth(double width)
{
    // A zero scale would divide by zero, so the call is ignored. The absolute value lets mirrored
    // fields work: at scaleX -2, setWidth(200) makes the box 100 wide and width() returns 200.
    if (scaleX() != 0)
        setBoxSize(width / std::abs(scaleX()), _boxHeight);
}
void TextField::setHeight(double height)
{
    if (scaleY() != 0)
        setBoxSize(_boxWidth, height / std::abs(scaleY()));
}

std::string const& TextField::displayText() const
{
    relayout();
    return _displayText;
}

void TextField::relayout() const
{
    // Runs from const getters, which is why the layout, its dirty flag and the display text are
    // mutable.
    if (!_layoutDirty && _layout)
        return;
    _layoutDirty = false;
    if (!_layout) {
        _layout = pango_layout_new(FontContext::context());
        FontContext::retain();
    }
    if (_password) {
        _displayText.clear();
        std::size_t offset = 0;
        while (offset < _text.size()) {
            utf8::next(_text, offset);
            _displayText += "\u2022";
        }
    } else {
        _displayText = _text;
    }
    // Text being composed in an input method shows at the caret, underlined, until committed.
    std::size_t const compositionAt = displayCaret();
    if (!_composition.empty())
        _displayText.insert(compositionAt, _composition);
    pango_layout_set_text(_layout, _displayText.c_str(), static_cast<int>(_displayText.size()));
    PangoFontDescription* desc = FontContext::describe(_format);
    pango_layout_set_font_description(_layout, desc);
    // Pango copied the description, so ours is freed here; the attribute list below is likewise
    // unreferenced once the layout holds its own reference.
    pango_font_description_free(desc);
    PangoAttrList* attrs = pango_attr_list_new();
    if (!_composition.empty()) {
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        underline->start_index = static_cast<guint>(compositionAt);
        underline->end_index = static_cast<guint>(compositionAt + _composition.size());
        pango_attr_list_insert(attrs, underline);
    }
    // Pango takes these as ints of 1/1024 point: keep absurd values from overflowing.
    auto const units = [](double points) { return static_cast<int>(std::clamp(points, -1e5, 1e5) * PANGO_SCALE); };
    if (_format.letterSpacing != 0)
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(units(_format.letterSpacing)));
    pango_layout_set_attributes(_layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_spacing(_layout, units(_format.leading));
    PangoAlignment const align = _format.align == TextAlign::Center ? PANGO_ALIGN_CENTER
        : _format.align == TextAlign::Right                         ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(_layout, align);
    if (_wordWrap) {
        // A box narrower than the two gutters would give a negative width, and pango uses -1 for
        // no wrapping; hence the minimum of 1.
        double const inner = std::max(1.0, _boxWidth - 2 * GUTTER);
        pango_layout_set_width(_layout, units(inner));
        // Japanese has no spaces: break between characters where words do not fit.
        pango_layout_set_wrap(_layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(_layout, -1);
    }
}

PangoLayout* TextField::layout() const
{
    relayout();
    return _layout;
}

double TextField::textWidth() const
{
    PangoRectangle logical;
    pango_layout_get_extents(layout(), nullptr, &logical);
    // Pango gives even an empty layout the height of one line, so emptiness is tested on the text
    // itself.
    if (_text.empty())
        return 0;
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double TextField::textHeight() const
{
    PangoRectangle logical;
    pango_layout_get_extents(layout(), nullptr, &logical);
    if (_text.empty())
        return 0;
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

int TextField::numLines() const
{
    return pango_layout_get_line_count(layout());
}

Point TextField::layoutOrigin() const
{
    // With wrapping, pango knows the line width and aligns within it, so the origin is just the
    // gutter.
    if (_wordWrap)
        return {GUTTER, GUTTER};
    // Without wrapping pango aligns lines only against each other; place the block in the box.
    double const free = _boxWidth - 2 * GUTTER - textWidth();
    // With a box of 100 and text 40 wide, free is 56: centred text starts at 2 + 28 = 30,
    // right-aligned text at 58. Text wider than the box makes free negative, so centred text
    // sticks out on both sides.
    double const factor = _format.align == TextAlign::Center ? 0.5 : _format.align == TextAlign::Right ? 1.0 : 0.0;
    return {GUTTER + free * factor, GUTTER};
}

void TextField::textChanged()
{
    // Must come before applyAutoSize, which measures through the layout and would otherwise see
    // the old text. The caret is clamped first too, since relayout inserts the composition at that
    // position.
    _layoutDirty = true;
    if (_caret > _text.size())
        _caret = _text.size();
    applyAutoSize();
    invalidate();
}

void TextField::applyAutoSize()
{
    if (_autoSize == AutoSize::None)
        return;
    double const newHeight = textHeight() + 2 * GUTTER;
    if (_wordWrap) {
        // The fields are written directly because setBoxSize would call textChanged again. With
        // wrapping the width is given and only the height follows the text.
        _boxHeight = newHeight;
        return;
    }
    double const newWidth = textWidth() + 2 * GUTTER;
    // Moves x so that the centre or right edge of an unrotated field stays put. If the box shrinks
    // from 100 to 60, shift is 40: Center moves x by 20 and Right by 40, times the scale.
    double const shift = _boxWidth - newWidth;
    _boxWidth = newWidth;
    _boxHeight = newHeight;
    if (_autoSize == AutoSize::Center)
        setX(x() + shift / 2 * scaleX());
    else if (_autoSize == AutoSize::Right)
        setX(x() + shift * scaleX());
}

void TextField::setCaretIndex(std::size_t byteOffset)
{
    byteOffset = std::min(byteOffset, _text.size());
    // Onto a character boundary.
    while (
        byteOffset > 0 && byteOffset < _text.size() && (static_cast<unsigned char>(_text[byteOffset]) & 0xC0) == 0x80)
        --byteOffset;
    if (_caret == byteOffset)
        return;
    _caret = byteOffset;
    if (_focused)
        invalidate();
}

// Filters the input character by character, then inserts what is left in one go. It does not look
// at type(), so the caller decides whether the field may be edited.
bool TextField::insertText(std::string_view input)
{
    std::string const clean = utf8::sanitize(input);
    std::string accepted;
    std::size_t units = utf8::utf16Length(_text);
    std::size_t offset = 0;
    while (offset < clean.size()) {
        std::size_t const start = offset;
        char32_t const c = utf8::next(clean, offset);
        if ((c == U'\n' || c == U'\r') && !_multiline)
            continue;
        // Drops control characters except newline and tab. Carriage returns go as well, so "\r\n"
        // arrives as "\n" in a multiline field.
        if (c < 0x20 && c != U'\n' && c != U'\t')
            continue;
        if (c == U'\r')
            continue;
        if (!allowed(c))
            continue;
        std::size_t const cost = c >= 0x10000 ? 2 : 1;
        // Whole characters only: an astral one that does not fit is left out, never split.
        if (_maxChars > 0 && units + cost > static_cast<std::size_t>(_maxChars))
            break;
        units += cost;
        accepted.append(clean, start, offset - start);
    }
    // Committed or refused, the preview ends either way.
    bool const hadComposition = !_composition.empty();
    _composition.clear();
    if (accepted.empty()) {
        // The text is unchanged, hence the false below, but the preview has to leave the layout.
        if (hadComposition)
            textChanged();
        return false;
    }
    _text.insert(_caret, accepted);
    _caret += accepted.size();
    textChanged();
    return true;
}

bool TextField::deleteBackward()
{
    if (_caret == 0)
        return false;
    std::size_t const start = utf8::previousBoundary(_text, _caret);
    _text.erase(start, _caret - start);
    // Set before textChanged, so the layout and caret are worked out from matching text and
    // position.
    _caret = start;
    textChanged();
    return true;
}

bool TextField::deleteForward()
{
    if (_caret >= _text.size())
        return false;
    std::size_t end = _caret;
    // Advances past one whole character; the caret stays, as the following text moves up to it.
    utf8::next(_text, end);
    _text.erase(_caret, end - _caret);
    textChanged();
    return true;
}

void TextField::moveCaretLeft()
{
    setCaretIndex(utf8::previousBoundary(_text, _caret));
}

void TextField::moveCaretRight()
{
    if (_caret >= _text.size())
        return;
    std::size_t end = _caret;
    utf8::next(_text, end);
    setCaretIndex(end);
}

// Each character before the caret becomes one bullet. With a caret at byte 3, after a one-byte and
// a two-byte character, the result is 2 * 3 = 6.
std::size_t TextField::displayCaret() const
{
    if (!_password)
        return _caret;
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < _caret;) {
        utf8::next(_text, offset);
        ++count;
    }
    return count * 3; // U+2022 is three bytes
}

void TextField::setComposition(std::string_view utf8)
{
    std::string clean = utf8::sanitize(utf8);
    if (clean == _composition)
        return;
    _composition = std::move(clean);
    textChanged();
}

Rect TextField::caretRect() const
{
    // The caret is drawn behind the composition, although _caret stays in front of it until the
    // text is committed.
    std::size_t const index = displayCaret() + _composition.size();
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout(), static_cast<int>(index), &strong, nullptr);
    Point const origin = layoutOrigin();
    double height = static_cast<double>(strong.height) / PANGO_SCALE;
    if (height <= 0)
        height = _format.size * 1.2;
    // The caret is a sixteenth of the font size wide but at least 1: size 12 gives 1, size 32
    // gives 2.
    return {origin.x + static_cast<double>(strong.x) / PANGO_SCALE,
        origin.y + static_cast<double>(strong.y) / PANGO_SCALE, std::max(1.0, _format.size / 16), height};
}

void TextField::setFocused(bool focused)
{
    if (_focused == focused)
        return;
    _focused = focused;
    // Losing focus discards a composition that was not committed; text() is unaffected, but the
    // layout must be rebuilt without it.
    if (!focused && !_composition.empty()) {
        _composition.clear();
        textChanged();
    }
    invalidate();
}

Rect TextField::bounds() const
{
    return {0, 0, _boxWidth, _boxHeight};
}

// The whole box counts as hit, including empty space around the text; text sticking out of the box
// does not.
bool TextField::hitsLocal(Point local) const
{
    return bounds().contains(local);
}

} // namespace vexlo
