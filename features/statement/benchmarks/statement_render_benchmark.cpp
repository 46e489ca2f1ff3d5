// Renders a ten-page group statement on the device and reports the time and the peak memory.
//
//   statement_render_benchmark [--all-at-once] [--letterhead] [--runs N]
//
// --all-at-once keeps every page raster until the PDF is assembled, as a writer that takes the
// whole statement at once would; the default hands the pages to the writer one at a time. Peak
// memory is the process's peak resident size; each mode runs in its own process, since that peak
// only grows. --letterhead puts a prepared letterhead page (1754 × 2481 PNG) under every page.

#include <sys/resource.h>

#include <QBuffer>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/src/util/json.h"
#include "features/people/public/group_view.h"
#include "features/statement/public/statement_builders.h"
#include "features/statement/public/statement_painter.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::statement;

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Four members, `entries` entries: a group statement of about ten pages at 230.
StatementDoc groupStatement(const l10n::Translator& translator, int entries) {
    core::Json members = core::Json::parse(R"([
        {"ref":"a","userId":"a","name":"Ana","isYou":true,"isPlaceholder":false,
         "balances":[{"currency":"EUR","net":12450},{"currency":"USD","net":-2000}]},
        {"ref":"b","userId":"b","name":"Bo","isYou":false,"isPlaceholder":false,"balances":[{"currency":"EUR","net":-8000}]},
        {"ref":"c","userId":"c","name":"Cy","isYou":false,"isPlaceholder":false,"balances":[{"currency":"EUR","net":-4450}]},
        {"ref":"d","userId":"d","name":"Dee","isYou":false,"isPlaceholder":false,"balances":[]}])");
    core::Json activity = core::Json::array();
    const char* titles[] = {"Hotel Alfama",        "Groceries", "Tram tickets",
                            "Dinner by the river", "Museum",    "Coffee"};
    const char* payers[] = {"Ana", "Bo", "Cy", "Dee"};
    for (int i = 0; i < entries; ++i) {
        core::Json row = core::Json::object();
        row["kind"] = i % 9 == 8 ? "settlement" : "expense";
        row["id"] = "x" + std::to_string(i);
        row["title"] = titles[i % 6];
        row["category"] = "food";
        row["amountCents"] = 1000 + 137 * i;
        row["currency"] = i % 5 == 0 ? "USD" : "EUR";
        row["payerName"] = payers[i % 4];
        row["mine"] = false;
        row["occurredAt"] =
            "2026-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) + "T12:00:00.000Z";
        if (i % 9 == 8) {
            row["toName"] = "Ana";
        }
        activity.push_back(row);
    }
    core::Json detail = core::Json::parse(R"({"transfers":[],
        "totalSpentByCurrency":[{"currency":"EUR","cents":1234500},{"currency":"USD","cents":99000}],
        "yourShareByCurrency":[{"currency":"EUR","cents":411500}],"expenseCount":205,
        "group":{"id":"g","name":"Lisbon 2026","type":"trip","currency":"EUR","archived":false,"ownerId":"a"}})");
    detail["members"] = members;
    detail["activity"] = activity;
    return buildGroupStatement(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC), translator,
                               people::GroupView(people::decodeGroupDetail(detail)));
}

LetterheadImage letterheadPage() {
    QImage page(1754, 2481, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(0, 0, 1754, 220, QColor(0x0D, 0x94, 0x88));
    painter.fillRect(120, 2380, 1514, 6, Qt::gray);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return LetterheadImage(bytes, QStringLiteral("image/png"));
}

QByteArray assembleAll(std::vector<QByteArray> pages, QString title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tobrix Wallet"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.newPage();
        }
        const QImage image(reinterpret_cast<const uchar*>(pages[i].constData()), kRasterPageSize.width(),
                           kRasterPageSize.height(), QImage::Format_RGBA8888);
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), image);
    }
    painter.end();
    return bytes;
}

QFuture<QByteArray> assembleInBackground(std::vector<QByteArray> pages, QString title) {
    return QtConcurrent::run(&assembleAll, std::move(pages), std::move(title));
}

// Every page rasterised first, then the whole statement handed to the writer.
QCoro::Task<QByteArray> renderAllAtOnce(StatementDoc doc, PdfSettings settings) {
    const QList<StatementPage> pages =
        layoutStatement(doc, !settings.background, settings.padTop, settings.padBottom);
    const std::optional<QImage> letterhead = decodeLetterheadImage(settings.background);
    std::vector<QByteArray> rasters;
    for (const StatementPage& page : pages) {
        rasters.push_back(rasterizePage(letterhead, doc, page, settings));
    }
    auto assembling = assembleInBackground(std::move(rasters), doc.subtitle);
    co_return co_await std::move(assembling);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool allAtOnce = args.contains(QStringLiteral("--all-at-once"));
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? args[runsAt + 1].toInt() : 3;

    const auto catalogs = l10n::BundledCatalogs::load();
    const l10n::Translator english(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                   QStringLiteral("en"));
    const StatementDoc doc = groupStatement(english, 230);
    PdfSettings settings;
    if (args.contains(QStringLiteral("--letterhead"))) {
        settings.background = letterheadPage();
    }
    const int pages =
        static_cast<int>(layoutStatement(doc, true, settings.padTop, settings.padBottom).size());

    // Before anything is drawn; a one-page warm-up then loads the fonts and the writer.
    const double baseline = peakMegabytes();
    test::runTask(renderOfflineStatementPdf(groupStatement(english, 3), settings), std::chrono::seconds(60));
    const double warm = peakMegabytes();

    std::vector<double> times;
    qsizetype size = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = test::runTask(
            allAtOnce ? renderAllAtOnce(doc, settings) : renderOfflineStatementPdf(doc, settings),
            std::chrono::seconds(120));
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        size = pdf.size();
    }
    std::sort(times.begin(), times.end());
    const double peak = peakMegabytes();
    std::printf("mode=%s pages=%d runs=%d pdf_bytes=%lld\n", allAtOnce ? "all-at-once" : "page-by-page",
                pages, runs, static_cast<long long>(size));
    std::printf("time_ms min=%.0f median=%.0f max=%.0f\n", times.front(), times[times.size() / 2],
                times.back());
    std::printf("peak_rss_mb=%.1f before_rendering_mb=%.1f after_one_page_mb=%.1f rendering_mb=%.1f\n", peak,
                baseline, warm, peak - baseline);
    if (settings.background && !allAtOnce) {
        // Before the letterhead was read at the size it is drawn and the pages' memory went back to
        // the system as soon as each was written.
        std::printf("letterhead peak_rss_mb=%.1f (anchor 102.0, goal <= 100.0)\n", peak);
    }
    return 0;
}
