#pragma once
// Static and editable text. The field is a box (width x height, in points) holding one text
// in one format, laid out by pango with the Japanese language setting and font fallback, so
// Japanese uses the CJK face and emoji the colour emoji face.
//
// Not for: mixed formats within one text.
//
// Traps:
// - Like the 2D runtimes it follows, assigning `setText` re-applies the default format, while
//   `setTextFormat` changes only the current text's look.
// - width/height are the box, not a scale (unlike other objects); auto-size moves the box.
// - Text from outside may be invalid UTF-8: it is repaired (U+FFFD) on the way in.
// - maxChars counts UTF-16 code units: an astral character counts 2 and is never split.

#include "runtime/DisplayObject.h"
#include "runtime/TextFormat.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoLayout PangoLayout;

namespace vexlo {

enum class TextFieldType { Static, Input };
enum class AutoSize { None, Left, Center, Right };

class TextField : public DisplayObject {
public:
    TextField();
    ~TextField() override;

    std::string const& text() const { return _text; }
    void setText(std::string_view utf8);
    void appendText(std::string_view utf8);

    TextFormat const& defaultTextFormat() const { return _defaultFormat; }
    void setDefaultTextFormat(TextFormat const& format);
    TextFormat const& textFormat() const { return _format; }
    void setTextFormat(TextFormat const& format);

    TextFieldType type() const { return _type; }
    void setType(TextFieldType type);
    bool editable() const { return _type == TextFieldType::Input; }
    bool selectable() const { return _selectable; }
    void setSelectable(bool selectable) { _selectable = selectable; }
    bool wordWrap() const { return _wordWrap; }
    void setWordWrap(bool wrap);
    bool multiline() const { return _multiline; }
    void setMultiline(bool multiline);
    AutoSize autoSize() const { return _autoSize; }
    void setAutoSize(AutoSize autoSize);
    int maxChars() const { return _maxChars; } // 0: no limit
    void setMaxChars(int maxChars) { _maxChars = maxChars; }
    // Characters the user may type: literal characters and ranges "a-z"; a leading "^"
    // inverts; "\\" escapes. Empty: anything.
    std::string const& restrict() const { return _restrict; }
    void setRestrict(std::string restrict);
    bool displayAsPassword() const { return _password; }
    void setDisplayAsPassword(bool password);

    bool background() const { return _background; }
    void setBackground(bool on);
    std::uint32_t backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::uint32_t rgb);
    bool border() const { return _border; }
    void setBorder(bool on);
    std::uint32_t borderColor() const { return _borderColor; }
    void setBorderColor(std::uint32_t rgb);

    // The box, in the field's own points (before its scale).
    double boxWidth() const { return _boxWidth; }
    double boxHeight() const { return _boxHeight; }
    void setBoxSize(double width, double height);
    // The box as seen from the parent (box x scale); setting resizes the box.
    double width() const override;
    void setWidth(double width) override;
    double height() const override;
    void setHeight(double height) override;

    // The laid-out text's size in points, without the 2-point gutter around it.
    double textWidth() const;
    double textHeight() const;
    int numLines() const;

    // ---- editing (driven by the Stage while focused) ----
    bool focused() const { return _focused; }
    // Byte offset into text(), always on a character boundary.
    std::size_t caretIndex() const { return _caret; }
    void setCaretIndex(std::size_t byteOffset);
    // Inserts at the caret what the limits allow; returns true when the text changed.
    bool insertText(std::string_view utf8);
    // Editing keys; returns true when the text changed.
    bool deleteBackward();
    bool deleteForward();
    void moveCaretLeft();
    void moveCaretRight();
    // What an input method is composing (shown at the caret, underlined, not part of text());
    // committed text arrives through insertText, which ends the composition.
    std::string const& composition() const { return _composition; }
    void setComposition(std::string_view utf8);
    // The caret's rectangle in own points (for drawing it).
    Rect caretRect() const;

    Rect bounds() const override;
    bool hitsLocal(Point local) const override;

    // The up-to-date pango layout (origin at the text's top-left, inside the gutter).
    PangoLayout* layout() const;
    // The point where the layout's origin sits in the field's own space.
    Point layoutOrigin() const;
    // The text as drawn (bullets in password mode, the composition at the caret).
    std::string const& displayText() const;

    static constexpr double GUTTER = 2;

private:
    friend class Stage;
    void setFocused(bool focused);
    void textChanged();
    void relayout() const;
    void applyAutoSize();
    bool allowed(char32_t c) const;
    std::size_t displayCaret() const;

    std::string _text;
    TextFormat _defaultFormat;
    TextFormat _format;
    TextFieldType _type = TextFieldType::Static;
    bool _selectable = true;
    bool _wordWrap = false;
    bool _multiline = false;
    bool _password = false;
    AutoSize _autoSize = AutoSize::None;
    int _maxChars = 0;
    std::string _restrict;
    std::vector<std::pair<char32_t, char32_t>> _restrictRanges;
    bool _restrictInverted = false;
    bool _background = false;
    std::uint32_t _backgroundColor = 0xFFFFFF;
    bool _border = false;
    std::uint32_t _borderColor = 0x000000;
    double _boxWidth = 100;
    double _boxHeight = 100;
    bool _focused = false;
    std::size_t _caret = 0;
    std::string _composition;

    mutable PangoLayout* _layout = nullptr;
    mutable bool _layoutDirty = true;
    mutable std::string _displayText;
};

} // namespace vexlo
