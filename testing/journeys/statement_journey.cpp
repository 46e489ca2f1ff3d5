// A group statement on a letterhead: the letterhead is chosen in the statement settings through the
// open-file dialog, the group's statement is saved through the save dialog, and the saved PDF's
// pages, as poppler renders them, carry the letterhead and every expense the server holds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/tobrix_api.h"
#include "app/src/routes/route_table.h"
#include "data/src/providers.h"
#include "features/people/src/ui/people_rows.h"
#include "features/statement/public/statement_export.h"
#include "platform/router/router.h"
#include "testing/journeys/journey_runner.h"
#include "ui/testing/accessibility_audit.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The letterhead's own colour: a band across the top of the page that no statement paints.
const QColor kLetterheadInk(196, 32, 148);

// An A4 letterhead at 72 dots per inch: a coloured band across the top, inside the statement's
// top margin, the rest white.
QString writeLetterhead(const QString& folder) {
    QImage page(595, 842, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The band is 42 of 842 rows, just under a twentieth of the height, which matches the strip
    // that the last step examines on the rendered pages.
    painter.fillRect(QRect(0, 0, page.width(), 42), kLetterheadInk);
    // Finishes the drawing before the image is saved; left alone, the painter would stay active on
    // it until the function returns.
    painter.end();
    const QString path = folder + QStringLiteral("/letterhead.png");
    page.save(path);
    return path;
}

// The pages as pdftoppm renders them at 50 dots per inch.
QList<QImage> renderedPages(const QString& pdf, const QString& prefix) {
    // Runs the tool and blocks for up to 60 s. If it is missing or fails, no pictures are written
    // and the list comes back empty, which the caller asserts against.
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), pdf, prefix});
    process.waitForFinished(60'000);
    const QFileInfo base(prefix);
    // Collects whatever matches the prefix, not just what this run wrote, so the caller must clear
    // older pictures first.
    QStringList names =
        QDir(base.path()).entryList({base.fileName() + QStringLiteral("-*.png")}, QDir::Files);
    // Name order is page order here, because pdftoppm pads the page numbers to the same width, as
    // in page-01 to page-10.
    names.sort();
    QList<QImage> pages;
    for (const QString& name : names) {
        // One pixel format for all pages, whatever the PNG files use.
        pages.append(QImage(base.path() + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}

QString textOf(const QString& pdf) {
    QProcess process;
    // The final "-" sends the text to standard output, where it is read below; "-layout" keeps the
    // words placed as on the page. If the tool fails the text is empty, so the searches in it fail
    // too.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    process.waitForFinished(60'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Adds up the differences of the three channels and allows less than 60, which leaves room for
// colour shifts in rendering. Against the letterhead's 196, 32, 148 a pixel of 200, 40, 150
// differs by 14 and matches, while white differs by 59 + 223 + 107 = 389 and does not.
bool near(QRgb pixel, const QColor& colour) {
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
               std::abs(qBlue(pixel) - colour.blue()) <
           60;
}

// The share of a region's pixels that are of the colour, and the share that are not white.
double shareOf(const QImage& page, const QRect& region, const std::function<bool(QRgb)>& test) {
    int hits = 0;
    // Clipped to the page, so pixel() is not asked for points outside it. A region wholly outside
    // becomes empty and gives 0 instead of a division by zero.
    const QRect r = region & page.rect();
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // "<=".
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            hits += test(page.pixel(x, y)) ? 1 : 0;
        }
    }
    return r.isEmpty() ? 0 : static_cast<double>(hits) / (r.width() * r.height());
}

// An amount as the English statement writes its figures: "1,234.50".
QString figures(qint64 cents) {
    // The sign is dropped, so 1240 and -1240 both give "12.40". The English locale is fixed here,
    // so the result does not depend on the machine's settings.
    return QLocale(QLocale::English).toString(static_cast<double>(std::abs(cents)) / 100.0, 'f', 2);
}

}  // namespace

TEST(StatementJourney, AGroupStatementOnALetterheadShowsTheGroupsEntries) {
    JourneyRunner journey(QStringLiteral("statement"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"));
    // Holds the letterhead and the saved PDF, and deletes both when the test ends. It is declared
    // outside the steps because the last one still reads the PDF.
    QTemporaryDir files;
    const QString letterhead = writeLetterhead(files.path());
    const QString saved = files.path() + QStringLiteral("/statement.pdf");

    if (!journey.step(QStringLiteral("sign in"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        })) {
        return;
    }
    // Taken after signing in, since the steps below ask for the account's own data. It lets them
    // compare the screens and the PDF with what the server holds.
    api::TobrixApi& api = *me.container().read(data::apiProvider);

    if (!journey.step(QStringLiteral("choose the letterhead"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("rail.settings")));
            ASSERT_TRUE(me.click(QStringLiteral("settings-category-pdf")));
            ASSERT_TRUE(me.click(QStringLiteral("settings-pdf")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("pdf-letterhead")));
            ASSERT_TRUE(me.click(QStringLiteral("letterhead-choose")));
            // The click only asks for the dialog, so it has to be waited for before it can be
            // answered with a path.
            QFileDialog* dialog = waitForFileDialog();
            ASSERT_NE(dialog, nullptr) << "the open-file dialog did not show";
            answerFileDialog(dialog, letterhead);
            // The service keeps it for the account, so every device prints on it.
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::runTask(api.pdfBackground()).background().has_value(); }, kSeen));
            // The service having the picture does not mean the page shows it yet; the remove
            // button is the sign that the page has caught up.
            ASSERT_TRUE(test::waitUntil(
                [&] { return me.find(QStringLiteral("letterhead-remove")) != nullptr; }, kSeen));
        })) {
        return;
    }

    // Done in the test body because two later steps need the group. Here a failed assertion ends
    // the whole test, so no step result has to be checked.
    const QList<api::GroupSummary> groups = test::runTask(api.groups());
    ASSERT_FALSE(groups.isEmpty());
    const api::GroupSummary group = groups.constFirst();

    if (!journey.step(QStringLiteral("open the group and export its statement"), [&] {
            // The letterhead and settings pages stand alone: back through both to the rail.
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("settings")));
            ASSERT_TRUE(me.click(QStringLiteral("headerBack")));
            ASSERT_TRUE(me.click(QStringLiteral("rail.friends")));
            auto* list = me.waitFor<people::PeopleListView>(QStringLiteral("groups-list"));
            ASSERT_NE(list, nullptr);
            // The list is asked for the group's row by its key, as the row is clicked by position
            // and not by a widget's name. A negative row means the group is not listed.
            const int row = list->rowOf(QStringLiteral("group-") + group.id());
            ASSERT_GE(row, 0);
            // visualRect() answers in viewport coordinates, so the click has to go to the viewport
            // and not to the list itself.
            const QRect place = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
            // The header: the group's avatar beside its title, and the "PDF" pill.
            ASSERT_NE(me.waitFor(QStringLiteral("group-avatar")), nullptr);
            EXPECT_NE(me.waitFor<statement::PdfPill>(QStringLiteral("group-pdf")), nullptr);
            ASSERT_TRUE(me.click(QStringLiteral("group-pdf")));
            // The viewer is the sign that the preview has a PDF to show, so the save step can
            // start from here.
            ASSERT_NE(me.waitFor(QStringLiteral("statement-viewer")), nullptr)
                << "the preview did not show the PDF";
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("save the PDF"), [&] {
            ASSERT_TRUE(me.click(QStringLiteral("preview-save")));
            QFileDialog* dialog = waitForFileDialog();
            ASSERT_NE(dialog, nullptr) << "the save dialog did not show";
            answerFileDialog(dialog, saved);
            // A new QFileInfo on each poll reads the size afresh. A file that does not exist yet
            // has size 0, so one condition covers both "not there" and "still empty".
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(saved).size() > 0; }, kSeen));
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the save is confirmed and Escape closes the preview"), [&] {
            // A toast says the file was written.
            QWidget* toast = me.waitFor(QStringLiteral("toastPill"));
            ASSERT_NE(toast, nullptr) << "saving gave no confirmation";
            EXPECT_EQ(toast->accessibleName(), QStringLiteral("Saved"));
            // Back from the dialog the window has the keyboard again, as a window manager gives it.
            me.window().activateWindow();
            // Qt reports a focus widget only while one of the program's windows is active, so the
            // focus check below would mean nothing before this.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&me.window()));
            QWidget* focused = QApplication::focusWidget();
            QWidget* preview = me.find(QStringLiteral("statement-preview"));
            ASSERT_NE(preview, nullptr);
            // Focus may rest on the preview or on anything inside it. Elsewhere, the Escape key
            // below would go to the page behind.
            EXPECT_TRUE(focused != nullptr && (focused == preview || preview->isAncestorOf(focused)))
                << "the keyboard is behind the preview: " << ui::shots::describeWidget(focused).toStdString();
            // Noted before the key press, to be compared once the preview is gone.
            const QString page = me.container().read(app::routerProvider)->router().location().toString();
            // Sent to the window and not to a chosen widget, so Qt routes it by focus as it would
            // a real key press.
            QTest::keyClick(me.window().windowHandle(), Qt::Key_Escape);
            ASSERT_TRUE(test::waitUntil(
                [&] { return me.find(QStringLiteral("statement-preview")) == nullptr; }, kSeen))
                << "Escape did not close the preview";
            // Only the preview went: the group's page stays where it was.
            EXPECT_EQ(me.container().read(app::routerProvider)->router().location().toString(), page);
            EXPECT_NE(me.find(QStringLiteral("group-pdf")), nullptr);
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("the pages render with the letterhead and the entries"), [&] {
            const QString prefix = journey.pictureFolder() + QStringLiteral("/page");
            // Created first, because pdftoppm does not make the folder it writes to.
            QDir().mkpath(journey.pictureFolder());
            for (const QString& old :
                 QDir(journey.pictureFolder()).entryList({QStringLiteral("page-*.png")})) {
                // A longer statement from an earlier run would leave extra page pictures, and
                // renderedPages() would take them for pages of this PDF.
                QFile::remove(journey.pictureFolder() + QLatin1Char('/') + old);
            }
            const QList<QImage> pages = renderedPages(saved, prefix);
            ASSERT_FALSE(pages.isEmpty()) << "pdftoppm rendered no page";
            for (qsizetype i = 0; i < pages.size(); ++i) {
                const QImage& page = pages[i];
                // At 50 dots per inch an A4 page is about 585 pixels high, so this strip is 29
                // pixels, almost exactly the band's height. Nearly all of it should have the
                // colour, and asking for half leaves a wide margin.
                const QRect header(0, 0, page.width(), page.height() / 20);
                EXPECT_GT(shareOf(page, header, [](QRgb p) { return near(p, kLetterheadInk); }), 0.5)
                    << "page " << i + 1 << " lacks the letterhead's band";
                // From one eighth down to seven eighths of the height, which keeps the
                // letterhead's band out of the count.
                const QRect body(0, page.height() / 8, page.width(), page.height() * 3 / 4);
                // Text covers little of a page, so the bar is low: 0.2 % of this region is roughly
                // 360 darker pixels, which an empty page would not have.
                EXPECT_GT(shareOf(page, body, [](QRgb p) { return qGray(p) < 200; }), 0.002)
                    << "page " << i + 1 << " is blank";
            }

            const QString text = textOf(saved);
            // Fetched from the server, so the PDF is compared with the stored entries and not with
            // what the screen showed.
            const api::GroupDetail detail = test::runTask(api.groupDetail(group.id()));
            EXPECT_TRUE(text.contains(group.name())) << text.toStdString();
            int expenses = 0;
            for (const api::GroupActivity& entry : detail.activity()) {
                if (entry.kind() != QLatin1String("expense")) {
                    continue;
                }
                ++expenses;
                EXPECT_TRUE(text.contains(entry.title()))
                    << entry.title().toStdString() << " is not in the PDF";
                EXPECT_TRUE(text.contains(figures(entry.amountCents())))
                    << figures(entry.amountCents()).toStdString() << " (" << entry.title().toStdString()
                    << ") is not in the PDF";
            }
            // Without this, a group with no expenses would pass the loop above with nothing
            // checked.
            EXPECT_GT(expenses, 0);
            // Compares the expenses found in the activity with the server's own total, so a
            // shortened activity list cannot pass for a full check.
            EXPECT_EQ(expenses, detail.expenseCount()) << "the group's entries were not all checked";
        })) {
        return;
    }
}
