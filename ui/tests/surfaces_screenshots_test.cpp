/*
 * Builds one page that shows the glass surfaces, loading placeholders, icons and accent colours
 * together, and saves pictures of it in different sizes and themes. surfacesPage makes a new page
 * for each picture, so no state carries over from one to the next. The glass lies over painted
 * stripes and is positioned by hand, while the rest of the page is arranged by layouts. The test
 * checks that the picture files exist; how they look is left to the person viewing them.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/src/glass/glass_surface.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/accents.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/logo_glyph.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

// Stripes behind the glass, so the blur and tint show.
class Stripes : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // A stripe of 18 starts every 36 pixels, and the gap between stays unpainted so the page shows
    // through. The loop ends once a stripe would start past the right edge: a width of 100 gives
    // stripes at 0, 36 and 72. The four colours repeat.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const SectionAccent* accents[] = {&SectionAccent::violet(), &SectionAccent::orange(),
                                          &SectionAccent::emerald(), &SectionAccent::indigo()};
        for (int i = 0; i * 36 < width(); ++i) {
            p.fillRect(QRect(i * 36, 0, 18, height()), accents[i % 4]->bright);
        }
    }
};

// A small rounded bar that runs from the accent's deep colour on the left to its bright one on the
// right. It keeps its own copy of the accent.
class AccentSwatch : public QWidget {
  public:
    AccentSwatch(const SectionAccent& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
        setFixedSize(56, 32);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, accent_.deep);
        g.setColorAt(1, accent_.bright);
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

  private:
    SectionAccent accent_;
};

// Returns a page without a parent; the widgets inside belong to it and go with it.
QWidget* surfacesPage() {
    auto* page = new AmbientBackground;
    const TobrixTypeScale scale = TobrixTypeScale::build();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(new LogoGlyph(40, page));
    auto* title = new TextLabel(QStringLiteral("Tobrix"), scale.title2, page);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(new AppSpinner(20, page));
    header->addWidget(new AppSpinner(28, page));
    column->addLayout(header);

    // Glass over stripes: a capsule with its shadow, and a rail-like panel.
    auto* stage = new QWidget(page);
    // The stage has no layout, because its children overlap. The stripes are created first and so
    // lie beneath the two glass pieces.
    stage->setFixedHeight(150);
    auto* stripes = new Stripes(stage);
    // The radius is far more than half of the 62 pixel height, so the ends come out fully round.
    auto* capsule = new TGlassSurface({.radius = 9999, .blur = 20, .shadow = true}, stage);
    auto* capsuleText = new TextLabel(QStringLiteral("Glass capsule"), scale.callout, capsule);
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->addWidget(capsuleText, 0, Qt::AlignCenter);
    auto* panel = new TGlassSurface({.radius = 18, .blur = 20, .strong = true}, stage);
    // The glass is told which widget to blur; here that is a sibling, not its parent.
    capsule->setBackdrop(stripes);
    panel->setBackdrop(stripes);
    // The pointers are captured by value because this runs after surfacesPage has returned,
    // whenever the stage changes size.
    auto place = [stage, stripes, capsule, panel] {
        stripes->setGeometry(0, 0, stage->width(), stage->height());
        // 10 pixels stay free on each side, up to a width of 300: a stage of 200 gives 180, one of
        // 358 gives 300.
        const int w = std::min(stage->width() - 20, 300);
        // The widget is larger than the visible capsule by the shadow's margins, or the shadow
        // would be cut off at its edges.
        capsule->setGeometry(0, 0, w + capsule->shadowMargins().left() + capsule->shadowMargins().right(),
                             62 + capsule->shadowMargins().top() + capsule->shadowMargins().bottom());
        // Moving back by the margins puts the capsule itself, not its shadow, at 10, 14.
        capsule->move(10 - capsule->shadowMargins().left(), 14 - capsule->shadowMargins().top());
        // The panel takes a third of the stage, at most 120, and ends 10 pixels before the right
        // edge: on a stage of 300 it is 100 wide and starts at 190.
        panel->setGeometry(stage->width() - std::min(120, stage->width() / 3) - 10, 10,
                           std::min(120, stage->width() / 3), 130);
    };
    // Runs fn on each resize of the watched widget. It returns false so that the widget still gets
    // the event itself.
    struct Resizer : QObject {
        std::function<void()> fn;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                fn();
            }
            return false;
        }
    };
    auto* resizer = new Resizer;
    resizer->fn = place;
    // Owned by the stage, so it is deleted with the widgets that fn points to. The first placing
    // happens when the column gives the stage its size.
    resizer->setParent(stage);
    stage->installEventFilter(resizer);
    column->addWidget(stage);

    // Skeletons.
    column->addWidget(new Skeleton(std::nullopt, 16, 8, page));
    auto* skeletonRow = new QHBoxLayout;
    // With a radius of half its side, this 40 by 40 placeholder is a circle, as for a picture
    // beside two lines of text.
    skeletonRow->addWidget(new Skeleton(40, 40, 20, page));
    auto* lines = new QVBoxLayout;
    lines->addWidget(new Skeleton(std::nullopt, 14, 7, page));
    lines->addWidget(new Skeleton(160, 12, 6, page));
    skeletonRow->addLayout(lines, 1);
    column->addLayout(skeletonRow);

    // Categories and accents.
    auto* icons = new QGridLayout;
    int i = 0;
    for (const CategoryStyle& s : CategoryStyles::all()) {
        // Six icons to a row: the eighth, with i = 7, goes to row 1, column 1.
        icons->addWidget(new CategoryIcon(s.id, 38, page), i / 6, i % 6);
        ++i;
    }
    column->addLayout(icons);
    auto* accents = new QHBoxLayout;
    for (const SectionAccent* a :
         {&SectionAccent::teal(), &SectionAccent::orange(), &SectionAccent::emerald(),
          &SectionAccent::violet(), &SectionAccent::indigo()}) {
        accents->addWidget(new AccentSwatch(*a, page));
    }
    accents->addStretch();
    column->addLayout(accents);
    // Takes up the spare height, which pushes the footer to the bottom of the page.
    column->addStretch();

    // A footer bar with a top line only.
    auto* footer = new GlassSurface({.radius = 0, .edge = GlassEdge::top, .blur = 12}, page);
    footer->setFixedHeight(56);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->addWidget(new TextLabel(QStringLiteral("Footer bar"), scale.subhead, footer));
    column->addWidget(footer);
    return page;
}

TEST(SurfacesScreenshots, EverySurfaceInEveryTheme) {
    // A function is passed, not a page, so that the matrix can build a new page for each of its
    // pictures.
    const QString sheet =
        shots::renderMatrix(QStringLiteral("surfaces"), QStringLiteral("surfaces"),
                            [] { return surfacesPage(); }, {shots::compact(), shots::medium()});
    EXPECT_TRUE(QFileInfo::exists(sheet));
    for (shots::ShotTheme theme : {shots::ShotTheme::highContrastLight, shots::ShotTheme::highContrastDark}) {
        shots::ShotOptions options;
        options.theme = theme;
        EXPECT_TRUE(QFileInfo::exists(shots::renderShot(surfacesPage(), QStringLiteral("surfaces"),
                                                        QStringLiteral("surfaces"), options)));
    }
    // Glass has to stay readable when transparency is reduced. These pictures have a name of their
    // own, which keeps them apart from the plain light and dark ones.
    for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
        shots::ShotOptions options;
        options.theme = theme;
        options.reduceTransparency = true;
        EXPECT_TRUE(QFileInfo::exists(shots::renderShot(surfacesPage(), QStringLiteral("surfaces"),
                                                        QStringLiteral("surfaces-reduced"), options)));
    }
}

}  // namespace
}  // namespace tobrix::ui
