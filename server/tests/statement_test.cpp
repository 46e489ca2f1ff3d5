// Statements as the app downloads them, checked with poppler's tools as a reader would see them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "api/src/files.h"
#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "server/src/statement_canvas.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

// One account as a test plays it. The client is built from the store and the api from the client,
// so the declaration order matters: members are destroyed in reverse, which takes down api, then
// client, then store.
struct StatementPerson {
    api::MemoryTokenStore store;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;
    QString email;

    // Waits for the request to finish and drops the answer, so several posts in a row reach the
    // server in the order they are written.
    void post(const QString& path, const core::Json& body) {
        api::RequestOptions options;
        options.body = body;
        runTask(client->request(QStringLiteral("POST"), path, std::move(options)));
    }
};

// Assigning by key means that a key given twice keeps its last value.
core::Json object(std::initializer_list<std::pair<const char*, core::Json>> members) {
    core::Json out = core::Json::object();
    for (const auto& [key, value] : members) {
        out[key] = value;
    }
    return out;
}

// One person's part of an exact split. The user is named by id, so the invitation address goes out
// as null.
core::Json share(const QString& userId, qint64 cents) {
    return object({{"userId", userId.toStdString()}, {"inviteEmail", nullptr}, {"amountCents", cents}});
}

// Gives the program's standard output, waiting up to 60 seconds. A non-zero exit is recorded with
// the program's error text but does not stop the test, so callers go on with whatever was printed.
// Decoding as UTF-8 keeps the euro sign and Arabic letters comparable.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What pdfinfo and pdftotext say about a PDF.
struct Reading {
    // Stays 0 when pdfinfo prints no page count, because converting an empty capture gives 0.
    int pages = 0;
    QString pageSize;
    QString text;
};

class StatementTest : public ::testing::Test {
  protected:
    // The server has to run before anyone joins, since join needs its address. Googletest builds a
    // new fixture for each test, so every test starts with these three accounts. Only Ana and Bo
    // are connected here; Cy stays a stranger, which the access test relies on.
    void SetUp() override {
        process.start();
        ana = join("Ana", "ana@example.org");
        bo = join("Bo", "bo@example.org");
        cy = join("Cy", "cy@example.org");
        ana->post("/friends", object({{"name", "Bo"}, {"email", "bo@example.org"}}));
    }

    // Registers a new account through the public API and hands back a person whose client is ready
    // to act for it.
    std::unique_ptr<StatementPerson> join(const QString& name, const QString& email) {
        auto p = std::make_unique<StatementPerson>();
        p->client = std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, p->store);
        p->api = std::make_unique<api::TobrixApi>(*p->client);
        const auto session = runTask(p->api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})));
        // The session's tokens go into the person's own store, so that what this client requests
        // from here on is done as the new account.
        runTask(p->store.setTokens(session.accessToken(), session.refreshToken()));
        p->id = session.user().id();
        p->email = email;
        return p;
    }

    // Records an expense between Ana and Bo outside any group, paid by Ana. Ana's share is amount
    // / 2 and Bo takes the rest, so the two shares add up to the amount even when it is odd: 4000
    // splits into 2000 and 2000, 2401 would split into 1200 and 1201.
    void friendExpense(const std::string& id, const std::string& description, qint64 amount,
                       const char* when) {
        ana->post("/expenses",
                  object({{"id", id},
                          {"groupId", nullptr},
                          {"friendId", bo->id.toStdString()},
                          {"description", description},
                          {"amountCents", amount},
                          {"currency", "EUR"},
                          {"category", "food"},
                          {"paidById", ana->id.toStdString()},
                          {"splitMode", "exact"},
                          {"occurredAt", when},
                          {"splits", {share(ana->id, amount / 2), share(bo->id, amount - amount / 2)}}}));
    }

    // Downloads with that person's client, so the server decides by their account what the URL
    // gives.
    QByteArray fetch(StatementPerson& who, const QString& url) {
        return runTask(who.client->download(url)).bytes;
    }

    // Saves the PDF in the server's data directory and reads it back with poppler. The name
    // becomes the file name, so a test that reads several statements gives each its own. The
    // -layout option keeps text that stands side by side on one output line, and the final dash
    // sends it to standard output. Direction marks are removed because one between two letters
    // would break a plain text search.
    Reading read(const QByteArray& pdf, const QString& name) {
        const QString path = QDir(process.dataDir()).filePath(name + ".pdf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        // Closing flushes the buffered bytes; pdfinfo opens the file by its path and would
        // otherwise risk seeing only part of it.
        file.close();
        Reading reading;
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        reading.pages =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
        // For an A4 page this holds the dimensions followed by the paper's name in brackets, which
        // is why the tests only look for "A4" in it.
        reading.pageSize =
            QRegularExpression(QStringLiteral("Page size:\\s+(.*)")).match(info).captured(1).trimmed();
        // pdftotext marks each run's direction with embeddings around the letters a reader copies.
        reading.text =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                .remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]")));
        return reading;
    }

    // The first page as pixels, as pdftoppm draws it.
    QImage firstPage(const QByteArray& pdf, const QString& name) {
        // pdftoppm takes a path without extension and adds .png itself; -singlefile keeps it from
        // adding a page number too, so the image is known to be at stem.png. At 40 dots per inch
        // an A4 page is only about 331 by 468 pixels, enough to check areas and colours but not
        // letters. If no image was written, the result is a null QImage.
        const QString stem = QDir(process.dataDir()).filePath(name);
        QFile file(stem + ".pdf");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
             stem + ".pdf", stem});
        return QImage(stem + ".png");
    }

    // Declared before the people, so it is destroyed after them: their clients are gone before the
    // server object is.
    test::ServerProcess process;
    std::unique_ptr<StatementPerson> ana;
    std::unique_ptr<StatementPerson> bo;
    std::unique_ptr<StatementPerson> cy;
};

// A text holding U+0000 (a name stored before names were checked) is drawn whole: the NUL shows
// as the replacement character and the letters after it follow.
TEST(StatementCanvasTest, ATextHoldingANulIsDrawnWhole) {
    server::StatementCanvas canvas(800, 400, 96, false);
    canvas.setFont(QStringLiteral("sans-serif"), 12, 400);
    canvas.setColour(Qt::black);
    canvas.drawText(QRectF(20, 20, 700, 40),
                    QStringLiteral("Ana") + QChar(u'\0') + QStringLiteral("Lima Nunes"), false);
    const QByteArray pdf = canvas.finish();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("nul.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();
    const QString text = run(QStringLiteral("pdftotext"), {file.fileName(), QStringLiteral("-")});
    // The optional \W accepts the replacement character, or nothing if the text extraction leaves
    // it out. Text cut off at the NUL would end after "Ana" and fail.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Ana\\W?Lima Nunes")))) << text.toStdString();
}

TEST_F(StatementTest, FriendStatementListsEverythingOrOnlyWhatIsOpen) {
    // Ana pays 4000, so Bo owes her 2000, which is exactly what the settlement below pays back.
    friendExpense("e-old", "Old dinner", 4000, "2026-01-05T19:00:00.000Z");
    // Bo pays back what he owed: the two are even, and a new cycle starts with the taxi.
    bo->post("/settlements", object({{"id", "s-1"},
                                     {"groupId", nullptr},
                                     {"fromUserId", bo->id.toStdString()},
                                     {"toUserId", ana->id.toStdString()},
                                     {"amountCents", 2000},
                                     {"currency", "EUR"},
                                     {"occurredAt", "2026-01-10T10:00:00.000Z"}}));
    // This is the only expense after the two were even. Bo's half of 3000 is 1500, which the
    // statement must show to Ana as "+€15.00" and "Bo owes you".
    friendExpense("e-new", "Taxi home", 3000, "2026-02-01T23:00:00.000Z");

    // The addresses are built from the client's own configuration, so they lead to the server this
    // test started.
    const api::StatementUrls urls(ana->client->config);
    const QByteArray all = fetch(*ana, urls.friendStatement(bo->id, true, "en"));
    // Stops the test here when the answer is not a PDF, since poppler's tools could make nothing
    // of it.
    ASSERT_TRUE(all.startsWith("%PDF"));
    const Reading everything = read(all, "friend-all");
    EXPECT_EQ(everything.pages, 1);
    EXPECT_TRUE(everything.pageSize.contains("A4")) << everything.pageSize.toStdString();
    // "Everything" is the heading for the full statement, asked for with true; the shorter one
    // below carries "Since last settled" instead.
    for (const char* expected : {"Statement", "With Bo", "Everything", "Old dinner", "Taxi home", "They paid",
                                 "+€15.00", "Bo owes you", "Created with Tobrix Wallet"}) {
        EXPECT_TRUE(everything.text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                           << everything.text.toStdString();
    }

    // The page number on a single page, with or without spaces around the slash. The word
    // boundaries keep it from matching inside longer numbers such as "11 / 10".
    EXPECT_TRUE(everything.text.contains(QRegularExpression(QStringLiteral("\\b1\\s*/\\s*1\\b"))));

    // Passing false asks for the open cycle only: the taxi must be there and the dinner that was
    // paid back must not.
    const Reading open = read(fetch(*ana, urls.friendStatement(bo->id, false, "en")), "friend-since");
    EXPECT_TRUE(open.text.contains("Since last settled"));
    EXPECT_TRUE(open.text.contains("Taxi home"));
    EXPECT_FALSE(open.text.contains("Old dinner")) << "settled before the open cycle";

    // German texts and amounts, from the shipped catalog.
    const Reading german = read(fetch(*ana, urls.friendStatement(bo->id, true, "de")), "friend-de");
    // The same 1500 cents as above, now with a decimal comma. Only the digits are checked, not
    // where the currency sign stands.
    EXPECT_TRUE(german.text.contains("15,00")) << german.text.toStdString();
}

// Readers search and copy the statement's text layer: it holds the letters as typed, in either
// language, never the shaped forms Arabic is drawn with.
TEST_F(StatementTest, TextLayerReadsAsTypedInEveryLanguage) {
    // One description is Latin and one Arabic, so each language's statement has to mix both
    // writing directions.
    friendExpense("e-1", "Old dinner", 4000, "2026-01-05T19:00:00.000Z");
    friendExpense("e-2", "عشاء مسوّى", 2400, "2026-01-06T19:00:00.000Z");
    bo->post("/settlements", object({{"id", "s-1"},
                                     {"groupId", nullptr},
                                     {"fromUserId", bo->id.toStdString()},
                                     {"toUserId", ana->id.toStdString()},
                                     {"amountCents", 1000},
                                     {"currency", "EUR"},
                                     {"occurredAt", "2026-01-10T10:00:00.000Z"}}));
    // Settlements run both ways here, and neither evens the two out: Bo owes 2000 + 1200 = 3200,
    // his 1000 brings that to 2200, and Ana's 500 raises it to 2700.
    ana->post("/settlements", object({{"id", "s-2"},
                                      {"groupId", nullptr},
                                      {"fromUserId", ana->id.toStdString()},
                                      {"toUserId", bo->id.toStdString()},
                                      {"amountCents", 500},
                                      {"currency", "EUR"},
                                      {"occurredAt", "2026-01-11T10:00:00.000Z"}}));
    struct Case {
        const char* language;
        std::vector<const char*> texts;
    };
    // Both descriptions are expected in both languages, because what people typed is not
    // translated. In the Arabic list the product name is a separate entry, so the check does not
    // depend on how pdftotext orders a Latin run next to an Arabic one.
    const std::vector<Case> cases = {
        {"en",
         {"Statement", "With Bo", "Everything", "Date", "Description", "Amount", "Old dinner", "عشاء مسوّى",
          "You paid", "They paid", "Balance", "Created with Tobrix Wallet"}},
        {"ar",
         {"كشف حساب", "مع Bo", "الكل", "التاريخ", "الوصف", "المبلغ", "Old dinner", "عشاء مسوّى",
          "مجموع ما دفعتَه", "مجموع ما دفعوه", "الرصيد", "أُنشئ باستخدام", "Tobrix Wallet"}},
    };
    const api::StatementUrls urls(ana->client->config);
    for (const Case& c : cases) {
        const Reading reading =
            read(fetch(*ana, urls.friendStatement(bo->id, true, c.language)), QString("text-") + c.language);
        for (const char* expected : c.texts) {
            EXPECT_TRUE(reading.text.contains(QString::fromUtf8(expected)))
                << c.language << ": " << expected << "\n"
                << reading.text.toStdString();
        }
        // Counts characters from the two Unicode blocks of Arabic presentation forms, which stand
        // for a letter's drawn shape. The letter beh is typed as U+0628, while its shape at the
        // start of a word is U+FE91; a search for the typed word would miss the latter. The
        // searches above could still pass with such characters elsewhere on the page, so the whole
        // text is counted.
        const auto shaped = std::count_if(reading.text.begin(), reading.text.end(), [](QChar ch) {
            return (ch.unicode() >= 0xFB50 && ch.unicode() <= 0xFDFF) ||
                   (ch.unicode() >= 0xFE70 && ch.unicode() <= 0xFEFF);
        });
        EXPECT_EQ(shaped, 0) << c.language << "\n" << reading.text.toStdString();
    }
}

// Checks three things on one long statement: the page breaks with their numbering, the user's
// background image, and the right-to-left layout.
TEST_F(StatementTest, ArabicGroupStatementRunsOverPagesOnTheLetterhead) {
    ana->post("/friends", object({{"name", "Cy"}, {"email", "cy@example.org"}}));
    ana->post("/groups",
              object({{"id", "g"}, {"name", "Erbil trip"}, {"type", "trip"}, {"currency", "IQD"}}));
    ana->post("/groups/g/members", object({{"memberUserId", bo->id.toStdString()}}));
    ana->post("/groups/g/members", object({{"memberUserId", cy->id.toStdString()}}));
    // Seventy rows are meant to overfill one page. Descriptions alternate between Latin and
    // Arabic.
    for (int i = 0; i < 70; ++i) {
        // The exact shares must add up to the amount for every i: at i = 69 the amount is 306900,
        // made of 106900 for Ana and 100000 each for Bo and Cy. The day is 1 + i % 28, so it stays
        // valid for March and always has two digits: i = 27 gives 28, i = 28 starts again at 01.
        ana->post(
            "/expenses",
            object({{"id", "ge-" + std::to_string(i)},
                    {"groupId", "g"},
                    {"friendId", nullptr},
                    {"description", i % 2 ? "فندق" : "Dinner"},
                    {"amountCents", 300000 + i * 100},
                    {"currency", "IQD"},
                    {"category", "food"},
                    {"paidById", ana->id.toStdString()},
                    {"splitMode", "exact"},
                    {"occurredAt", QStringLiteral("2026-03-%1T12:00:00.000Z")
                                       .arg(1 + i % 28, 2, 10, QChar('0'))
                                       .toStdString()},
                    {"splits",
                     {share(ana->id, 100000 + i * 100), share(bo->id, 100000), share(cy->id, 100000)}}}));
    }
    // A letterhead with a coloured band at the top, and wide margins.
    QImage letterhead(595, 842, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before the band is painted. Its 595 by
    // 842 pixels have the proportions of A4.
    letterhead.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved below.
    QPainter(&letterhead).fillRect(0, 0, 595, 60, QColor(0x1f, 0x6f, 0x5c));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    letterhead.save(&buffer, "PNG");
    // The letterhead and margins are set on Ana's account, so the statement has to be fetched
    // afterwards and as Ana.
    runTask(ana->api->setPdfBackground(QStringLiteral("data:image/png;base64,") + png.toBase64()));
    runTask(ana->api->updatePdfSettings(api::PdfSettingsUpdate({.padTop = 40, .padBottom = 30})));

    const api::StatementUrls urls(ana->client->config);
    const QByteArray pdf = fetch(*ana, urls.group("g", "ar"));
    const Reading reading = read(pdf, "group-ar");
    // The exact number of pages depends on fonts and row heights, so only the overflow itself is
    // checked.
    EXPECT_GE(reading.pages, 2);
    EXPECT_TRUE(reading.pageSize.contains("A4"));
    EXPECT_TRUE(reading.text.contains("Erbil trip"));
    // Every page is numbered, the last one too.
    for (int n : {1, reading.pages}) {
        // Looks for the first and the last page's number: with three pages that is "1 / 3" and "3
        // / 3".
        EXPECT_TRUE(reading.text.contains(
            QRegularExpression(QStringLiteral("\\b%1\\s*/\\s*%2\\b").arg(n).arg(reading.pages))))
            << n << "\n"
            << reading.text.toStdString();
    }

    const QImage page = firstPage(pdf, "group-ar");
    ASSERT_FALSE(page.isNull());
    // The band covers 60 of 842 rows, about the top 33 of the 468 in this image, so row 5 lies
    // well inside it. The tolerance of 4 allows for small colour shifts from scaling and drawing.
    const QColor band = page.pixelColor(page.width() / 2, 5);
    EXPECT_NEAR(band.red(), 0x1f, 4) << "the letterhead";
    EXPECT_NEAR(band.green(), 0x6f, 4);
    EXPECT_NEAR(band.blue(), 0x5c, 4);
    // Right to left: the title starts at the right margin, the left half of its line stays empty.
    const auto inkIn = [&](int x0, int x1, int y0, int y1) {
        // Counts dark pixels, with x1 and y1 exclusive. The letterhead's band has a grey value of
        // about 80 and would count as ink, so the rows checked must lie below it.
        int ink = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return ink;
    };
    // A4 is 297 mm tall and the top margin was set to 40, so the title is looked for between 40
    // and 53 mm. In an image 468 pixels high these are rows 63 to 83, clear of the band that ends
    // near row 33.
    const int titleTop = static_cast<int>(page.height() * 40.0 / 297.0);
    const int titleBottom = static_cast<int>(page.height() * 53.0 / 297.0);
    EXPECT_GT(inkIn(page.width() / 2, page.width(), titleTop, titleBottom), 0);
    // Only the left third must be empty, which leaves a longer title room to reach past the
    // middle.
    EXPECT_EQ(inkIn(0, page.width() / 3, titleTop, titleBottom), 0);
}

TEST_F(StatementTest, WalletStatementCoversTheChosenRange) {
    ana->post("/wallets", object({{"id", "w"},
                                  {"name", "Cash"},
                                  {"kind", "personal"},
                                  {"currency", "EUR"},
                                  {"targetAmountCents", nullptr},
                                  {"startingAmountCents", nullptr}}));
    // Adds an expense to wallet "w"; the note is the text by which the statements below are told
    // apart.
    const auto tx = [&](const std::string& id, const char* note, qint64 amount, const char* when) {
        ana->post("/wallets/w/transactions", object({{"id", id},
                                                     {"walletId", "w"},
                                                     {"direction", "expense"},
                                                     {"amountCents", amount},
                                                     {"currency", "EUR"},
                                                     {"category", "food"},
                                                     {"note", note},
                                                     {"occurredAt", when}}));
    };
    tx("t-1", "February market", 1200, "2026-02-10T09:00:00.000Z");
    tx("t-2", "March market", 3400, "2026-03-10T09:00:00.000Z");
    const api::StatementUrls urls(ana->client->config);
    // The range covers March only, so one of the two transactions falls inside it and the other
    // before it.
    const Reading march =
        read(fetch(*ana, urls.wallet("w", "en", "custom", QString("2026-03-01"), QString("2026-03-31"))),
             "wallet");
    EXPECT_TRUE(march.text.contains("Wallet: Cash"));
    EXPECT_TRUE(march.text.contains("March market"));
    EXPECT_FALSE(march.text.contains("February market"));
    // An expense of 3400 cents is posted as a positive amount and shown with a minus sign.
    EXPECT_TRUE(march.text.contains("-€34.00")) << march.text.toStdString();
    // A range name the server does not know covers everything.
    const Reading unknown = read(fetch(*ana, urls.wallet("w", "en", "fortnight")), "wallet-unknown");
    // February's return and the "All time" heading together show that the range fell back to
    // everything.
    EXPECT_TRUE(unknown.text.contains("February market"));
    EXPECT_TRUE(unknown.text.contains("All time"));
}

// Ana owns the group and the wallet, and Cy asks for them. Things that exist but are closed to Cy
// answer 403, unknown ids answer 404, and so does a friend statement for someone who is not on
// Cy's friend list.
TEST_F(StatementTest, OnlyThoseWhoSeeTheDetailGetItsStatement) {
    ana->post("/groups", object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}));
    ana->post("/wallets", object({{"id", "w"},
                                  {"name", "Cash"},
                                  {"kind", "personal"},
                                  {"currency", "EUR"},
                                  {"targetAmountCents", nullptr},
                                  {"startingAmountCents", nullptr}}));
    const api::StatementUrls urls(cy->client->config);
    const std::vector<std::pair<QString, int>> cases = {
        {urls.group("g", "en"), 403},
        {urls.wallet("w", "en", "all"), 403},
        {urls.friendStatement(ana->id, true, "en"), 404},  // not Cy's friend
        {urls.group("nothing", "en"), 404},
        {urls.wallet("nothing", "en", "all"), 404},
    };
    for (const auto& [url, status] : cases) {
        const auto failure = test::failureOf(cy->client->download(url));
        // A download that succeeds leaves no failure to look into, so the test stops before
        // reading its status.
        ASSERT_TRUE(failure) << url.toStdString();
        EXPECT_EQ(failure->status, status) << url.toStdString();
    }
}

}  // namespace
