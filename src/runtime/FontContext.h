#pragma once
// The process's one pango context for laying out text: cairo font map, language "ja", no
// hinting (so a layout measures the same at every device scale), and the mapping of device
// font names to installed families.
//
// Traps: the first layout of a process pays fontconfig's start-up (tens of ms with a warm
// cache); keep text tests in one process.

#include <string>
#include <string_view>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace vexlo {

struct TextFormat;

class FontContext {
public:
    static PangoContext* context();
    // "_ゴシック", "_sans", "_等幅", "_typewriter", "_serif", "_明朝" -> the Noto CJK families;
    // any other name is passed on as a family name.
    static std::string familyFor(std::string_view fontName);
    // A new description for the format (the caller frees it).
    static PangoFontDescription* describe(TextFormat const& format);

    // Held by every live layout and renderer (a cairo context keeps the font it last drew
    // with), so that the fonts are handed back at exit only after the last one is gone.
    static void retain();
    static void release();

private:
    static void atExit();
};

} // namespace vexlo
