// The receipt feed, lookup, views and section against the real stand-in server over loopback,
// with the query cache in a real database file.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/local_stores.h"
#include "features/receipts/public/attachment_writes.h"
#include "features/receipts/public/pending_receipts.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipt_section.h"
#include "features/receipts/public/receipt_views.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::receipts;
using platform::PickedImage;
namespace images = tobrix::receipts::testimages;

namespace {

// Drives widgets, query cache and HTTP client together, so a test sees what a user would see after
// a real round trip. A test first starts the server, then signs in, which builds the loaders,
// writers and upload jobs on that connection, and then hands services() to the widget under test.
// A changed attachment takes one road: the write object passes an event to the cache and has the
// loader forget the old files before the target's version is bumped. Results arrive through the
// event loop, so the tests wait for a state instead of expecting it right after a call.
QCoro::Task<std::shared_ptr<ThumbCache>> viewsCacheAt(QString root, QString userId) {
    co_return std::make_shared<ThumbCache>(thumbCacheDirectory(root, userId));
}

// Stands in for the step between picking and uploading and hands the picture on unchanged, so the
// pixel sizes checked later follow from the upload alone.
QCoro::Task<std::optional<PickedImage>> viewsPreparedAsIs(QWidget*, PickedImage image) {
    co_return image;
}

QCoro::Task<QByteArray> viewsNoWeb(QUrl) {
    throw std::runtime_error("no web in tests");
    // Not reached, yet the keyword makes this function a coroutine. Without it the exception would
    // leave the plain call instead of being kept in the task and raised where that is awaited.
    co_return QByteArray();
}

// Answers a pick with whatever the test last put in next. The value is copied out and not cleared,
// so a second pick would return the same picture.
class OnePicker final : public platform::ReceiptPicker {
  public:
    std::optional<PickedImage> next;
    QList<platform::ReceiptSource> sources() const override { return {platform::ReceiptSource::file}; }
    QCoro::Task<std::optional<PickedImage>> pick(platform::ReceiptSource) override { co_return next; }
    QCoro::Task<std::optional<platform::PickedPdf>> pickPdf() override { co_return std::nullopt; }
};

// Reports no image, which keeps the tests independent of what the machine's clipboard happens to
// hold.
class NoClipboard final : public platform::ReceiptClipboard {
  public:
    QCoro::Task<std::optional<PickedImage>> readImage() override { co_return std::nullopt; }
};

// One signed-in person on the real stand-in server with the attachment services wired as the app
// wires them.
class ReceiptViewsServerTest : public ::testing::Test {
  protected:
    // The body runs once the members exist, so window_ can be handed out here. Strings, toasts and
    // commands are attached to it before any test content is added.
    ReceiptViewsServerTest() : online_(true) {
        new l10n::StringsScope(english(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        new ui::ScreenCommandScope(&commands_, &window_);
        layout_ = new QVBoxLayout(&window_);
        window_.resize(420, 700);
    }
    // The body of a destructor runs before the members go, so the stores are closed while the
    // cache users declared after them still exist.
    ~ReceiptViewsServerTest() override { stores_.close(); }

    static std::shared_ptr<const l10n::Translator> english() {
        // A function-local static: the catalogs are loaded on the first call and shared by later
        // fixtures in the same process.
        static const auto catalogs = l10n::BundledCatalogs::load();
        return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
    }

    // The origin is read only after the server has started, so the client and the API on top of it
    // cannot be built in the constructor.
    void startServer(const QStringList& arguments = {}) {
        server_.start(arguments);
        client_ = std::make_unique<api::ApiClient>(api::ApiConfig{server_.origin()}, tokens_);
        api_ = std::make_unique<api::TobrixApi>(*client_);
    }

    // Needs startServer() first, because client_ and api_ are dereferenced here. The tokens are
    // stored before anything that sends requests is built.
    void signIn(const api::AuthResponse& session) {
        test::runTask(tokens_.setTokens(session.accessToken(), session.refreshToken()));
        user_ = session.user().id();
        const QString root = dir_.filePath(QStringLiteral("cache"));
        const QString user = user_;
        // Captures root by value: the opener is kept by both loaders and can run after this method
        // has returned.
        const ThumbCacheOpener opener = [root](QString id) { return viewsCacheAt(root, std::move(id)); };
        attachments_ = std::make_shared<AttachmentLoader>(*client_, opener, user);
        files_ = std::make_shared<ReceiptFileLoader>(*client_, opener, user);
        // The first callback brings the write to the query cache, the second drops the stored
        // pictures of the same target. Both reach into the fixture, so writes_ must not outlive
        // it.
        writes_ = std::make_unique<AttachmentWrites>(
            *api_, [this](data::CacheEvent event) { return cache_.apply(event); },
            [this](AttachmentTarget target) { return forgetThenBump(std::move(target)); });
        uploader_ = std::make_shared<AttachmentUploader>(*api_, encodeReceiptJpegAsync);
        // The uploader is looked up when a job asks for it, and a finished upload is attached
        // through writes_, so it takes the same cache and version steps as a direct change.
        jobs_ = std::make_unique<PendingReceipts>(
            nullptr, [this] { return uploader_; },
            [this](AttachmentTarget target, api::TxAttachment attachment) {
                return writes_->set(std::move(target), std::move(attachment));
            });
    }

    QCoro::Task<> forgetThenBump(AttachmentTarget target) {
        // The forgetting is awaited before the bump. In the other order, whoever reacts to the new
        // version could still be given the old picture from the cache.
        co_await attachments_->forget(target);
        versions_.bump(target);
    }

    // Call it only after signIn(): api_ is dereferenced at once and jobs_ is passed as a plain
    // pointer. Each call makes a new bundle, but the bundles share the fixture's loaders,
    // versions, jobs and picker, so two widgets see the same state.
    ReceiptSectionServices services() {
        ReceiptSectionServices s;
        s.views.online = &online_;
        s.views.versions = &versions_;
        s.views.attachments = [this] { return std::static_pointer_cast<AttachmentSource>(attachments_); };
        s.views.receiptFiles = [this] { return std::static_pointer_cast<ReceiptFileSource>(files_); };
        s.views.fetchWeb = viewsNoWeb;
        s.jobs = jobs_.get();
        s.setAttachment = [this](AttachmentTarget target, std::optional<api::TxAttachment> attachment) {
            return writes_->set(std::move(target), std::move(attachment));
        };
        // Shared with the fixture, which lets a test choose the picture after the section has been
        // built.
        s.picker = picker_;
        s.clipboard = std::make_shared<NoClipboard>();
        s.prepare = viewsPreparedAsIs;
        s.watchExpenseAttachment = expenseAttachmentWatch(*api_, cache_);
        return s;
    }

    // Adding to the layout makes the window the parent, so the caller does not delete the widget.
    // Pending events are processed once, and the same pointer comes back for use in one
    // expression.
    QWidget* show(QWidget* content) {
        layout_->addWidget(content);
        window_.show();
        QCoreApplication::processEvents();
        return content;
    }

    data::testsupport::LocalStores stores_;
    // This reference and the next point into stores_, which therefore has to be declared first.
    QTemporaryDir& dir_ = stores_.dir;
    data::QueryClient& cache_ = stores_.cache;
    platform::Watched<bool> online_;
    test::ServerProcess server_;
    // Members are destroyed in reverse order: api_ goes before the client_ it was built on, and
    // client_ before these tokens. Keep that order when adding members.
    api::MemoryTokenStore tokens_;
    std::unique_ptr<api::ApiClient> client_;
    std::unique_ptr<api::TobrixApi> api_;
    QString user_;
    AttachmentVersions versions_;
    std::shared_ptr<AttachmentLoader> attachments_;
    std::shared_ptr<ReceiptFileLoader> files_;
    std::unique_ptr<AttachmentWrites> writes_;
    std::shared_ptr<AttachmentUploader> uploader_;
    std::unique_ptr<PendingReceipts> jobs_;
    std::shared_ptr<OnePicker> picker_ = std::make_shared<OnePicker>();
    QWidget window_;
    ui::ToastController* toasts_;
    ui::ScreenCommands commands_;
    QVBoxLayout* layout_;
};

// The server prints the demo password at its start. The capture runs up to the next white space,
// and without a match the result is an empty string, which shows up as a failed login.
QString demoPassword(const QString& output) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)")).match(output);
    return match.captured(1);
}

}  // namespace

// Takes one section from add through job to attachment and back to add, and asks the server at the
// end whether the file is really gone.
TEST_F(ReceiptViewsServerTest, AnImageAddedToAnExpenseUploadsShowsAndGoes) {
    startServer();
    signIn(test::runTask(api_->registerAccount(api::RegisterInput(
        {.name = "Ana", .email = "ana@example.org", .password = "correct horse", .locale = "en"}))));
    test::runTask(client_->request(
        QStringLiteral("POST"), QStringLiteral("/groups"),
        {.body = api::GroupCreate({.id = "g1", .name = "Trip", .currency = "EUR"}).toJson()}));
    // The payer's single split carries the full 2400 cents, so the split adds up to the amount.
    const api::ExpenseCreate body(
        {.id = "e-sec",
         .groupId = "g1",
         .description = "Dinner",
         .amountCents = 2400,
         .currency = "EUR",
         .paidById = user_,
         .occurredAt = "2026-12-01T19:00:00.000Z",
         .splits = QList<api::SplitInput>{api::SplitInput({.userId = user_, .amountCents = 2400})}});
    test::runTask(
        client_->request(QStringLiteral("POST"), QStringLiteral("/expenses"), {.body = body.toJson()}));

    // The edit row of the expense sheet: the section of the stored expense.
    ReceiptRowForm form;
    form.editedExpenseId = QStringLiteral("e-sec");
    QWidget* row = show(buildExpenseReceiptRow(nullptr, services(), form));
    ReceiptSection* section = nullptr;
    // The section is not expected to be there at once, since the row first has to learn about the
    // stored expense. The condition stores the pointer it finds.
    ASSERT_TRUE(test::waitUntil([&] { return (section = row->findChild<ReceiptSection*>()) != nullptr; }));
    EXPECT_EQ(section->body(), ReceiptSection::Body::add);

    // Set before addOrReplace(), because the picker answers with the value it holds at the time of
    // the pick.
    picker_->next = PickedImage{images::encoded(images::photo(1600, 1200), "PNG"), "IMG_0042.png"};
    section->addOrReplace();
    ASSERT_TRUE(test::waitUntil([&] { return section->body() == ReceiptSection::Body::job; }));
    EXPECT_EQ(section->bodyWidget()->objectName(), QStringLiteral("receipt-uploading"));
    EXPECT_FALSE(section->handlesPaste());

    // Once attached, the refetched expense brings the picture: thumbnail first, then the full image.
    ASSERT_TRUE(test::waitUntil([&] { return section->body() == ReceiptSection::Body::attachment; },
                                std::chrono::seconds(30)));
    // The body widget is asked for again after the change of body; the one seen during the upload
    // belonged to the job.
    auto* image = qobject_cast<AttachmentImage*>(section->bodyWidget());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return image->showing() == PictureState::Show::full; }));
    EXPECT_EQ(image->model().state().value().thumb.has_value(), true);
    // The state can say full before the canvas has its picture, so this is a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] { return image->canvas()->hasPicture(); }));
    // The longer side is brought down from 1600 to 1400 and the other follows in proportion: 1200
    // * 1400 / 1600 = 1050.
    EXPECT_EQ(image->canvas()->picture().size(), QSize(1400, 1050));
    EXPECT_TRUE(section->findChild<QWidget*>("receipt-remove")->isVisibleTo(section));

    // Removal does not happen yet: the section asks first, and the test has to answer the dialog.
    section->remove();
    ui::ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (dialog = window_.findChild<ui::ConfirmDialog*>()) != nullptr; }));
    dialog->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return section->body() == ReceiptSection::Body::add; }));
    // Read straight from the API, past the query cache, so it shows the server's state and not
    // only what the section displays.
    EXPECT_FALSE(test::runTask(api_->expenseDetail("e-sec")).attachment().hasFile());
    EXPECT_FALSE(toasts_->current().has_value());
}

TEST_F(ReceiptViewsServerTest, TheDemoDataFeedsTheListTheLookupAndTheViews) {
    startServer({QStringLiteral("--demo")});
    signIn(
        test::runTask(api_->login(QStringLiteral("demo@tobrix.test"), demoPassword(server_.startOutput()))));

    // The feed of the unfiltered list: the first page from the cache, the rest through cursors.
    ReceiptsFeedController feed(
        QString(), [this](QString search, QString cursor) { return api_->receipts(search, cursor); });
    feed.keep(
        cache_.queryValue(receiptsQuery(*api_, QString()), &feed,
                          [&feed](const data::QueryState<api::ReceiptsPage>& state) { feed.build(state); }));
    ASSERT_TRUE(test::waitUntil([&] { return feed.feed().hasData; }));
    // Noted before more pages are loaded, as the size grows with each of them.
    const int firstPage = static_cast<int>(feed.feed().items.size());
    EXPECT_GT(firstPage, 0);
    while (feed.feed().nextCursor) {
        test::runTask(feed.loadMore());
        // Stops the test on a failed page. If such a page left the cursor in place, the loop would
        // not end.
        ASSERT_FALSE(feed.feed().loadMoreFailed);
    }
    EXPECT_EQ(feed.feed().items.size(), 35);
    QSet<QString> ids;
    for (const api::ReceiptCard& card : feed.feed().items) {
        ids.insert(card.id());
    }
    // The set drops repeated ids, so 35 here means that no card came twice across the page
    // borders.
    EXPECT_EQ(ids.size(), 35);

    // A receipt on the cached first page is never fetched alone; a later one is.
    const api::ReceiptCard onFirst = feed.feed().items.first();
    const api::ReceiptCard later = feed.feed().items.last();
    // The same query as the feed's, with the same empty search, so the lookup can find its card in
    // the page already cached.
    const auto watchFirst = [this](QObject* context, auto onState) {
        return cache_.queryValue(receiptsQuery(*api_, QString()), context, std::move(onState));
    };
    // Returns a watcher for one id. The id is copied into the inner lambda, which may be called
    // long after the argument is gone.
    const auto watchById = [this](const QString& id) {
        return [this, id](QObject* context, auto onState) {
            return cache_.queryValue(receiptQuery(*api_, id), context, std::move(onState));
        };
    };
    ReceiptLookup found(onFirst.id(), watchFirst, watchById(onFirst.id()));
    ASSERT_TRUE(test::waitUntil([&] { return found.result().value() && found.result().value()->card; }));
    EXPECT_EQ(*found.result().value()->card, onFirst);
    EXPECT_FALSE(found.fetchesById());
    // Only with more than one page does the last card lie outside the cached first one; otherwise
    // there would be nothing to fetch by id.
    if (firstPage < 35) {
        ReceiptLookup fetched(later.id(), watchFirst, watchById(later.id()));
        ASSERT_TRUE(
            test::waitUntil([&] { return fetched.result().value() && fetched.result().value()->card; }));
        EXPECT_TRUE(fetched.fetchesById());
        EXPECT_EQ(fetched.result().value()->card->id(), later.id());
    }

    // The tiles of the demo's kinds.
    const auto byMerchant = [&](const QString& merchant) {
        for (const api::ReceiptCard& card : feed.feed().items) {
            if (card.merchant() == merchant) {
                return card;
            }
        }
        // Ends the test with a clear reason instead of building a tile from an empty card.
        throw std::runtime_error("no such receipt");
    };
    auto* photo = new ReceiptThumb(byMerchant(QStringLiteral("Café Luna")), services().views);
    auto* pdf = new ReceiptThumb(byMerchant(QStringLiteral("Stadtwerke")), services().views);
    auto* inline_ = new ReceiptThumb(byMerchant(QStringLiteral("Old scan")), services().views);
    show(photo);
    show(pdf);
    show(inline_);
    ASSERT_TRUE(test::waitUntil([&] { return photo->showing() == PictureState::Show::full; }));
    EXPECT_EQ(QImage::fromData(*photo->model().state().value().picture()).size(), QSize(180, 280));
    // Checked after the photo has arrived, so the PDF tile had time to start a load as well and
    // still made none.
    EXPECT_EQ(pdf->model().loads(), 0);
    ASSERT_NE(inline_->legacy(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return inline_->legacy()->isSettled(); }));
    EXPECT_FALSE(inline_->legacy()->isUnavailable());

    // The latest trip dinner carries a receipt: its section shows the real picture.
    const QList<api::GroupSummary> groups = test::runTask(api_->groups());
    QString trip;
    for (const api::GroupSummary& group : groups) {
        if (group.name() == QStringLiteral("Lisbon trip")) {
            trip = group.id();
        }
    }
    ASSERT_FALSE(trip.isEmpty());
    // The loop has no break, so the last matching expense in the order of the activity wins. The
    // kind is tested first, which spares a detail request for other entries.
    QString dinner;
    const api::GroupDetail detail = test::runTask(api_->groupDetail(trip));
    for (const api::GroupActivity& item : detail.activity()) {
        const QString id = item.id();
        if (item.kind() == QLatin1String("expense") &&
            test::runTask(api_->expenseDetail(id)).attachment().hasFile()) {
            dinner = id;
        }
    }
    ASSERT_FALSE(dinner.isEmpty());
    ReceiptRowForm form;
    form.editedExpenseId = dinner;
    QWidget* row = show(buildExpenseReceiptRow(nullptr, services(), form));
    ReceiptSection* section = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (section = row->findChild<ReceiptSection*>()) != nullptr; }));
    // Expected without a wait: by the time the row has its section, the expense is known and so is
    // its attachment.
    ASSERT_EQ(section->body(), ReceiptSection::Body::attachment);
    auto* image = qobject_cast<AttachmentImage*>(section->bodyWidget());
    ASSERT_TRUE(test::waitUntil(
        [&] { return image->canvas()->hasPicture() && image->showing() == PictureState::Show::full; }));
    EXPECT_EQ(image->canvas()->picture().size(), QSize(900, 1400));

    // Look at it as a person would.
    const QString path =
        ui::shots::renderMatrix("receipts", "section-demo-dinner",
                                [this, dinner] {
                                    // The renderer gets a builder rather than a finished widget,
                                    // so the page, its form and its services are made anew for
                                    // each call. The id is captured by value.
                                    ReceiptRowForm f;
                                    f.editedExpenseId = dinner;
                                    auto* page = new QWidget();
                                    auto* column = new QVBoxLayout(page);
                                    column->addWidget(buildExpenseReceiptRow(page, services(), f));
                                    column->addStretch();
                                    return page;
                                },
                                {ui::shots::medium()});
    EXPECT_FALSE(path.isEmpty());
}
