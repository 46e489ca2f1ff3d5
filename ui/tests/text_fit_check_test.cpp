// The screenshot harness's text-fit check finds every kind of text that does not fit, and nothing
// else: a text scrolled half out of view is not cut.

#include <gtest/gtest.h>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/bidi/user_text.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_fit.h"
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
    // A name marked as typed may be shortened when it shows whole on hover: a user text shows
    // itself, a label under a row through the row's tooltip. Unmarked, or with nothing on hover,
    // the same shortening is a fault.
    auto* user =
        placed(new UserText(QStringLiteral("Flat share with a long name"), style), canvas, {10, 170, 60, 30});
    user->setObjectName(QStringLiteral("user"));
    markUserName(user);
    placed(new UserText(QStringLiteral("Lisbon trip with friends"), style), canvas, {100, 170, 60, 30})
        ->setObjectName(QStringLiteral("title"));
    auto* row = placed(new QWidget, canvas, {170, 170, 60, 30});
    auto* underRow =
        placed(new UserText(QStringLiteral("Weekend in Erbil with Cy"), style), row, {0, 0, 60, 30});
    underRow->setObjectName(QStringLiteral("rowName"));
    underRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    tipWhenShortened(row, underRow);
    auto* silent =
        placed(new TextLabel(QStringLiteral("Household and groceries"), style), canvas, {240, 170, 60, 30});
    silent->setObjectName(QStringLiteral("hiddenName"));
    markUserName(silent);
    placed(new AppButton(kLong, [] {}, {}), canvas, {10, 210, 90, 44})
        ->setObjectName(QStringLiteral("button"));
    auto* area = placed(new QScrollArea, canvas, {10, 270, 300, 40});
    area->setFocusPolicy(Qt::NoFocus);  // as the app's scroll areas: no Tab stop of their own
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < 6; ++i) {
        layout->addWidget(new TextLabel(QStringLiteral("Row %1").arg(i), style));
    }
    area->setWidget(column);
    area->setWidgetResizable(true);
    // Chips in a row that scrolls sideways are not lost past its edges.
    auto* chips = placed(new QScrollArea, canvas, {10, 320, 150, 40});
    chips->setFocusPolicy(Qt::NoFocus);
    chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // moved by the wheel
    auto* line = new QWidget;
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        lineLayout->addWidget(new TextLabel(QStringLiteral("Chip %1").arg(i), style));
    }
    chips->setWidget(line);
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
        {"elided", TextFitProblem::Kind::elided, false},
        {"cut", TextFitProblem::Kind::cut, false},
        {"clipped", TextFitProblem::Kind::clipped, false},
        {"user", TextFitProblem::Kind::elided, true},
        {"title", TextFitProblem::Kind::elided, false},
        {"button", TextFitProblem::Kind::elided, false},
        {"rowName", TextFitProblem::Kind::elided, true},
        {"hiddenName", TextFitProblem::Kind::elided, false},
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

// A row's interface texts wrap whole; a name it marks ends in an ellipsis with the whole name as
// the row's tooltip, which the check allows.
TEST(TextFitCheck, RowsWrapTheirTextsAndShortenOnlyMarkedNames) {
    const QString name = QStringLiteral("Maximilian Alexander von Hohenberg-Schwarzenfels");
    const QString notice =
        QStringLiteral("Notifications are blocked in your system settings, open them to allow");
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->addWidget(new ListRow({.title = name, .subtitle = notice, .titleIsName = true}));
    column->addWidget(new ListRow({.title = notice, .subtitle = name}));
    column->addStretch(1);
    shots::renderImage(root, {.size = shots::compact()});
    const QList<TextFitProblem> problems = shots::lastTextFitProblems();
    ASSERT_EQ(problems.size(), 1) << shots::describe(problems.value(1)).toStdString();
    EXPECT_EQ(problems[0].text, name);
    EXPECT_TRUE(problems[0].userName);  // whole in the row's tooltip
}

TEST(TextFitCheck, RenderShotListsTheProblemsBesideThePicture) {
    const QString picture =
        shots::renderShot(sample(), QStringLiteral("text-fit"), QStringLiteral("sample"), {});
    QFile report(picture.chopped(4) + QStringLiteral(".fit.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll().count('\n'), 8);
}

}  // namespace
}  // namespace tobrix::ui
