// The screenshot harness's text-fit check finds every kind of text that does not fit, and nothing
// else: a text scrolled half out of view is not cut.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/bidi/user_text.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/entry_details.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

using shots::TextFitProblem;

const QString kLong = QStringLiteral("Ausgabe hinzufügen und gleich aufteilen");

// A fixed box at a fixed place; layouts would make everything fit.
template <typename W>
W* placed(W* w, QWidget* parent, QRect box) {
    w->setParent(parent);
    w->setGeometry(box);
    return w;
}

QWidget* sample() {
    auto* root = new QWidget;
    root->setMinimumSize(360, 600);
    const TextStyle style = TobrixTypeScale::build().body;
    auto* canvas = new QWidget(root);
    canvas->setFixedSize(360, 600);
    placed(new TextLabel(QStringLiteral("Fits"), style), canvas, {10, 10, 200, 30})
        ->setObjectName(QStringLiteral("fits"));
    placed(new TextLabel(kLong, style), canvas, {10, 50, 60, 30})->setObjectName(QStringLiteral("elided"));
    auto* wrapped = placed(new QLabel(kLong), canvas, {10, 90, 80, 24});
    wrapped->setWordWrap(true);
    wrapped->setObjectName(QStringLiteral("cut"));
    auto* narrowBox = placed(new QWidget, canvas, {10, 130, 50, 30});
    placed(new TextLabel(QStringLiteral("Settle up"), style), narrowBox, {0, 0, 200, 30})
        ->setObjectName(QStringLiteral("clipped"));
    // A user-typed name may be shortened in a row, not in a title.
    auto* row = placed(new DetailRow(QString(), QString()), canvas, {10, 170, 60, 30});
    placed(new UserText(QStringLiteral("Flat share with a long name"), style), row, {0, 0, 60, 30})
        ->setObjectName(QStringLiteral("user"));
    placed(new UserText(QStringLiteral("Lisbon trip with friends"), style), canvas, {100, 170, 60, 30})
        ->setObjectName(QStringLiteral("title"));
    placed(new AppButton(kLong, [] {}, {}), canvas, {10, 210, 90, 44})
        ->setObjectName(QStringLiteral("button"));
    auto* area = placed(new QScrollArea, canvas, {10, 270, 300, 40});
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < 6; ++i) {
        layout->addWidget(new TextLabel(QStringLiteral("Row %1").arg(i), style));
    }
    area->setWidget(column);
    area->setWidgetResizable(true);
    return root;
}

TEST(TextFitCheck, FindsElidedCutAndClippedTextsOnly) {
    shots::renderImage(sample(), {.size = shots::compact()});
    QMap<QString, TextFitProblem> found;
    for (const TextFitProblem& p : shots::lastTextFitProblems()) {
        found.insert(p.widget.section(QLatin1Char('#'), -1), p);
    }
    const struct {
        const char* name;
        TextFitProblem::Kind kind;
        bool user;
    } expected[] = {
        {"elided", TextFitProblem::Kind::elided, false},   {"cut", TextFitProblem::Kind::cut, false},
        {"clipped", TextFitProblem::Kind::clipped, false}, {"user", TextFitProblem::Kind::elided, true},
        {"title", TextFitProblem::Kind::elided, false},    {"button", TextFitProblem::Kind::elided, false},
    };
    QStringList all;
    for (const TextFitProblem& p : found) {
        all << shots::describe(p);
    }
    for (const auto& e : expected) {
        ASSERT_TRUE(found.contains(QString::fromLatin1(e.name))) << e.name << "\n"
                                                                 << all.join(QLatin1Char('\n')).toStdString();
        const TextFitProblem& p = found[QString::fromLatin1(e.name)];
        EXPECT_EQ(p.kind, e.kind) << e.name;
        EXPECT_EQ(p.userName, e.user) << e.name;
    }
    EXPECT_EQ(found.size(), std::size(expected)) << all.join(QLatin1Char('\n')).toStdString();
}

TEST(TextFitCheck, RenderShotListsTheProblemsBesideThePicture) {
    const QString picture =
        shots::renderShot(sample(), QStringLiteral("text-fit"), QStringLiteral("sample"), {});
    QFile report(picture.chopped(4) + QStringLiteral(".fit.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll().count('\n'), 6);
}

}  // namespace
}  // namespace tobrix::ui
