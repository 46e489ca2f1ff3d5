// The receipt library, its files and the statement settings, through the app's own client against
// the real server on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "api/src/files.h"
#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "server/src/store.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

// The explicit length has to match the literal: 4 signature bytes plus the 10 characters of " jpeg
// body" make 14. Downloads are later compared with these bytes exactly, so change text and length
// together.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0 jpeg body", 14);
const QByteArray kJpegThumb("\xFF\xD8\xFF\xE0 thumb", 10);
const QByteArray kPdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15);

// One signed-in person with a client of their own.
struct LibraryPerson {
    // Declaration order matters. The client is built on the store and the api on the client, and
    // members are destroyed in reverse, so each goes before what it was built from.
    api::MemoryTokenStore store;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;

    // Sends a request without the typed api and returns the plain JSON, for parameters such as a
    // page limit that the tests set themselves.
    core::Json raw(const QString& method, const QString& path, api::RequestOptions options = {}) {
        return runTask(client->request(method, path, std::move(options)));
    }
    // Counterpart of raw() for calls meant to be refused: the result is empty if the request
    // succeeds, so callers assert it before reading status and code.
    std::optional<test::CallFailure> rawFails(const QString& method, const QString& path,
                                              api::RequestOptions options = {}) {
        return test::failureOf(client->request(method, path, std::move(options)));
    }
};

// Type and name are filled in only when a file key is given, so a receipt without a file carries
// none of the three. The thumbnail key is passed on independently. The amount is fixed at 1250
// cents.
api::ReceiptCreate receiptIn(const QString& id, const QString& merchant, const QString& date,
                             std::optional<QString> fileKey = std::nullopt,
                             std::optional<QString> thumbKey = std::nullopt, const QString& note = {}) {
    return api::ReceiptCreate({.id = id,
                               .merchant = merchant,
                               .amountCents = 1250,
                               .currency = "EUR",
                               .receiptDate = date,
                               .note = note,
                               .fileKey = fileKey,
                               .fileMime = fileKey ? std::optional<QString>("image/jpeg") : std::nullopt,
                               .fileName = fileKey ? std::optional<QString>("receipt.jpg") : std::nullopt,
                               .thumbKey = thumbKey});
}

// Pads to two digits, so day(3) gives 2026-03-03 at noon UTC and the strings sort in time order.
// Only 1 to 31 give real dates.
QString day(int n) {
    return QStringLiteral("2026-03-%1T12:00:00.000Z").arg(n, 2, 10, QLatin1Char('0'));
}

// Keeps the order of the cards, so a comparison with a list checks the sorting as well as the
// content.
QStringList ids(const QList<api::ReceiptCard>& cards) {
    QStringList out;
    for (const auto& card : cards) {
        out.append(card.id());
    }
    return out;
}

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server must be running before anyone joins, because join() asks it for its origin
        // and registers over the network.
        process.start();
        ana = join("Ana", "ana@example.org");
        bo = join("Bo", "bo@example.org");
    }

    // The person lives on the heap, so the store and client keep their addresses when the pointer
    // is handed to the fixture.
    std::unique_ptr<LibraryPerson> join(const QString& name, const QString& email) {
        auto p = std::make_unique<LibraryPerson>();
        p->client = std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, p->store);
        p->api = std::make_unique<api::TobrixApi>(*p->client);
        const auto session = runTask(p->api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})));
        // Registration only returns the tokens. Putting them into the store the client was built
        // with is what signs in the calls that follow.
        runTask(p->store.setTokens(session.accessToken(), session.refreshToken()));
        p->id = session.user().id();
        return p;
    }

    // The name and type are the same whatever the bytes are. The returned key is what a receipt
    // refers to, and until one does the upload is unreferenced.
    QString upload(LibraryPerson& who, const QByteArray& bytes, bool thumb = false) {
        const api::UploadFile file{bytes, std::nullopt, QStringLiteral("receipt.jpg"),
                                   QStringLiteral("image/jpeg")};
        return runTask(who.api->uploadReceipt(file, thumb)).fileKey();
    }

    // One page with a limit of its own.
    core::Json page(LibraryPerson& who, const QString& cursor, int limit) {
        // An empty cursor is left out of the query altogether, which asks for the first page.
        api::RequestOptions options;
        if (!cursor.isEmpty()) {
            options.query.emplace_back(QStringLiteral("cursor"), cursor.toStdString());
        }
        options.query.emplace_back(QStringLiteral("limit"), limit);
        return who.raw(QStringLiteral("GET"), QStringLiteral("/receipts"), std::move(options));
    }

    // Opens the database file of the server process directly, to age rows and look at the table
    // without going through HTTP. Each call makes a new Store that lives only as long as the
    // expression using it.
    server::Store db() { return server::Store((process.dataDir() + "/tobrix-server.sqlite").toStdString()); }

    // Declared before the two people so that it is destroyed after them, and their clients are
    // gone before the server object is.
    test::ServerProcess process;
    std::unique_ptr<LibraryPerson> ana;
    std::unique_ptr<LibraryPerson> bo;
};

// The flows form one story and must run in this order: the first creates r-1, the middle ones rely
// on it still being there unchanged, and the last deletes it.
TEST_F(LibraryTest, ReceiptFlows) {
    const QString anasKey = upload(*ana, kJpeg);
    const QString bosKey = upload(*bo, kJpeg);
    struct Flow {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Flow> flows = {
        {"create keeps the client's id, trims texts and reads the stored type",
         [&] {
             // The spaces around the merchant are there to be trimmed. No note and no thumbnail
             // key are given, so the note must read back as absent rather than as an empty text,
             // and hasThumb must be false.
             runTask(ana->api->createReceipt(receiptIn("r-1", "  Café Luna ", day(3), anasKey)));
             const api::ReceiptCard card = runTask(ana->api->receipt("r-1"));
             EXPECT_EQ(card.merchant(), "Café Luna");
             EXPECT_EQ(card.note(), std::nullopt);
             EXPECT_EQ(card.amountCents(), 1250);
             EXPECT_EQ(card.date(), day(3));
             EXPECT_EQ(card.fileMime(), "image/jpeg");
             EXPECT_TRUE(card.hasFile());
             EXPECT_FALSE(card.hasThumb());
         }},
        {"a repeat of the same id answers and changes nothing",
         [&] {
             // The repeat differs in merchant, date and file, yet the call succeeds and the first
             // version stays. A client can therefore send a create again without making a
             // duplicate.
             runTask(ana->api->createReceipt(receiptIn("r-1", "Other", day(4))));
             EXPECT_EQ(runTask(ana->api->receipt("r-1")).merchant(), "Café Luna");
             EXPECT_EQ(ids(runTask(ana->api->receipts("")).items()), QStringList{"r-1"});
         }},
        {"someone else's receipt reads as unknown, for reading and deleting",
         [&] {
             // Reading another's receipt, deleting it and reading an id nobody made must give the
             // same answer, so the reply does not reveal whether an id exists.
             for (const auto& failure :
                  {test::failureOf(bo->api->receipt("r-1")), test::failureOf(bo->api->deleteReceipt("r-1")),
                   test::failureOf(bo->api->receipt("never-made"))}) {
                 ASSERT_TRUE(failure);
                 EXPECT_EQ(failure->status, 404);
                 EXPECT_EQ(failure->code, "notFound");
             }
         }},
        {"someone else's id is not taken over",
         [&] {
             // Unlike the owner's repeat, which is answered quietly, the same id from another
             // account is a conflict, and the owner's receipt keeps its merchant.
             const auto failure =
                 test::failureOf(bo->api->createReceipt(receiptIn("r-1", "Mine now", day(5))));
             ASSERT_TRUE(failure);
             EXPECT_EQ(failure->status, 409);
             EXPECT_EQ(runTask(ana->api->receipt("r-1")).merchant(), "Café Luna");
         }},
        {"file and thumbnail keys must be the caller's own uploads",
         [&] {
             // Three variants: another person's file, an own file with another person's thumbnail,
             // and a key that no upload returned. The second shows that the thumbnail key is
             // checked separately from the file key.
             for (const auto& in :
                  {receiptIn("r-bo", "x", day(2), anasKey), receiptIn("r-bo", "x", day(2), bosKey, anasKey),
                   receiptIn("r-bo", "x", day(2), QStringLiteral("0123456789abcdef0123456789abcdef"))}) {
                 const auto failure = test::failureOf(bo->api->createReceipt(in));
                 ASSERT_TRUE(failure);
                 EXPECT_EQ(failure->status, 403);
                 EXPECT_EQ(failure->code, "notOwn");
             }
             // None of the refused creates may leave a receipt behind.
             EXPECT_TRUE(runTask(bo->api->receipts("")).items().isEmpty());
         }},
        {"delete removes the receipt for good",
         [&] {
             runTask(ana->api->deleteReceipt("r-1"));
             EXPECT_EQ(test::failureOf(ana->api->receipt("r-1"))->code, "notFound");
             EXPECT_TRUE(runTask(ana->api->receipts("")).items().isEmpty());
         }},
    };
    for (const Flow& flow : flows) {
        // Adds the flow's description to any failure inside it. A failed ASSERT only leaves that
        // flow's lambda, so the later flows still run and may fail as a consequence.
        SCOPED_TRACE(flow.what);
        flow.run();
    }
}

TEST_F(LibraryTest, PagesStayInPlaceWhileReceiptsAreAddedAndBadParametersAreRefused) {
    for (int n = 1; n <= 5; ++n) {
        runTask(ana->api->createReceipt(receiptIn(QStringLiteral("r-%1").arg(n), "Shop", day(n))));
    }
    // Two receipts of one moment are ordered by id and split across pages without loss.
    runTask(ana->api->createReceipt(receiptIn("r-3b", "Shop", day(3))));
    const core::Json first = page(*ana, {}, 2);
    ASSERT_EQ(first["items"].size(), 2u);
    EXPECT_EQ(first["items"][0]["id"], "r-5");  // newest first
    EXPECT_EQ(first["items"][1]["id"], "r-4");
    // A newer receipt arrives between the pages: the next page goes on where the first ended.
    runTask(ana->api->createReceipt(receiptIn("r-9", "Shop", day(9))));
    QStringList rest;
    core::Json next = first;
    // Follows the cursors until the server returns null. With two per page this collects r-3b and
    // r-3, then r-2 and r-1.
    while (!next["nextCursor"].is_null()) {
        next = page(*ana, QString::fromStdString(next["nextCursor"].get<std::string>()), 2);
        for (const auto& item : next["items"]) {
            rest.append(QString::fromStdString(item["id"].get<std::string>()));
        }
    }
    // r-9 must be missing here, since it is newer than where the first page ended. r-3b comes
    // before r-3 because ids of the same moment run in descending order, like the dates.
    EXPECT_EQ(rest, (QStringList{"r-3b", "r-3", "r-2", "r-1"}));
    // The client's own call: 24 a page, the newest first.
    EXPECT_EQ(ids(runTask(ana->api->receipts("")).items()).first(), "r-9");

    // The limits 0 and 101 lie just outside the range from 1 to 100, and "ten" is no number.
    // Values are kept as text because page() could only send an integer limit.
    const std::vector<std::pair<QString, QString>> refused = {
        {"cursor", "%%%"}, {"cursor", "bm9wZQ"}, {"limit", "0"}, {"limit", "101"}, {"limit", "ten"},
    };
    for (const auto& [key, value] : refused) {
        api::RequestOptions options;
        options.query.emplace_back(key, value.toStdString());
        const auto failure =
            ana->rawFails(QStringLiteral("GET"), QStringLiteral("/receipts"), std::move(options));
        ASSERT_TRUE(failure) << key.toStdString() << "=" << value.toStdString();
        EXPECT_EQ(failure->status, 400);
        EXPECT_EQ(failure->code, "invalid");
    }
}

TEST_F(LibraryTest, SearchIgnoresCaseAndAccentsInMerchantAndNote) {
    runTask(ana->api->createReceipt(receiptIn("r-1", "Café Luna", day(1))));
    runTask(ana->api->createReceipt(receiptIn("r-2", "BÄCKEREI Kuhn", day(2))));
    runTask(ana->api->createReceipt(
        receiptIn("r-3", "Market", day(3), std::nullopt, std::nullopt, "for the crêpes")));
    // This one would match "cafe" too, so its absence from the results shows that a search stays
    // within the caller's own receipts.
    runTask(bo->api->createReceipt(receiptIn("r-bo", "Café Bo", day(4))));
    // "crepes" can only match through the note, as that merchant is "Market". "e" matches all
    // three of the caller's receipts, by way of é and Ä-containing words too, and fixes the
    // newest-first order. "%" must find nothing, which shows it is taken literally and not as an
    // SQL wildcard.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"cafe", {"r-1"}},
        {"CAFÉ", {"r-1"}},
        {"backerei", {"r-2"}},
        {"crepes", {"r-3"}},
        {"e", {"r-3", "r-2", "r-1"}},
        {"nothing", {}},
        {"%", {}},
    };
    for (const auto& [q, expected] : cases) {
        EXPECT_EQ(ids(runTask(ana->api->receipts(q)).items()), expected) << q.toStdString();
    }
}

TEST_F(LibraryTest, FilesAreServedByReceiptWithTheThumbnailOrTheFullFile) {
    // Three receipts cover the cases: file with thumbnail, file alone, and no file at all.
    runTask(ana->api->createReceipt(
        receiptIn("r-thumb", "A", day(1), upload(*ana, kJpeg), upload(*ana, kJpegThumb, true))));
    runTask(ana->api->createReceipt(receiptIn("r-full", "B", day(2), upload(*ana, kJpeg))));
    runTask(ana->api->createReceipt(receiptIn("r-none", "C", day(3))));
    EXPECT_TRUE(runTask(ana->api->receipt("r-thumb")).hasThumb());
    const api::FileUrls urls(ana->client->config);
    EXPECT_EQ(runTask(ana->client->download(urls.receipt("r-thumb"))).bytes, kJpeg);
    EXPECT_EQ(runTask(ana->client->download(urls.receipt("r-thumb", true))).bytes, kJpegThumb);
    // Asking for a thumbnail that was never stored falls back to the full file instead of failing.
    EXPECT_EQ(runTask(ana->client->download(urls.receipt("r-full", true))).bytes, kJpeg)
        << "no thumbnail stored";
    EXPECT_EQ(test::failureOf(ana->client->download(urls.receipt("r-none")))->status, 404);
    // Someone else's receipt, and a file key in place of a receipt id, are not found.
    const api::FileUrls bosUrls(bo->client->config);
    EXPECT_EQ(test::failureOf(bo->client->download(bosUrls.receipt("r-full")))->status, 404);
    // The key is the caller's own and valid, but the address takes receipt ids only, so even the
    // owner gets 404.
    const QString key = upload(*ana, kJpeg);
    EXPECT_EQ(test::failureOf(ana->client->download(urls.receipt(key)))->status, 404);
}

TEST_F(LibraryTest, UploadsAreSniffedAndKeptOnlyForImagesAndPdf) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool thumb;
        QString mime;  // empty: refused
    };
    // Samples with NUL bytes need an explicit length, or they would end at the first one. The HEIC
    // literal is split after \x18 because the following "f" is a hex digit and would be read as
    // part of the escape.
    const std::vector<Case> cases = {
        {"JPEG", kJpeg, false, "image/jpeg"},
        {"PNG", QByteArray("\x89PNG\r\n\x1A\n....", 12), false, "image/png"},
        {"WebP", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), false, "image/webp"},
        {"GIF", QByteArray("GIF89a\x01\0\x01\0", 10), false, "image/gif"},
        {"BMP", QByteArray("BM") + QByteArray(40, '\0'), false, "image/bmp"},
        {"HEIC",
         QByteArray("\0\0\0\x18"
                    "ftypheic\0\0\0\0",
                    16),
         false, "image/heic"},
        {"PDF", kPdf, false, "application/pdf"},
        {"a PDF as a thumbnail", kPdf, true, {}},
        {"HTML called a JPEG", "<html><script>alert(1)</script>", false, {}},
        {"empty", {}, false, {}},
        {"a ZIP", QByteArray("PK\x03\x04rest", 8), false, {}},
    };
    for (const Case& c : cases) {
        // Every sample is sent as x.jpg with a JPEG type, so any other type in the answer must
        // come from the bytes.
        const api::UploadFile file{c.bytes, std::nullopt, QStringLiteral("x.jpg"),
                                   QStringLiteral("image/jpeg")};
        if (c.mime.isEmpty()) {
            const auto failure = test::failureOf(ana->api->uploadReceipt(file, c.thumb));
            ASSERT_TRUE(failure) << c.what;
            EXPECT_EQ(failure->status, 400) << c.what;
            EXPECT_EQ(failure->code, "unsupportedFile") << c.what;
        } else {
            const auto uploaded = runTask(ana->api->uploadReceipt(file, c.thumb));
            EXPECT_EQ(uploaded.fileMime(), c.mime) << c.what << ": the bytes decide, not the client's label";
        }
    }
}

TEST_F(LibraryTest, UploadsNothingReferencesAreDeletedADayLater) {
    const QString kept = upload(*ana, kJpeg);
    const QString orphan = upload(*ana, kJpeg);
    const QString fresh = upload(*ana, kJpeg);
    runTask(ana->api->createReceipt(receiptIn("r-1", "A", day(1), kept)));
    // This is 25 hours, or 90,000,000 ms, which puts the aged rows clearly past the one-day limit.
    const qint64 dayAndMinute = 25LL * 60 * 60 * 1000;
    // Both the referenced and the unreferenced upload are aged, so the first can survive only
    // because a receipt uses it. The third is unreferenced but keeps its real time, so it can
    // survive only because it is young.
    db().exec("UPDATE files SET created_at = created_at - ? WHERE key IN (?, ?)",
              {dayAndMinute, kept.toStdString(), orphan.toStdString()});
    // The restart triggers the sweep without waiting for a scheduled run. The data directory has
    // to outlast the stop for this to work.
    process.stop();
    process.start();  // the sweep also runs at start
    const auto left = db().query("SELECT key FROM files ORDER BY key");
    QStringList keys;
    for (const auto& row : left) {
        keys.append(QString::fromStdString(std::get<std::string>(row[0])));
    }
    EXPECT_TRUE(keys.contains(kept));
    EXPECT_TRUE(keys.contains(fresh)) << "younger than a day";
    EXPECT_FALSE(keys.contains(orphan));
    // Each upload is stored under its key as the file name, and the sweep must remove the file as
    // well as the row.
    EXPECT_FALSE(QFile::exists(process.dataDir() + "/files/" + orphan));
    EXPECT_TRUE(QFile::exists(process.dataDir() + "/files/" + kept));
}

TEST_F(LibraryTest, StatementSettingsKeepTheirLimits) {
    const auto user = runTask(ana->api->me());
    EXPECT_EQ(user.pdfPadTop(), 22) << "a new account starts at 22 mm";
    EXPECT_EQ(user.pdfPadBottom(), 22);
    // The limits are inclusive, 6 to 80, and are tested on both sides of each edge.
    const std::vector<std::pair<int, bool>> margins = {{5, false}, {6, true}, {80, true}, {81, false}};
    int top = 22;
    int bottom = 22;
    for (const auto& [value, accepted] : margins) {
        // The bottom margin sent is always a valid new value, so a refused top would show up if
        // the pair were saved by halves. Starting from 22/22, 5 is refused, 6 gives 6/23, 80 gives
        // 80/24, and 81 sent with 25 leaves 80/24.
        const auto failure = test::failureOf(
            ana->api->updatePdfSettings(api::PdfSettingsUpdate({.padTop = value, .padBottom = bottom + 1})));
        EXPECT_EQ(!failure, accepted) << value;
        if (failure) {
            EXPECT_EQ(failure->status, 400) << value;
            EXPECT_EQ(failure->code, "invalid") << value;
        } else {
            top = value;
            bottom += 1;
        }
        // A refused pair changes neither margin.
        const auto user = runTask(ana->api->me());
        EXPECT_EQ(user.pdfPadTop(), top) << value;
        EXPECT_EQ(user.pdfPadBottom(), bottom) << value;
    }

    // The prefix for PNG is 22 characters long, which is why the cases below use mid(22) to get
    // the bare Base64 and left(30) to break the line after its first 8 characters.
    const QString png =
        QStringLiteral("data:image/png;base64,") + QByteArray("\x89PNG\r\n\x1A\n-png-", 13).toBase64();
    const QString jpeg = QStringLiteral("data:image/jpeg;base64,") + kJpeg.toBase64();
    // The limit of 4,194,304 characters counts the whole data URL including its 22-character
    // prefix, so this one has 4,194,308. Its content is no image either, so the expected 413 shows
    // that the length is judged before the content.
    const QString tooLong = QStringLiteral("data:image/png;base64,") +
                            QString(4'194'304 - 22 + 4, QLatin1Char('A'));  // over by four characters
    struct Case {
        const char* what;
        QString background;
        int status;  // 0: accepted
        QString code;
    };
    const std::vector<Case> cases = {
        {"PNG", png, 0, {}},
        {"JPEG", jpeg, 0, {}},
        {"a PNG labelled JPEG", QStringLiteral("data:image/jpeg;base64,") + png.mid(22), 400, "invalidImage"},
        {"GIF bytes", QStringLiteral("data:image/png;base64,") + QByteArray("GIF89a....").toBase64(), 400,
         "invalidImage"},
        {"Base64 with a line break", png.left(30) + "\n" + png.mid(30), 400, "invalidImage"},
        {"Base64 without its padding", QStringLiteral("data:image/png;base64,iVBORw0KGgotcG5nLQ"), 400,
         "invalidImage"},
        {"a scheme in capitals", QStringLiteral("DATA:image/png;base64,") + png.mid(22), 400, "invalidImage"},
        {"over-long", tooLong, 413, "tooLarge"},
    };
    QStringList keys;
    for (const Case& c : cases) {
        if (c.status == 0) {
            const auto saved = runTask(ana->api->setPdfBackground(c.background));
            EXPECT_TRUE(saved.ok()) << c.what;
            // The key returned by the save must be the one the account now points to, and the
            // background must read back character for character.
            EXPECT_EQ(runTask(ana->api->me()).pdfBgKey(), saved.key()) << c.what;
            EXPECT_EQ(runTask(ana->api->pdfBackground()).background(), c.background) << c.what;
            keys.append(saved.key());
        } else {
            const auto failure = test::failureOf(ana->api->setPdfBackground(c.background));
            ASSERT_TRUE(failure) << c.what;
            EXPECT_EQ(failure->status, c.status) << c.what;
            EXPECT_EQ(failure->code, c.code) << c.what;
        }
    }
    // Every stored background gets a key of its own, also the same image stored again.
    keys.append(runTask(ana->api->setPdfBackground(jpeg)).key());
    // A set drops duplicates, so equal sizes mean that the keys of the PNG, the JPEG and the
    // repeated JPEG all differ.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(runTask(ana->api->pdfBackground()).background(), jpeg) << "refusals left the last one";
}

}  // namespace
