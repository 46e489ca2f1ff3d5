// Receipt writes: the creation body, the PDF upload against a scripted service (its fallbacks),
// and the whole road of a receipt with a file against the real stand-in server.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/format/argument_error.h"
#include "core/src/time/zone_rules.h"
#include "data/src/outbox/outbox_request.h"
#include "data/tests/server_account.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/receipt_form.h"
#include "features/receipts/public/receipt_writes.h"
#include "features/receipts/public/scan_fill.h"
#include "features/receipts/tests/test_images.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::receipts;
using platform::PickedImage;
using platform::PickedPdf;
using test::runTask;

namespace {

// A one-page PDF, as a person would have one.
QByteArray onePagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the drawing before the bytes are returned: the painter goes first,
        // then the writer. Returned earlier, the buffer could hold an unfinished PDF.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 200), QStringLiteral("Invoice 42"));
    }
    return bytes;
}

// Turns a JSON null into a visible marker, so the tests can tell null from an empty text. A
// missing key is a third case: at() throws for it instead of yielding the marker. Use it for text
// fields only, as a number would make get() throw.
QString textOf(const core::Json& body, const char* key) {
    const core::Json& value = body.at(key);
    return value.is_null() ? QStringLiteral("<null>") : QString::fromStdString(value.get<std::string>());
}

}  // namespace

// The body keeps typed texts apart from blanks, leaves out amounts under a cent and dates the
// chosen day at the time of day of the clock, in UTC.
TEST(ReceiptCreateBody, FieldsFromTheTypedValuesAndTheFile) {
    // The body takes its time of day from this clock, so a fixed time makes the expected date text
    // exact.
    test::VirtualTime clock;
    // 2026-12-16 21:15:30.250 UTC, i.e. 22:15:30.250 in a zone one hour ahead.
    clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(21, 15, 30, 250), Qt::UTC).toMSecsSinceEpoch());
    // The offset is in milliseconds: 3,600,000 is one hour ahead of UTC.
    const core::FixedOffsetZone berlin(3'600'000);
    const UploadedReceiptFile image{"k-img", "image/jpeg", "receipt.jpg", QStringLiteral("k-thumb")};
    // Has a file but no thumbnail, so a null thumbnail key is also checked on a body whose other
    // file fields are filled.
    const UploadedReceiptFile pdf{"k-pdf", "application/pdf", "Stadtwerke.pdf", std::nullopt};

    // The first fields are what a person entered; amount, merchantSent and noteSent are what the
    // body must hold. An empty amount means that none is sent.
    struct Case {
        const char* name;
        qint64 cents;
        QString merchant;
        QString note;
        std::optional<UploadedReceiptFile> file;
        std::optional<qint64> amount;
        QString merchantSent;
        QString noteSent;
    };
    // Zero and one cent sit on both sides of the limit: 0 is left out, 1 is kept. The texts of
    // blanks only become empty texts, not null, while inner spaces as in "two rolls" stay.
    const Case cases[] = {
        {"plain", 1480, "Café Luna", "Lunch", std::nullopt, 1480, "Café Luna", "Lunch"},
        {"zero cents", 0, "Kiosk", "", std::nullopt, std::nullopt, "Kiosk", ""},
        {"spaces only", 1, "   ", "  \n", image, 1, "", ""},
        {"trimmed", 250, "  Bäckerei  ", " two rolls ", pdf, 250, "Bäckerei", "two rolls"},
    };
    for (const Case& c : cases) {
        // Names the row in each failure message of this round, since the checks below do not print
        // it themselves.
        SCOPED_TRACE(c.name);
        const api::ReceiptCreate body = receiptCreateBody(c.cents, "EUR", "2026-12-01", c.file, "client-1",
                                                          c.merchant, c.note, clock, &berlin);
        const core::Json json = body.toJson();
        // Every key is written, in this order.
        std::vector<std::string> keys;
        // Collects the keys in the order in which the JSON object yields them, so the comparison
        // fails for a missing, an added and a moved key alike.
        for (auto it = json.begin(); it != json.end(); ++it) {
            keys.push_back(it.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "merchant", "amountCents", "currency", "receiptDate",
                                                  "note", "fileKey", "fileMime", "fileName", "thumbKey"}));
        EXPECT_EQ(textOf(json, "id"), "client-1");
        EXPECT_EQ(textOf(json, "merchant"), c.merchantSent);
        EXPECT_EQ(textOf(json, "note"), c.noteSent);
        // Read from the body and not through textOf(), which handles texts and null but no
        // numbers.
        EXPECT_EQ(body.amountCents(), c.amount);
        // The clock stands on the 16th, but the chosen day is the 1st. Its local time 22:15:30.250
        // is put on that day and moved back by the one hour of the zone, giving 21:15:30.250Z on
        // the 1st.
        EXPECT_EQ(textOf(json, "receiptDate"), "2026-12-01T21:15:30.250Z");
        EXPECT_EQ(textOf(json, "fileKey"), c.file ? c.file->fileKey : "<null>");
        EXPECT_EQ(textOf(json, "fileMime"), c.file ? c.file->fileMime : "<null>");
        EXPECT_EQ(textOf(json, "fileName"), c.file ? c.file->fileName : "<null>");
        // Two things have to hold for a key: there is a file, and that file has a thumbnail. The
        // PDF row meets only the first.
        EXPECT_EQ(textOf(json, "thumbKey"), c.file && c.file->thumbKey ? *c.file->thumbKey : "<null>");
    }
}

// What the sheet hands on: an amount that does not read is 0 cents, so no amount; only a
// receipt without a file may wait in the outbox.
TEST(ReceiptCreateBody, TypedAmountsAndTheQueuedRoad) {
    test::VirtualTime clock;
    // Pairs of typed text and expected amount. "12,50" reads as 1250 cents, while a typed zero and
    // an unreadable text end alike, without an amount.
    for (const auto& [typed, sent] :
         std::vector<std::pair<QString, std::optional<qint64>>>{{"12,50", 1250},
                                                                {"0", std::nullopt},
                                                                {"0,00", std::nullopt},
                                                                {"abc", std::nullopt},
                                                                {"", std::nullopt}}) {
        // A new form in each round, so no amount is left over from the one before.
        ReceiptForm form("EUR", "2026-12-01", std::nullopt);
        form.setAmount(typed);
        const api::ReceiptCreate body = receiptCreateBody(form.amountCents(), form.currency(), form.day(),
                                                          std::nullopt, "c", "Shop", "", clock);
        EXPECT_EQ(body.amountCents(), sent) << typed.toStdString();
    }
    const api::ReceiptCreate plain =
        receiptCreateBody(100, "EUR", "2026-12-01", std::nullopt, "c-plain", "Shop", "", clock);
    const data::OutboxRequest queued = data::OutboxRequest::createReceipt(plain);
    // The queued request goes by the id of the receipt, so the entry in the outbox and the later
    // receipt can be matched.
    EXPECT_EQ(queued.id(), "c-plain");
    EXPECT_EQ(queued.body(), plain.toJson());
    const api::ReceiptCreate withFile = receiptCreateBody(
        100, "EUR", "2026-12-01", UploadedReceiptFile{"k", "image/jpeg", "receipt.jpg", std::nullopt},
        "c-file", "Shop", "", clock);
    // A body with a file key is refused when the request is made, before there is anything to
    // queue.
    EXPECT_THROW(data::OutboxRequest::createReceipt(withFile), core::ArgumentError);
}

// Note the different field order: a reading lists amount, date, currency and merchant, a fill
// lists merchant, amount text, date and currency. The closing flag is true in the rows where
// merchant, amount or date was filled; a currency alone leaves it false.
TEST(ScanFill, WhatAReadingFillsIn) {
    // The order counts: the first entry is the fallback for an amount read in a currency that is
    // not in this list.
    const QStringList mine{"EUR", "USD"};
    struct Case {
        const char* name;
        std::optional<ScanResult> result;
        ScanFill fill;
    };
    // Rows worth tracing: 1999 with USD becomes "19.99" and keeps USD, as the list has it. JPY is
    // not in the list, so 150000 is written with the two decimals of EUR as "1500.00" and no
    // currency is filled in. A date is taken only when the year comes first, and then without its
    // time.
    const Case cases[] = {
        {"nothing read", std::nullopt, ScanFill{}},
        {"only a currency", ScanResult{std::nullopt, std::nullopt, "USD", std::nullopt},
         ScanFill{std::nullopt, std::nullopt, std::nullopt, "USD", false}},
        {"date with a time", ScanResult{std::nullopt, "2026-12-03T18:22:00Z", std::nullopt, std::nullopt},
         ScanFill{std::nullopt, std::nullopt, "2026-12-03", std::nullopt, true}},
        {"date day first", ScanResult{std::nullopt, "03.12.2026", std::nullopt, std::nullopt}, ScanFill{}},
        {"zero cents", ScanResult{0, std::nullopt, std::nullopt, std::nullopt}, ScanFill{}},
        {"blank merchant", ScanResult{std::nullopt, std::nullopt, std::nullopt, "   "}, ScanFill{}},
        {"amount in the read currency", ScanResult{1999, std::nullopt, "USD", " Corner shop "},
         ScanFill{"Corner shop", "19.99", std::nullopt, "USD", true}},
        {"foreign currency: the first of mine", ScanResult{150000, std::nullopt, "JPY", std::nullopt},
         ScanFill{std::nullopt, "1500.00", std::nullopt, std::nullopt, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanFillOf(c.result, mine, "en"), c.fill) << c.name;
    }
    // No currencies of the user's own: euros; the amount is written for the language.
    EXPECT_EQ(scanFillOf(ScanResult{1250, std::nullopt, std::nullopt, std::nullopt}, {}, "de").amountText,
              QStringLiteral("12,50"));
}

// Dirty follows from typed text or a file. Ready needs more: without a file a merchant that is not
// blank, with a file a finished upload, and in both cases no earlier submission.
TEST(ReceiptForm, DirtyAndReady) {
    struct Case {
        const char* name;
        std::optional<QString> file;
        QString merchant;
        QString amount;
        QString note;
        bool uploaded;
        bool dirty;
        bool ready;
    };
    // The last two rows show the file's part: a merchant does not help while the upload runs, and
    // once it is done nothing has to be typed.
    const Case cases[] = {
        {"fresh, no file", std::nullopt, "", "", "", false, false, false},
        {"blank merchant", std::nullopt, "  ", "", "", false, false, false},
        {"amount only", std::nullopt, "", "12", "", false, true, false},
        {"note only", std::nullopt, "", "", "x", false, true, false},
        {"merchant", std::nullopt, "Kiosk", "", "", false, true, true},
        {"uploading", QStringLiteral("a.png"), "Kiosk", "", "", false, true, false},
        {"uploaded, nothing typed", QStringLiteral("a.png"), "", "", "", true, true, true},
    };
    for (const Case& c : cases) {
        // Giving a file name here tells the form that a file is on its way, which holds ready()
        // back until setFile() is called.
        ReceiptForm form("EUR", "2026-12-01", c.file);
        form.setMerchant(c.merchant);
        form.setAmount(c.amount);
        form.setNote(c.note);
        if (c.uploaded) {
            form.setFile(UploadedReceiptFile{"k", "image/jpeg", "receipt.jpg", std::nullopt});
        }
        // Day and currency never count.
        form.setDay("2026-11-02");
        // Changed before the checks, so a day or currency that did count would turn the untouched
        // rows dirty.
        form.setCurrency("USD");
        EXPECT_EQ(form.dirty(), c.dirty) << c.name;
        EXPECT_EQ(form.ready(), c.ready) << c.name;
        form.markSubmitted();
        // Holds for the rows that were ready a moment ago too, which keeps one form from being
        // sent twice.
        EXPECT_FALSE(form.ready()) << c.name;
    }
}

// The PDF goes as it is, as one "file" part of type "application/pdf" without the thumbnail
// field; an answer without type or name keeps the PDF type and the picked name.
TEST(ReceiptWritesPdf, UploadsTheFileAsItIsAndFillsInAMissingTypeAndName) {
    test::LoopbackHttpServer service;
    api::MemoryTokenStore tokens;
    // The scripted service does not issue tokens, so a pair is stored by hand before the client
    // sends its first request.
    runTask(tokens.setTokens("access", "refresh"));
    api::ApiClient client(api::ApiConfig{service.origin()}, tokens);
    api::TobrixApi api(client);
    // Built without an image uploader and without a text reader: uploading a PDF needs neither,
    // and scan() must cope with the missing reader.
    ReceiptWrites writes(api, nullptr, nullptr, [](data::CacheEvent) -> QCoro::Task<> { co_return; });
    const QByteArray pdf = onePagePdf();

    struct Case {
        QByteArray answer;
        UploadedReceiptFile expected;
    };
    // The first answer leaves type and name empty, so both come from the picked file. The second
    // fills them, and the service's own values win even though they differ from what was sent.
    const Case cases[] = {
        {R"({"fileKey":"k1","fileMime":"","fileName":""})",
         {"k1", "application/pdf", "Strom 2026.pdf", std::nullopt}},
        {R"({"fileKey":"k2","fileMime":"application/x-pdf","fileName":"strom.pdf"})",
         {"k2", "application/x-pdf", "strom.pdf", std::nullopt}},
    };
    for (const Case& c : cases) {
        // Forgets the previous round, so that the count of one below speaks for this upload alone.
        service.clearRequests();
        service.on("POST", "/api/v1/receipts/upload", test::ScriptedAnswer::data(c.answer));
        EXPECT_EQ(runTask(writes.uploadPdf(PickedPdf{pdf, "Strom 2026.pdf"})), c.expected);
        const QList<test::CapturedRequest> sent = service.requestsTo("POST", "/api/v1/receipts/upload");
        ASSERT_EQ(sent.size(), 1);
        const QByteArray& body = sent.first().body;
        EXPECT_TRUE(body.contains("name=\"file\"; filename=\"Strom 2026.pdf\""));
        EXPECT_TRUE(body.contains("Content-Type: application/pdf"));
        // The document's bytes appear unbroken in the request, so they were neither encoded as
        // text nor written anew.
        EXPECT_TRUE(body.contains(pdf));
        EXPECT_FALSE(body.contains("name=\"purpose\""));
    }
    // This desktop reads no text: nothing, and no request.
    service.clearRequests();
    EXPECT_EQ(runTask(writes.scan(pdf)), std::nullopt);
    // The same question with a reader in place. Here a picture is passed, and the answer is still
    // nothing.
    ReceiptWrites device(api, nullptr, std::make_shared<DeviceReceiptTextReader>(),
                         [](data::CacheEvent) -> QCoro::Task<> { co_return; });
    EXPECT_EQ(runTask(device.scan(testimages::paperReceipt(200, 300))), std::nullopt);
    // Covers both scans, as the requests were cleared before the first of them.
    EXPECT_TRUE(service.requests().isEmpty());
}

// Against the stand-in: a picture and a PDF are stored and become receipts, each write tells the
// cache afterwards, deleting invalidates the deleted one, and a refused write tells nothing.
TEST(ReceiptWritesServer, FilesBecomeReceiptsAndEveryWriteInvalidatesTheReceipts) {
    test::ServerProcess server;
    server.start();
    auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    // Declared before the writers, whose callbacks hold a reference to it and append in the order
    // of the writes.
    std::vector<data::CacheEvent> events;
    auto uploader = std::make_shared<AttachmentUploader>(*ana->api, encodeReceiptJpegAsync);
    ReceiptWrites writes(*ana->api, uploader, std::make_shared<DeviceReceiptTextReader>(),
                         [&events](data::CacheEvent event) -> QCoro::Task<> {
                             events.push_back(std::move(event));
                             co_return;
                         });
    test::VirtualTime clock;

    // Stores the file only; there is no receipt yet. The PNG comes back as a JPEG under a fixed
    // name, so neither the type nor the name of the picked file survives, and a thumbnail is
    // stored with it.
    const UploadedReceiptFile picture =
        runTask(writes.uploadImage(PickedImage{testimages::paperReceipt(600, 900, "PNG"), "IMG_0042.png"}));
    EXPECT_EQ(picture.fileName, "receipt.jpg");
    EXPECT_EQ(picture.fileMime, "image/jpeg");
    EXPECT_TRUE(picture.thumbKey.has_value());
    // Unlike the picture, the PDF keeps its type and its name and gets no thumbnail.
    const UploadedReceiptFile pdf = runTask(writes.uploadPdf(PickedPdf{onePagePdf(), "Strom.pdf"}));
    EXPECT_EQ(pdf.fileMime, "application/pdf");
    EXPECT_EQ(pdf.fileName, "Strom.pdf");
    EXPECT_FALSE(pdf.thumbKey.has_value());
    // An upload alone changes no receipt, so the cache has not been told anything up to here.
    EXPECT_TRUE(events.empty());

    // The result of the upload goes into the body, which is why the file has to be stored before
    // the receipt is created.
    runTask(writes.createWithFile(
        receiptCreateBody(1480, "EUR", "2026-12-01", picture, "r-picture", "Café Luna", "", clock)));
    runTask(writes.createWithFile(
        receiptCreateBody(0, "EUR", "2026-12-02", pdf, "r-pdf", "Stadtwerke", "December", clock)));
    // Stops here on a wrong count, because the later checks rely on these two events being the
    // first.
    ASSERT_EQ(events.size(), 2u);
    for (const data::CacheEvent& event : events) {
        const auto* changed = std::get_if<data::EntityChanged>(&event);
        // get_if yields null when the event is of another kind, so this has to stop the test
        // before the pointer is used.
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->kind, data::ChangedKind::receipt);
        // A creation names no id and so speaks for the receipts as a whole; the removal further
        // down names the one it deleted.
        EXPECT_FALSE(changed->id.has_value());
    }
    const api::ReceiptCard storedPicture = runTask(ana->api->receipt("r-picture"));
    EXPECT_TRUE(storedPicture.hasFile());
    EXPECT_TRUE(storedPicture.hasThumb());
    EXPECT_EQ(storedPicture.amountCents(), 1480);
    const api::ReceiptCard storedPdf = runTask(ana->api->receipt("r-pdf"));
    EXPECT_EQ(storedPdf.fileMime(), "application/pdf");
    EXPECT_FALSE(storedPdf.hasThumb());
    // The receipt was created with 0 cents. It comes back without an amount rather than with a
    // zero.
    EXPECT_FALSE(storedPdf.amountCents().has_value());

    runTask(writes.remove("r-pdf"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<data::EntityChanged>(events.back()).id, QStringLiteral("r-pdf"));
    // Asking for the deleted receipt has to fail at the server, which shows that more than the
    // event took place.
    EXPECT_THROW(runTask(ana->api->receipt("r-pdf")), api::ApiError);

    // Refused: another person's file key. Nothing reaches the cache.
    auto ben = data::testsupport::signUp(server.origin(), QStringLiteral("Ben"));
    // Writes into the same list as the first account's object, so one count at the end covers
    // both.
    ReceiptWrites bens(*ben->api, nullptr, nullptr, [&events](data::CacheEvent event) -> QCoro::Task<> {
        events.push_back(std::move(event));
        co_return;
    });
    // The picture's key came from the other account's upload, and the service refuses it for this
    // one. The exception reaches the caller, and the event that follows a successful write is not
    // sent.
    EXPECT_THROW(runTask(bens.createWithFile(
                     receiptCreateBody(100, "EUR", "2026-12-03", picture, "r-ben", "Copy", "", clock))),
                 api::ApiError);
    // The receipt exists but belongs to the first account, so this refusal is about the owner and
    // not about an unknown id.
    EXPECT_THROW(runTask(bens.remove("r-picture")), api::ApiError);
    // Still the two creations and the one removal from before.
    EXPECT_EQ(events.size(), 3u);
}
