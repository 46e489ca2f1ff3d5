/*
 * Checks how a statement job becomes PDF bytes: taken from the server when its answer looks like a
 * PDF, drawn on the device otherwise, or refused with an error. The fixture wires a real
 * StatementService to fakes through callbacks that read the fixture's members when called, so a
 * test sets online_, server_.body or server_.failure and then runs the service. Once runTask has
 * driven the coroutine to its end, the counters and recorded addresses tell which path ran. The
 * other tests cover plain helpers: file name stems, the PDF signature check and the wallet period
 * label.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/files.h"
#include "core/src/time/dates.h"
#include "features/statement/public/statement_service.h"
#include "platform/preferences/preferences_store.h"
#include "statement_fakes.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/utf8.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using test::runTask;
using test::u;

namespace {

// Sets TZ for one scope and restores the previous zone.
class ScopedZone {
  public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change to the environment.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has read, so a new TZ has to be announced with tzset.
        tzset();
    }
    ~ScopedZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            // TZ was absent before, so it is removed again; any value left behind would carry over
            // to later tests.
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the zone a second time, when it is destroyed.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> old_;
};

// The server side as the service sees it: one programmed answer, every address asked for.
struct FakeServer {
    // The address is recorded before the failure is thrown, so a failed download still counts as a
    // request. Being a coroutine, it delivers the exception to whoever awaits the task.
    QCoro::Task<api::ApiFile> download(QString url) {
        urls.append(url);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return api::ApiFile{body};
    }

    QByteArray body;
    // Null means that the server answers with body.
    std::exception_ptr failure;
    QStringList urls;
};

// The device rendering, standing in for the painter: the document's subtitle and margins.
struct FakeRender {
    // Writes its inputs into the bytes so that a test can read them back: the subtitle "With Fay"
    // with margins 30 and 22 gives "offline:With Fay:30/22".
    QCoro::Task<QByteArray> render(StatementDoc doc, PdfSettings settings) {
        ++calls;
        co_return QStringLiteral("offline:%1:%2/%3")
            .arg(doc.subtitle)
            .arg(settings.padTop)
            .arg(settings.padBottom)
            .toUtf8();
    }
    int calls = 0;
};

class StatementServiceTest : public ::testing::Test {
  protected:
    // The preferences hold the top margin alone, so in the expected "30/22" the 30 proves that
    // this store was read.
    StatementServiceTest()
        : prefs_(std::make_shared<platform::MemoryPreferencesStore>(
              platform::MemoryPreferencesStore::Values{{QString::fromLatin1(kPadTopKey), qint64(30)}})),
          repository_(std::make_shared<PdfSettingsRepository>(
              std::make_shared<FakePdfApi>(timers_), std::make_shared<MemoryLetterheadStore>(), prefs_)) {}

    // Makes a new service over the same repository and fakes. Its callbacks point into the
    // fixture, so it must not outlive the test.
    StatementService service() {
        return StatementService(
            api::ApiConfig{QStringLiteral("https://tobrix.test")},
            [this](QString url) { return server_.download(std::move(url)); }, repository_,
            [this] { return online_; }, [] { return sampleNow(); },
            [this](StatementDoc doc, PdfSettings settings) {
                return render_.render(std::move(doc), std::move(settings));
            });
    }

    // A friend statement whose detail is cached (or not).
    StatementJob job(bool cached = true) {
        StatementJob job;
        job.title = QStringLiteral("Café & Bar");
        // The space in the id comes out as %20 in the address that the language test expects.
        job.url = [](const api::StatementUrls& urls, const QString& locale) {
            return urls.friendStatement(QStringLiteral("f 1"), true, locale);
        };
        job.offline = [cached, this](const l10n::Translator& translator,
                                     const QDateTime& now) -> std::optional<StatementDoc> {
            // Counted before the cached check, so a build that yields nothing still adds one.
            ++offlineBuilds_;
            seenNow_ = now;
            if (!cached) {
                return std::nullopt;
            }
            StatementDoc doc;
            doc.subtitle = translator.tPlain(QStringLiteral("export.subtitle"), {{"name", "Fay"}});
            return doc;
        };
        return job;
    }

    // Members are set up in the order they are declared, and repository_ is built from timers_ and
    // prefs_, so it has to follow them.
    core::QtTimerFactory& timers_ = core::QtTimerFactory::instance();
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_;
    std::shared_ptr<PdfSettingsRepository> repository_;
    FakeServer server_;
    FakeRender render_;
    bool online_ = true;
    int offlineBuilds_ = 0;
    QDateTime seenNow_;
};

}  // namespace

// Each row ends in one of three ways: the server's bytes unchanged, the device rendering, or the
// ApiError passed on. A body that is no PDF, a missing answer and a 401 fall back to the device,
// while 403, 404 and 500 are reported.
TEST_F(StatementServiceTest, RoutesBetweenTheServerAndTheDevice) {
    enum class Expect { server, device, fails };
    struct Case {
        const char* name;
        bool online;
        QByteArray body;
        std::exception_ptr failure;
        Expect expect;
        QString failureCode = QString();
    };
    const QByteArray html("<!doctype html><html><body>Sign in</body></html>");
    // The bodies sit on both sides of the limit: five bytes are accepted, four go to the device.
    // The last row offers a good PDF while offline, so a device result there shows that the
    // network was skipped.
    const std::vector<Case> cases{
        {"five bytes of PDF", true, QByteArray("%PDF-"), nullptr, Expect::server},
        {"a whole PDF", true, QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), nullptr, Expect::server},
        {"the four bytes alone", true, QByteArray("%PDF"), nullptr, Expect::device},
        {"an empty body", true, QByteArray(), nullptr, Expect::device},
        {"an HTML page", true, html, nullptr, Expect::device},
        {"no answer", true, {}, std::make_exception_ptr(api::OfflineError()), Expect::device},
        {"401 after the refresh",
         true,
         {},
         std::make_exception_ptr(api::ApiError("unauthorized", 401)),
         Expect::device},
        {"403",
         true,
         {},
         std::make_exception_ptr(api::ApiError("forbidden", 403)),
         Expect::fails,
         "forbidden"},
        {"404", true, {}, std::make_exception_ptr(api::ApiError("notFound", 404)), Expect::fails, "notFound"},
        {"500", true, {}, std::make_exception_ptr(api::ApiError("generic", 500)), Expect::fails, "generic"},
        {"offline", false, QByteArray("%PDF-1.7"), nullptr, Expect::device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole new fake also empties the address list, so the count at the end of the loop
        // belongs to this row.
        server_ = FakeServer{c.body, c.failure, {}};
        render_.calls = 0;
        online_ = c.online;
        try {
            const StatementResult result =
                runTask(service().build(job(), translatorFor(QStringLiteral("en"))));
            // Getting here means nothing was thrown, so a row marked fails stops the test.
            ASSERT_NE(c.expect, Expect::fails);
            // The é, the spaces and the & form one run of replaced characters, hence a single
            // underscore.
            EXPECT_EQ(result.fileName, "tobrix-Caf_Bar.pdf");
            if (c.expect == Expect::server) {
                EXPECT_FALSE(result.offline);
                EXPECT_EQ(result.bytes, c.body);
                EXPECT_EQ(render_.calls, 0);
            } else {
                EXPECT_TRUE(result.offline);
                // The stored margins reach the rendering.
                EXPECT_EQ(result.bytes, "offline:With Fay:30/22");
                EXPECT_EQ(render_.calls, 1);
            }
        } catch (const api::ApiError& error) {
            ASSERT_EQ(c.expect, Expect::fails) << error.what();
            EXPECT_EQ(error.code(), c.failureCode);
            EXPECT_EQ(render_.calls, 0);
        }
        EXPECT_EQ(server_.urls.size(), c.online ? 1 : 0);
    }
}

TEST_F(StatementServiceTest, AsksForTheStatementInTheTranslatorsLanguage) {
    server_.body = QByteArray("%PDF-1.4 ...");
    runTask(service().build(job(), translatorFor(QStringLiteral("ar"))));
    ASSERT_EQ(server_.urls.size(), 1);
    EXPECT_EQ(server_.urls[0], "https://tobrix.test/api/friends/f%201/pdf?locale=ar&filter=all");
}

// Without cached detail there is nothing to draw, so both the offline path and the fallback from a
// bad answer end in StatementUnavailable.
TEST_F(StatementServiceTest, NoCachedDetailOfflineIsUnavailableWithoutARequest) {
    online_ = false;
    EXPECT_THROW(runTask(service().build(job(false), translatorFor(QStringLiteral("en")))),
                 StatementUnavailable);
    EXPECT_TRUE(server_.urls.isEmpty());
    EXPECT_EQ(render_.calls, 0);
    EXPECT_EQ(offlineBuilds_, 1);
    EXPECT_STREQ(StatementUnavailable().what(), "StatementUnavailable");

    // Online, a server that is not a PDF still needs the cached detail.
    online_ = true;
    server_.body = QByteArray("not a pdf");
    EXPECT_THROW(runTask(service().build(job(false), translatorFor(QStringLiteral("en")))),
                 StatementUnavailable);
    // The one address comes from the second build; the offline one added none.
    EXPECT_EQ(server_.urls.size(), 1);
}

// offline() leaves the server alone even though online_ is true here.
TEST_F(StatementServiceTest, OfflineBuildsWithTheClocksTime) {
    const StatementResult result = runTask(service().offline(job(), translatorFor(QStringLiteral("en"))));
    EXPECT_TRUE(result.offline);
    EXPECT_EQ(seenNow_, sampleNow());
    EXPECT_TRUE(server_.urls.isEmpty());
}

// Runs of other characters become one underscore, outer underscores go, and an empty rest becomes
// "export". In "Ünïcode ☕ Dinner" the first letter is dropped, the ï turns into an underscore and
// so does the cup with its spaces: n_code_Dinner.
TEST(StatementFileName, SafeStems) {
    struct Case {
        QString title;
        QString stem;
    };
    const QString hundred(100, QLatin1Char('a'));
    for (const Case& c :
         {Case{QStringLiteral("Café & Bar"), QStringLiteral("Caf_Bar")},
          Case{u("مطعم الأصدقاء"), QStringLiteral("export")}, Case{hundred, QString(80, QLatin1Char('a'))},
          Case{QStringLiteral("__Trip 2026__"), QStringLiteral("Trip_2026")},
          Case{QStringLiteral("a/../b"), QStringLiteral("a_.._b")},
          Case{QStringLiteral("v1.2-final_x"), QStringLiteral("v1.2-final_x")},
          Case{QString(), QStringLiteral("export")},
          Case{u("Ünïcode ☕ Dinner"), QStringLiteral("n_code_Dinner")}}) {
        EXPECT_EQ(safeFileName(c.title), c.stem) << c.title.toStdString();
    }
    StatementJob job;
    job.title = u("العائلة");
    EXPECT_EQ(job.fileName(), "tobrix-export.pdf");
}

// The signature must open the body, in upper case, with something after it.
TEST(StatementPdfSniff, OnlyBodiesLongerThanTheMagic) {
    EXPECT_TRUE(looksLikePdf("%PDF-"));
    EXPECT_FALSE(looksLikePdf("%PDF"));
    EXPECT_FALSE(looksLikePdf("%pdf-1.7"));
    EXPECT_FALSE(looksLikePdf(" %PDF-1.7"));
}

// Days appear for "custom" with both ends given. A missing end gives the general label, "lastYear"
// ignores its dates, and an unknown code reads as all time.
TEST(WalletPeriod, CustomRangesShowTheirDays) {
    const l10n::Translator& en = english();
    const QString from = core::formatDate(core::DateValue(QDateTime(QDate(2026, 1, 5), QTime(0, 0))), "en");
    const QString to = core::formatDate(core::DateValue(QDateTime(QDate(2026, 2, 1), QTime(0, 0))), "en");
    EXPECT_EQ(walletPeriodLabel(en, "custom", QStringLiteral("2026-01-05"), QStringLiteral("2026-02-01")),
              from + u(" – ") + to);
    EXPECT_EQ(walletPeriodLabel(en, "custom", QStringLiteral("2026-01-05"), std::nullopt), "Custom period");
    EXPECT_EQ(walletPeriodLabel(en, "days30", std::nullopt, std::nullopt), "Last 30 days");
    EXPECT_EQ(walletPeriodLabel(en, "lastYear", QStringLiteral("2026-01-05"), QStringLiteral("2026-02-01")),
              "Last year");
    EXPECT_EQ(walletPeriodLabel(en, "fortnight", std::nullopt, std::nullopt), "All time");
}

TEST(WalletPeriod, ADayIsThatDayInEveryZone) {
    // West of UTC, the first moment of a day in UTC is still the day before.
    const ScopedZone zone("America/Los_Angeles");
    const QString fifth = core::formatDate(core::DateValue(QDateTime(QDate(2026, 1, 5), QTime(12, 0))), "en");
    // Makes sure the zone really shifts the day; otherwise the label check below could pass
    // without proving anything.
    ASSERT_NE(core::formatDate(core::DateValue(QStringLiteral("2026-01-05")), "en"), fifth);
    EXPECT_EQ(
        walletPeriodLabel(english(), "custom", QStringLiteral("2026-01-05"), QStringLiteral("2026-01-05")),
        fifth + u(" – ") + fifth);
}
