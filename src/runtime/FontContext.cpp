#include "runtime/FontContext.h"

#include "runtime/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <pango/pangocairo.h>

namespace vexlo {

namespace {

PangoContext* instance = nullptr;
int users = 0;
bool exiting = false;

// The layouts' fonts go back once nothing uses them.
// NOTE: cairo's and fontconfig's static data (font caches, the configuration) are left to the
// end of the process on purpose: cairo_debug_reset_static_data aborts when any cairo object is
// still alive somewhere, and FcFini aborts while cairo still caches a font that refers to a
// fontconfig cache, which it always may.
void shutDown()
{
    if (!instance)
        return;
    g_object_unref(instance);
    instance = nullptr;
}

} // namespace

void FontContext::retain()
{
    ++users;
}

void FontContext::release()
{
    if (--users == 0 && exiting)
        shutDown();
}

void FontContext::atExit()
{
    exiting = true;
    // Objects with static lifetime may still hold layouts: the last of them shuts down.
    if (users == 0)
        shutDown();
}

PangoContext* FontContext::context()
{
    if (instance)
        return instance;
    instance = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* c = pango_font_map_create_context(map);
        g_object_unref(map); // the context keeps it
        // Japanese glyph forms for the CJK ideographs shared with Chinese.
        pango_context_set_language(c, pango_language_from_string("ja"));
        // Unhinted, unrounded metrics: a layout measures the same at every device scale, so
        // text laid out once can be drawn at 1x, 2x and 3x.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(c, FALSE);
        std::atexit(&FontContext::atExit);
        return c;
    }();
    return instance;
}

std::string FontContext::familyFor(std::string_view fontName)
{
    // The phones' gothic faces (the Hiragino family of weights) are the gothic one here.
    if (fontName.empty() || fontName == "_ゴシック" || fontName == "_sans" || fontName == "Sans"
        || fontName.starts_with("Hiragino Kaku Gothic"))
        return "Noto Sans CJK JP";
    if (fontName == "_等幅" || fontName == "_typewriter" || fontName == "Monospace")
        return "Noto Sans Mono CJK JP";
    if (fontName == "_明朝" || fontName == "_serif" || fontName == "Serif")
        return "Noto Serif CJK JP";
    return std::string(fontName);
}

PangoFontDescription* FontContext::describe(TextFormat const& format)
{
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, familyFor(format.font).c_str());
    pango_font_description_set_weight(desc, format.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Design points are pixels at scale 1 (not 1/72 inch): absolute size in layout units.
    double const size = std::isfinite(format.size) ? std::clamp(format.size, 1.0, 10000.0) : 12.0;
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    return desc;
}

} // namespace vexlo

#if defined(__SANITIZE_ADDRESS__)
// Under LeakSanitizer: fontconfig keeps its caches for the whole process, in allocations it never
// frees (see shutDown); they are the library's, not ours. Every program that draws text links
// this file, so this is the one place that says so.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
