#include "runtime/FontContext.h"

#include "runtime/TextField.h"

#include <cstdlib>

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vexlo {
namespace {

cairo_t* keptAtExit = nullptr;

// The process ends while a cairo object that drew text is still alive (as one held by a static
// or by a thread that has not finished would be): the hand-back of the fonts at exit must not
// take cairo down with it.
TEST(FontContextTest, TheProcessExitsCleanlyWhileACairoContextThatDrewTextLives)
{
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // What the child leaves alive on purpose is not a leak.
        __lsan_disable();
#endif
        {
            TextField field;
            field.setText("終了 exit");
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
            keptAtExit = cairo_create(surface);
            cairo_surface_destroy(surface);
            pango_cairo_show_layout(keptAtExit, field.layout());
            // The context now holds a font of its own, the way one left mid-drawing would.
            cairo_set_font_size(keptAtExit, 12);
            cairo_move_to(keptAtExit, 0, 32);
            cairo_show_text(keptAtExit, "exit");
        } // the last layout goes here: nothing but the context holds a font now
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

} // namespace
} // namespace vexlo
