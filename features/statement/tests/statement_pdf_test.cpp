/*
 * Renders three sample statements to PDF without a server and checks them by their metadata and by
 * how their pages look. Each case builds a StatementDoc, paints it with renderOfflineStatementPdf,
 * writes the bytes to a temporary file and reads that file back with two command line tools,
 * pdfinfo for the fields and pdftoppm for the rasters. Each raster is then compared by
 * differenceOf with a stored reference picture, or replaces it when the update variable is set.
 * The file has to be closed before either tool runs, and both tools must be on the PATH. A last
 * test feeds in a letterhead that is not an image.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "features/statement/public/statement_builders.h"
#include "features/statement/public/statement_painter.h"
#include "features/wallet/public/wallet_model.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using test::runTask;

namespace {

// pdfinfo's fields of one PDF.
QMap<QString, QString> pdfInfo(const QString& path) {
    // A tool that cannot start leaves its output empty, so the map is empty too and the caller's
    // expectations fail on empty values.
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    process.waitForFinished(30'000);
    QMap<QString, QString> fields;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Splitting at the first colon keeps values whole that hold colons themselves, such as a
        // time of day. Lines without a colon, or starting with one, are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
        }
    }
    return fields;
}

// The pages as pdftoppm rasterises them at 50 dots per inch.
QList<QImage> pdfPages(const QString& path, const QString& prefix) {
    QProcess process;
    // At this resolution an A4 page becomes about 413 by 585 pixels, enough to see the layout
    // while the references stay small.
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), path, prefix});
    process.waitForFinished(60'000);
    QList<QImage> pages;
    // The prefix is a folder plus a file stem. pdftoppm appends a dash, the page number and the
    // ending, which the pattern below picks up.
    const QFileInfo base(prefix);
    QStringList names =
        QDir(base.path()).entryList({base.fileName() + QStringLiteral("-*.png")}, QDir::Files);
    // Name order is page order because pdftoppm pads its page numbers to equal width. The test
    // relies on it when it pairs page i with reference i + 1.
    names.sort();
    for (const QString& name : names) {
        pages.append(QImage(base.path() + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}

// How far two rasters are apart: the mean channel difference and the share of clearly different
// pixels. Font rasterising may move an edge by a pixel; a moved block, a missing line or a
// mirrored column is far more.
struct Difference {
    // The defaults are the worst possible values, so a Difference returned untouched fails both
    // limits.
    double mean = 255;
    double changed = 1;
};

// Images of different size get the worst result at once, since their pixels cannot be paired.
Difference differenceOf(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return {};
    }
    qint64 sum = 0;
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The distances of the three channels are added, so d runs from 0 for equal pixels to
            // 765 for black against white.
            const int d =
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            sum += d;
            // The limit is 192. An edge pixel that is 40 lighter in each channel gives 120 and
            // does not count; black text on what was white gives 765 and does.
            changed += d > 3 * 64 ? 1 : 0;
        }
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    // The sum covers three channels per pixel, hence the 3. The mean stays within 0 to 255 and the
    // changed share within 0 to 1.
    return Difference{static_cast<double>(sum) / (3 * pixels), static_cast<double>(changed) / pixels};
}

QString referenceDir() {
    // The macro has to expand to a string literal for QStringLiteral to accept it, so the folder
    // is fixed when the test is built.
    return QStringLiteral(TOBRIX_STATEMENT_REFERENCES);
}

// A letterhead page made in code: a teal band with a white mark at the top, a grey rule and a
// line of small grey blocks at the foot, on white.
LetterheadImage sampleLetterhead() {
    // 877 / 620 is about 1.414, the proportion of A4, so the picture covers the page without being
    // stretched.
    QImage page(620, 877, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(0, 0, 620, 70, QColor(0x0D, 0x94, 0x88));
    painter.fillRect(40, 22, 26, 26, Qt::white);
    painter.fillRect(40, 830, 540, 2, QColor(0xB0, 0xB0, 0xB8));
    for (int i = 0; i < 6; ++i) {
        painter.fillRect(40 + i * 90, 842, 60, 8, QColor(0xC8, 0xC8, 0xD0));
    }
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return LetterheadImage(bytes, QStringLiteral("image/png"));
}

// Amounts of both signs, a payment between expenses, a second currency and one very long title,
// which together must still fit on a single page.
StatementDoc englishFriend() {
    const core::Json activity = core::Json::array({
        friendExpense("e1", "EUR", 2150, "Dinner at Lucca", "food", "2026-03-01T19:00:00.000Z"),
        friendExpense("e2", "EUR", -1200, "Cinema", "entertainment", "2026-03-03T20:00:00.000Z"),
        friendPayment("p1", "EUR", 500, false, "2026-03-05T09:00:00.000Z"),
        friendExpense("e3", "USD", -4599,
                      "A very long description of a shared taxi ride from the airport to the "
                      "city centre late at night",
                      "transport", "2026-03-07T23:30:00.000Z"),
        friendExpense("e4", "EUR", 780, "General", "general", "2026-03-09T12:00:00.000Z"),
    });
    return buildFriendStatement(StatementFilter::all, sampleNow(), english(),
                                friendView(activity, "Fay Okafor"));
}

// 32 entries are there to push the list onto a second page. The EUR nets balance: 12450 - 8000 -
// 4450 = 0.
StatementDoc twoPageGroup() {
    const core::Json members = core::Json::array({
        groupMember("Ana", true, R"([{"currency":"EUR","net":12450},{"currency":"USD","net":-2000}])"),
        groupMember("Bo", false, R"([{"currency":"EUR","net":-8000}])"),
        groupMember("Cy", false, R"([{"currency":"EUR","net":-4450}])"),
        groupMember("Dee", false),
    });
    core::Json activity = core::Json::array();
    const char* titles[] = {"Hotel Alfama", "Groceries", "Tram tickets", "Dinner", "Museum", "Coffee"};
    const char* payers[] = {"Ana", "Bo", "Cy"};
    for (int i = 0; i < 32; ++i) {
        const QByteArray id = QByteArray("x") + QByteArray::number(i);
        // Days run from 01 to 28 and then start again, so i = 28 falls on 1 March like i = 0. The
        // padding keeps the day at two digits.
        const QByteArray at =
            QStringLiteral("2026-03-%1T12:00:00.000Z").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toLatin1();
        // This holds for i = 8, 17 and 26. Each of them leaves 2 when divided by 3, so the payer
        // is Cy and Ana is never shown paying herself.
        if (i % 9 == 8) {
            activity.push_back(
                groupEntry("settlement", id.constData(), "", 2500 + i, payers[i % 3], "Ana", at.constData()));
        } else {
            activity.push_back(groupEntry("expense", id.constData(), titles[i % 6], 1000 + 137 * i,
                                          payers[i % 3], nullptr, at.constData()));
        }
    }
    return buildGroupStatement(sampleNow(), english(), groupView(members, activity, "trip", "Lisbon 2026"));
}

// Right-to-left text is mixed with a Latin title, one entry has no title at all, and the last is
// in another currency.
StatementDoc arabicWallet() {
    const core::Json transactions = core::Json::array({
        walletTx("t1", "income", 850000, "راتب شهر مارس", "2026-03-01T08:00:00.000Z"),
        walletTx("t2", "expense", 12500, "بقالة", "2026-03-02T17:00:00.000Z"),
        walletTx("t3", "expense", 4599, "Netflix", "2026-03-04T21:00:00.000Z"),
        walletTx("t4", "expense", 230000, nullptr, "2026-03-05T10:00:00.000Z"),
        walletTx("t5", "expense", 1800, "قهوة", "2026-03-06T09:00:00.000Z", "USD"),
    });
    // The month range chosen here and the month label passed to the builder are separate arguments
    // and have to stay in step.
    const wallet::WalletView view(walletDetail(transactions, "مصروف البيت"),
                                  wallet::WalletRangeChoice{wallet::WalletRange::month}, QStringLiteral("me"),
                                  sampleNow());
    return buildWalletStatement(sampleNow(), arabic().tPlain(QStringLiteral("wallet.range.month")), arabic(),
                                view);
}

// The name ends up in the screenshot files, the reference files and the test's own name. doc is a
// function, so the document is built when the test runs, not when the cases are registered.
struct PdfCase {
    const char* name;
    StatementDoc (*doc)();
    bool letterhead;
    int pages;
};

class StatementPdfTest : public ::testing::TestWithParam<PdfCase> {};

}  // namespace

TEST_P(StatementPdfTest, WritesA4PagesThatLookAsExpected) {
    const PdfCase& c = GetParam();
    const StatementDoc doc = c.doc();
    PdfSettings settings;
    if (c.letterhead) {
        settings.background = sampleLetterhead();
        settings.padTop = 30;
        settings.padBottom = 26;
    }
    const QByteArray pdf = runTask(renderOfflineStatementPdf(doc, settings), std::chrono::seconds(60));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statement.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the bytes, so the tools started below read the whole file.
    file.close();

    const QMap<QString, QString> info = pdfInfo(path);
    EXPECT_EQ(info.value(QStringLiteral("Pages")), QString::number(c.pages));
    // pdfinfo adds the format's name in brackets after the measurements when it recognises them.
    EXPECT_TRUE(info.value(QStringLiteral("Page size")).contains(QStringLiteral("(A4)")))
        << info.value(QStringLiteral("Page size")).toStdString();
    EXPECT_EQ(info.value(QStringLiteral("Title")), doc.subtitle);
    EXPECT_EQ(info.value(QStringLiteral("Creator")), QStringLiteral("Tobrix Wallet"));

    const QString shots = ui::shots::screenshotRoot() + QStringLiteral("/statement");
    QDir().mkpath(shots);
    // QFile::copy refuses to overwrite, so without this the PDF of an earlier run would stay.
    QFile::remove(shots + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
    QFile::copy(path, shots + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
    const QList<QImage> pages = pdfPages(path, dir.filePath(QStringLiteral("page")));
    ASSERT_EQ(pages.size(), c.pages);
    // Being set is what counts, even to an empty value.
    const bool update = qEnvironmentVariableIsSet("TOBRIX_UPDATE_STATEMENT_REFERENCES");
    for (int i = 0; i < pages.size(); ++i) {
        const QString name = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(c.name)).arg(i + 1);
        pages[i].save(shots + QLatin1Char('/') + name);
        const QString reference = referenceDir() + QLatin1Char('/') + name;
        // In this mode pictures are stored and not compared; the metadata and page count checks
        // above still apply.
        if (update) {
            pages[i].save(reference);
            continue;
        }
        const QImage expected(reference);
        ASSERT_FALSE(expected.isNull()) << "no reference " << reference.toStdString();
        const Difference d = differenceOf(pages[i], expected.convertToFormat(QImage::Format_RGB32));
        // Of roughly 240,000 pixels on a page, the second limit lets about 960 change clearly.
        // Both limits have to hold, since a faint shift over the whole page moves only the mean.
        EXPECT_LT(d.mean, 2.0) << name.toStdString();
        EXPECT_LT(d.changed, 0.004) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementPdfTest,
                         ::testing::Values(PdfCase{"friend-en", &englishFriend, false, 1},
                                           PdfCase{"group-en", &twoPageGroup, false, 2},
                                           PdfCase{"wallet-ar-letterhead", &arabicWallet, true, 1}),
                         [](const ::testing::TestParamInfo<PdfCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // group-en becomes group_en.
                             QString name = QString::fromLatin1(info.param.name);
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// The type says PNG but the bytes cannot be decoded. Rendering still has to deliver a PDF; only
// its header is checked here, not the look of the pages.
TEST(StatementPdf, ALetterheadThatDoesNotDecodeLeavesPlainPages) {
    PdfSettings settings;
    settings.background = LetterheadImage(QByteArray("not an image"), QStringLiteral("image/png"));
    const QByteArray pdf =
        runTask(renderOfflineStatementPdf(englishFriend(), settings), std::chrono::seconds(60));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
}
