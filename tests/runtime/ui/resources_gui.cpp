// Numbered icons drawn from the icon theme: a symbolic icon, drawn edge to
// edge by the theme, gets the margin that full-colour icons have of their
// own, so a button's frame around it does not cut it.
#include <gtest/gtest.h>

#include <QImage>

#include "runtime/ui/app.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/resources_p.h"

namespace {

// The smallest distance of a drawn pixel from the square's edges.
int marginOf(const QImage& img) {
    int margin = img.width();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                margin = std::min({margin, x, y, img.width() - 1 - x, img.height() - 1 - y});
    return margin;
}

}  // namespace

TEST(ThemeIcons, ASymbolicIconKeepsAMarginAtEverySize) {
    rt::ui::initApplication();
    // The menu picture as the library names it.
    rt::ui::registerThemeIcon(9105, {"open-menu", "open-menu-symbolic"});
    for (int size : {28, 32, 40}) {
        QImage img = rt::ui::resourceImage(9105, size);
        ASSERT_FALSE(img.isNull()) << "the icon theme has no menu icon";
        EXPECT_EQ(img.size(), QSize(size, size));
        EXPECT_GE(marginOf(img), size / 8) << size;
    }
}
