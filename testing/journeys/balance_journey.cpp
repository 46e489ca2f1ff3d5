// One friend's balance, read as a person reads it on the untouched demo: the dashboard's friend
// row, the people list, the friend's page and the statement saved from it all give one figure.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/src/ui/people_rows.h"
#include "testing/journeys/journey_runner.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

using Figure = std::map<QString, qint64>;  // currency -> net, positive when the friend owes

// Adds up the amounts by currency, so two lists compare equal whatever the order of their pills:
// EUR 1200, USD -300 and EUR 50 give EUR 1250 and USD -300. An empty list gives an empty figure.
Figure figureOf(const QList<people::BalanceAmount>& amounts) {
    Figure out;
    for (const auto& a : amounts) {
        // Zero amounts are left out, so a settled friend is an empty figure on a screen that lists
        // a zero pill and on one that lists none.
        if (a.cents != 0) {
            out[a.currency] += a.cents;
        }
    }
    return out;
}

// Text for failure messages only: raw cents in the map's currency order, such as " EUR 1250 USD
// -300". The leading space lets a caller stream it straight after a label.
std::string show(const Figure& figure) {
    std::string out;
    for (const auto& [currency, cents] : figure) {
        out += " " + currency.toStdString() + " " + std::to_string(cents);
    }
    return out.empty() ? " settled" : out;
}

// The amount's figures as English text writes them ("1,234.50"), also without a zero fraction
// ("45" for "45.00"), next to the currency's code or sign.
bool mentions(const QString& text, qint64 cents, const QString& currency) {
    // The sign is dropped here, so callers must check the direction of the debt from the words
    // around the amount. The locale is fixed to English to keep the machine's own settings out of
    // the expected text.
    const QString figures =
        QLocale(QLocale::English).toString(static_cast<double>(std::abs(cents)) / 100.0, 'f', 2);
    // 4500 cents give "45.00" and then "45"; 4550 give "45.50" both times, as only a zero fraction
    // is cut.
    QString whole = figures;
    whole.remove(QStringLiteral(".00"));
    const QString sign = currency == QLatin1String("EUR")   ? QStringLiteral("€")
                         : currency == QLatin1String("USD") ? QStringLiteral("$")
                                                            : currency;
    return (text.contains(figures) || text.contains(whole)) && text.contains(sign);
}

// The visible entry of an open action sheet with this label.
QWidget* sheetAction(const QString& label) {
    // Searches the widgets of every window in the process, so it does not matter which window the
    // sheet hangs from. Hidden rows with the same label are passed over.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("actionRow") && widget->isVisible() &&
            widget->accessibleName() == label) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

// The dashboard's figure is taken first and is the reference for the other three places. Each step
// starts on the screen the one before it left open. An ASSERT inside a step leaves only its
// lambda, so the test looks at the step's result and returns by itself.
TEST(BalanceJourney, OneFriendsBalanceIsOneFigureOnEveryScreenAndTheStatement) {
    JourneyRunner journey(QStringLiteral("balance"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"));
    // Lives until the test ends, since the statement is written to it and read back in the last
    // step.
    QTemporaryDir files;
    const QString saved = files.path() + QStringLiteral("/bo.pdf");

    if (!journey.step(QStringLiteral("sign in"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        })) {
        return;
    }
    api::TobrixApi& api = *me.container().read(data::apiProvider);
    QString bo;
    const api::FriendsResponse friends = test::runTask(api.friends());
    // Rows are named after the friend's id ("friend-<id>"), so the id has to be looked up by name
    // before any row can be found.
    for (const auto& f : friends.byCurrency()) {
        if (f.name() == QLatin1String("Bo")) {
            bo = f.id();
        }
    }
    ASSERT_FALSE(bo.isEmpty()) << "the demo has no Bo";

    Figure dashboardFigure;
    if (!journey.step(QStringLiteral("the dashboard's row for Bo"), [&] {
            QWidget* row = me.waitFor(QStringLiteral("friend-") + bo);
            ASSERT_NE(row, nullptr) << "Bo is not on the dashboard";
            auto* pills = row->findChild<people::BalancePills*>();
            ASSERT_NE(pills, nullptr);
            // The figure is built from the shown pills alone; a balance folded into the "more"
            // text would be missing from the reference.
            EXPECT_TRUE(pills->moreText().isEmpty()) << "some of Bo's balances are hidden";
            dashboardFigure = figureOf(pills->shown());
            // With an empty figure the loops over currencies further down would run zero times and
            // prove nothing.
            EXPECT_FALSE(dashboardFigure.empty()) << "the demo's Bo is settled: nothing to compare";
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the people list agrees"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("rail.friends")));
            auto* list = me.waitFor<people::PeopleListView>(QStringLiteral("friends-list"));
            ASSERT_NE(list, nullptr);
            int row = -1;
            ASSERT_TRUE(test::waitUntil(
                [&] { return (row = list->rowOf(QStringLiteral("friend-") + bo)) >= 0; }, kSeen));
            // A row may first show what an earlier answer said and change when the list's own
            // answer lands: wait for the figure (a slow machine lands it later), then compare.
            test::waitUntil(
                [&] {
                    // The row is looked up again on each try, because an answer that changes the
                    // list can also move Bo to another index.
                    row = list->rowOf(QStringLiteral("friend-") + bo);
                    return row >= 0 && figureOf(list->rowModel()->row(row).pills) == dashboardFigure;
                },
                kSeen);
            // The wait's own result is not judged: if it runs out, the comparison below fails and
            // prints both figures.
            ASSERT_GE(row, 0);
            const Figure listed = figureOf(list->rowModel()->row(row).pills);
            EXPECT_EQ(listed, dashboardFigure)
                << "list:" << show(listed) << " dashboard:" << show(dashboardFigure);
            // Rows are items of a view, not widgets, so the click goes to the viewport at the
            // place where the row is drawn. It opens the page the next step reads.
            const QRect place = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("Bo's page agrees"), [&] {
            ASSERT_NE(me.waitFor<people::BalanceSummary>(QStringLiteral("friend-hero")), nullptr)
                << "Bo's page did not open";
            // The page is built again as its answers land (a first hero may come from an earlier
            // list's figures): read the hero it shows once the figure is there, or at the bound.
            QStringList spoken;
            // Looks for one spoken line that has both the direction and the amount. For EUR -1250
            // that is a line with "You owe Bo", "12.50" and "€".
            const auto shows = [&](const QString& currency, qint64 cents) {
                return std::any_of(spoken.begin(), spoken.end(), [&](const QString& line) {
                    const bool direction = cents > 0 ? line.contains(QStringLiteral("Bo owes you"))
                                                     : line.contains(QStringLiteral("You owe Bo"));
                    return direction && mentions(line, cents, currency);
                });
            };
            // Finds the hero afresh each time, since a rebuild of the page can replace the widget
            // and leave an old pointer dangling. The count must match as well as the amounts, so
            // an extra line on the page is not accepted.
            const auto read = [&] {
                spoken.clear();
                if (auto* hero =
                        qobject_cast<people::BalanceSummary*>(me.find(QStringLiteral("friend-hero")))) {
                    for (QWidget* node : hero->nodes()) {
                        spoken.append(node->accessibleName());
                    }
                }
                return static_cast<std::size_t>(spoken.size()) == dashboardFigure.size() &&
                       std::all_of(dashboardFigure.begin(), dashboardFigure.end(),
                                   [&](const auto& entry) { return shows(entry.first, entry.second); });
            };
            test::waitUntil(read, kSeen);
            // Reads once more after the wait, so the checks and their messages describe what the
            // page shows now, also when the wait ran out.
            read();
            ASSERT_EQ(static_cast<std::size_t>(spoken.size()), dashboardFigure.size())
                << spoken.join(" | ").toStdString();
            for (const auto& [currency, cents] : dashboardFigure) {
                EXPECT_TRUE(shows(currency, cents))
                    << currency.toStdString() << " " << cents
                    << " not on the page: " << spoken.join(" | ").toStdString();
            }
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the statement's balance block agrees"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("friend-pdf")));
            // With settled history the app asks what to cover: everything.
            test::waitUntil(
                [&] {
                    // Either the preview or the question may come first, so the wait ends on
                    // whichever shows; the click on "Everything" is made only if it was asked.
                    return me.find(QStringLiteral("statement-viewer")) != nullptr ||
                           sheetAction(QStringLiteral("Everything")) != nullptr;
                },
                kSeen);
            if (QWidget* everything = sheetAction(QStringLiteral("Everything"))) {
                AppInstance::click(everything);
            }
            ASSERT_NE(me.waitFor(QStringLiteral("statement-viewer")), nullptr) << "no preview";
            ASSERT_TRUE(me.click(QStringLiteral("preview-save")));
            QFileDialog* dialog = waitForFileDialog();
            ASSERT_NE(dialog, nullptr) << "the save dialog did not show";
            answerFileDialog(dialog, saved);
            // A file that does not exist yet has size 0, so one condition covers both a missing
            // and an empty file. A new QFileInfo on each try avoids a remembered size.
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(saved).size() > 0; }, kSeen));
            QProcess process;
            // "-layout" keeps text that stands side by side on the page on one line, so a sentence
            // stays with its amount; the last "-" sends the text to standard output.
            process.start(QStringLiteral("pdftotext"),
                          {QStringLiteral("-layout"), saved, QStringLiteral("-")});
            process.waitForFinished(60'000);
            const QString text = QString::fromUtf8(process.readAllStandardOutput());
            // Starts at the last "Balance" in the text, so earlier uses of the word and the lines
            // after them are not read.
            const QString block = text.mid(text.lastIndexOf(QStringLiteral("Balance")));
            QStringList lines;
            for (const QString& line : block.split(QLatin1Char('\n'))) {
                // "owe" is in both "Bo owes you" and "You owe Bo", so one test catches either
                // direction.
                if (line.contains(QStringLiteral("owe"))) {
                    // Collapses the padding the layout mode puts in: "  Bo owes you      €12.50"
                    // becomes "Bo owes you €12.50", which the check on the line's start below
                    // relies on.
                    lines.append(line.simplified());
                }
            }
            // One line for each open currency. If the tool gave no text there are no lines, and
            // this fails against a figure that is not empty.
            ASSERT_EQ(static_cast<std::size_t>(lines.size()), dashboardFigure.size()) << block.toStdString();
            for (const auto& [currency, cents] : dashboardFigure) {
                const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                    const bool direction = cents > 0 ? line.startsWith(QStringLiteral("Bo owes you"))
                                                     : line.startsWith(QStringLiteral("You owe Bo"));
                    return direction && mentions(line, cents, currency);
                });
                EXPECT_TRUE(found) << currency.toStdString() << " " << cents
                                   << " not in the statement's balance block:\n"
                                   << block.toStdString();
            }
        })) {
        return;
    }
}
