/*
 * Drives the offline banner and outbox sheet through a whole send path: a request is queued in a
 * temporary database, goes out through the API client, and its outcome returns as watched items
 * that the widgets render. OfflineViewsTest owns that chain, and its helpers switch the link,
 * queue groups and pump events. Changes reach the widgets asynchronously, so a test has to settle
 * or wait before it reads them. The tests without the fixture check editor choice, entry texts and
 * draft stores on hand-built items and a FakeSession.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/api_client.h"
#include "api/src/session_source.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/outbox_fixture.h"
#include "data/tests/server_account.h"
#include "features/offline/public/offline.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::offline;
using data::OutboxItem;
using data::OutboxOp;
using data::OutboxRequest;

namespace {

// Users differ only in their id, which is written over the parsed JSON last. Two calls with one id
// give equal but separate objects, as a refreshed session would.
std::shared_ptr<const api::AuthUser> user(const QString& id) {
    core::Json json = core::Json::parse(R"({"email":"a@example.com","image":null,"role":"user",
        "locale":"en","currencies":"EUR","theme":"light","hiddenNavItems":"","pdfBgKey":null,
        "pdfPadTop":0,"pdfPadBottom":0,"hasPassword":true,"googleLinked":false,"appleLinked":null,
        "deletionScheduledAt":null,"aiConsentAt":null,"name":"Tester"})");
    json["id"] = id.toStdString();
    return std::make_shared<const api::AuthUser>(api::AuthUser::fromJson(json));
}

// A session switched by hand. Each signIn builds a new user object and notifies, even for the id
// that is already signed in; the draft store test depends on that.
class FakeSession final : public api::SessionSource {
  public:
    api::SessionState state;
    api::SessionState current() const override { return state; }
    void signIn(const QString& id) { set({api::SessionStatus::authed, user(id), false}); }
    void signOut() { set({api::SessionStatus::guest, nullptr, false}); }
    void set(api::SessionState next) {
        state = std::move(next);
        // The state is stored before this call, so a listener that asks current() during the
        // notification already reads the new session.
        notifySession(state);
    }
};

std::shared_ptr<const l10n::Translator> english() {
    // Loaded on the first call and kept for the whole process; later calls only build a new
    // translator over the same catalogs.
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

// Sets nothing but the request, so state and failure keep their defaults and the item starts as
// one that was not refused. The items share the id c1, which does no harm because they are never
// put into an outbox together.
OutboxItem itemOf(OutboxOp op, const char* body, data::OutboxParams params = {}) {
    return OutboxItem{.request = OutboxRequest::restore(op, QStringLiteral("c1"), core::Json::parse(body),
                                                        std::move(params))};
}

// processEvents leaves deferred deletions pending when no event loop is running, so they are sent
// explicitly. Without the middle step, findChild and tiles() could still return widgets already
// given to deleteLater. The last pass handles whatever the deletions posted.
void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The real outbox on a temporary database, sending through the real client to the real stand-in
// server, with the offline views in a window.
class OfflineViewsTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of their declaration: the monitor takes link_ and
    // time_, and the cache takes db_ and monitor_, so those must stay declared earlier. What
    // depends on the running server is built in the body, after start().
    OfflineViewsTest()
        : appearance_({.reducedMotion = true}),
          time_(data::testsupport::kStart),
          db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(
              true, link_, [] { return data::testsupport::alwaysReachable(); }, time_),
          cache_(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_, time_, time_),
          online_(monitor_) {
        server_.start();
        client_ = std::make_unique<api::ApiClient>(api::ApiConfig{server_.origin()}, tokens_);
        sender_ = std::make_unique<data::ApiOutboxSender>(*client_);
        // The account is registered and signed in before the outbox exists, so the outbox finds an
        // owner from its first question on.
        owner_ = data::testsupport::registerAccount(*client_, tokens_, QStringLiteral("offline@example.com"));
        session_.signIn(owner_);
        outbox_ = std::make_unique<data::Outbox>(
            cache_,
            [this]() -> std::optional<QString> {
                // Read from the session at each call, not captured once: after signOut the same
                // outbox gets no owner, and after another signIn the new one.
                return session_.state.user ? std::optional<QString>(session_.state.user->id()) : std::nullopt;
            },
            db_, monitor_, *sender_, time_, time_);
        items_ = std::make_unique<OutboxItems>(session_, *outbox_);

        // Lets show() lay out the widgets and make them count as visible without putting a window
        // on the screen.
        window_.setAttribute(Qt::WA_DontShowOnScreen);
        window_.resize(420, 760);
        ui::installTheme(&window_, ui::resolveTheme(ui::ThemePreference::light, false, false, false));
        new l10n::StringsScope(english(), &window_);
        toasts_ = new ui::ToastHost(&window_);
        window_.show();
        QApplication::setActiveWindow(&window_);
    }

    ~OfflineViewsTest() override {
        // A pass still running uses the sender, the client and the database, so it must end before
        // any of them goes.
        test::waitUntil([this] { return !outbox_->isRunning(); });
        // Taken down from the outside in: the banner was built over the items and the outbox, the
        // items over the outbox, and the outbox over the database. Tests that create no banner
        // leave the pointer null, and deleting null does nothing.
        delete banner_;
        items_.reset();
        outbox_.reset();
        test::runTask(db_.close());
    }

    OfflineServices services(std::vector<OutboxEditor> editors = {}) {
        return OfflineServices{*outbox_, *items_, online_.value(), std::move(editors)};
    }

    // Settles before returning, so a test can read the banner text on the next line.
    void goOffline() {
        link_.setUp(false);
        settle();
    }
    // Does not wait for a sending pass; a test that needs the outcome has to replay or wait for
    // the outbox itself.
    void goOnline() {
        link_.setUp(true);
        settle();
    }

    // Each call takes a new client id, so groups stay separate entries even under one name. The
    // currency is open so that a test can provoke a refusal: the server rejects "EURO".
    OutboxRequest group(const QString& name, const QString& currency = QStringLiteral("EUR")) {
        return data::testsupport::groupRequest(name, data::newClientId(), currency);
    }
    // Queues and waits until the outcome reached the watched items (the table's notification is
    // asynchronous).
    void queue(const OutboxRequest& request) {
        test::runTask(outbox_->submit(request));
        test::waitUntil([this] { return !outbox_->isRunning(); });
        // The table is read directly to learn how many rows to expect, and the watched list is
        // then pumped until it has as many. With one group waiting offline and a second just
        // queued, that means waiting for 2.
        const QList<OutboxItem> rows = test::runTask(outbox_->items());
        test::waitUntil([this, rows] {
            settle();
            return items_->items().value().size() == rows.size();
        });
        settle();
    }
    // Waits until the banner shows `text` (empty: hidden).
    bool bannerReads(const QString& text) {
        return test::waitUntil([this, text] {
            settle();
            return banner_->banner()->text() == text;
        });
    }
    // Keeps the order of the watched items, which is how the undo test sees where an entry
    // returns. A body without a name gives an empty string.
    QStringList queuedNames() const {
        QStringList names;
        for (const OutboxItem& item : items_->items().value()) {
            names << core::toQString(item.request.body().value("name", std::string()));
        }
        return names;
    }

    ui::OutboxPanel* openSheet(std::vector<OutboxEditor> editors = {}) {
        // The task is spawned and not run to its end, so the test can go on and click inside the
        // open sheet. The result is null if no panel came up.
        core::spawn(showOutboxSheet(&window_, services(std::move(editors))), QStringLiteral("test sheet"));
        settle();
        return window_.findChild<ui::OutboxPanel*>();
    }
    // Searched anew at each call because discarding changes the set of tiles; do not hold the list
    // across a change.
    QList<QWidget*> tiles() const { return window_.findChildren<QWidget*>(QStringLiteral("outboxEntry")); }

    ui::ScopedAppearance appearance_;
    QTemporaryDir dir_;
    test::VirtualTime time_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    data::QueryClient cache_;
    data::IsOnline online_;
    test::ServerProcess server_;
    api::MemoryTokenStore tokens_;
    std::unique_ptr<api::ApiClient> client_;
    std::unique_ptr<data::ApiOutboxSender> sender_;
    QString owner_;
    FakeSession session_;
    std::unique_ptr<data::Outbox> outbox_;
    std::unique_ptr<OutboxItems> items_;
    QWidget window_;
    ui::ToastHost* toasts_ = nullptr;
    // Created only by the test that needs it, and deleted by the destructor ahead of the items and
    // the outbox it reads.
    AppOfflineBanner* banner_ = nullptr;
};

TEST_F(OfflineViewsTest, BannerCountsFollowTheOutboxAndTheSession) {
    banner_ = new AppOfflineBanner(services(), &window_);
    ui::OfflineBanner* pill = banner_->banner();
    settle();
    EXPECT_FALSE(pill->isShown()) << "online with nothing queued: no banner";

    goOffline();
    EXPECT_EQ(pill->text(), "You’re offline.");
    // With nothing queued there is nothing to open, so the pill has no tap target even while it is
    // shown.
    EXPECT_EQ(pill->tapTarget(), nullptr);
    queue(group(QStringLiteral("Trip")));
    queue(group(QStringLiteral("Flat")));
    EXPECT_TRUE(bannerReads("You’re offline. · 2 waiting")) << pill->text().toStdString();
    EXPECT_NE(pill->tapTarget(), nullptr);

    // Back online, sending: the service takes both; a third is refused and waits for the user.
    goOnline();
    // Runs a pass to its end here, so the check does not depend on what the change of link may
    // have started.
    test::runTask(outbox_->replay());
    EXPECT_TRUE(bannerReads(QString())) << pill->text().toStdString();
    // The link is up, so this goes out during queue(); the server refuses the four-letter currency
    // and the row stays as not sent.
    queue(group(QStringLiteral("Bad"), QStringLiteral("EURO")));
    EXPECT_TRUE(bannerReads("1 not sent")) << pill->text().toStdString();
    goOffline();
    // Queued with the link down, so it only waits, while the refused row keeps its own count: 1
    // waiting and 1 not sent.
    queue(group(QStringLiteral("Later")));
    EXPECT_TRUE(bannerReads("You’re offline. · 1 waiting · 1 not sent")) << pill->text().toStdString();

    // Another user's rows are not counted; signed out, nothing is.
    session_.signOut();
    settle();
    EXPECT_EQ(pill->text(), "You’re offline.");
    EXPECT_EQ(pill->tapTarget(), nullptr);
    // The rows stayed in the table while signed out, so both counts return without queueing
    // anything again.
    session_.signIn(owner_);
    settle();
    EXPECT_EQ(pill->text(), "You’re offline. · 1 waiting · 1 not sent");
    session_.signIn(QStringLiteral("someone-else"));
    settle();
    EXPECT_EQ(pill->text(), "You’re offline.");
}

TEST_F(OfflineViewsTest, SheetDiscardsWithUndoAndSendsNowOnceOnline) {
    goOffline();
    queue(group(QStringLiteral("Alpha")));
    queue(group(QStringLiteral("Bravo")));
    queue(group(QStringLiteral("Charlie")));
    ui::OutboxPanel* panel = openSheet();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(tiles().size(), 3);
    EXPECT_EQ(panel->summary()->text(), "3 waiting");
    EXPECT_FALSE(panel->sendNowButton()->isButtonActive()) << "offline";
    EXPECT_NE(panel->sendNowWrapper()->note(), nullptr);
    // Groups have no editor: discard only.
    EXPECT_EQ(tiles()[1]->findChild<ui::AppButton*>(QStringLiteral("outboxEdit")), nullptr);

    // Index 1 is Bravo, the middle entry, so a wrong place after the undo would show in the order
    // of the names.
    QTest::mouseClick(tiles()[1]->findChild<ui::AppButton*>(QStringLiteral("outboxDiscard")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return queuedNames().size() == 2; }));
    settle();
    EXPECT_EQ(queuedNames(), (QStringList{"Alpha", "Charlie"}));
    EXPECT_EQ(tiles().size(), 2);
    const auto& toast = toasts_->controller()->current();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->text, "Entry discarded");
    EXPECT_EQ(toast->actionLabel, "Undo");
    // Calls the toast's action directly, with no click on the toast itself.
    toast->onAction();
    ASSERT_TRUE(test::waitUntil([this] { return queuedNames().size() == 3; }));
    EXPECT_EQ(queuedNames(), (QStringList{"Alpha", "Bravo", "Charlie"})) << "back at its old place";

    // Online: send now empties the outbox into the service.
    goOnline();
    test::waitUntil([this] { return !outbox_->isRunning(); });
    settle();
    // Going online may already have emptied the outbox, and then there is nothing left to press.
    // The panel is looked up again because the earlier pointer may not have outlived the rebuilds
    // since.
    if (!items_->items().value().isEmpty()) {
        panel = window_.findChild<ui::OutboxPanel*>();
        ASSERT_TRUE(panel->sendNowButton()->isButtonActive());
        QTest::mouseClick(panel->sendNowButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(test::waitUntil([this] {
        settle();
        return items_->items().value().isEmpty();
    }));
    settle();
    // Exactly three on the server: the entry restored by the undo was sent too, and none was
    // created twice.
    EXPECT_EQ(data::testsupport::serverGroupNames(*client_).size(), 3);
    EXPECT_NE(window_.findChild<ui::EmptyState*>(), nullptr);
}

TEST_F(OfflineViewsTest, SendNowRetriesARefusedCreationAndShowsItsReason) {
    queue(group(QStringLiteral("Bad"), QStringLiteral("EURO")));
    ui::OutboxPanel* panel = openSheet();
    ASSERT_EQ(tiles().size(), 1);
    EXPECT_EQ(panel->summary()->text(), "1 not sent");
    const auto* reason = tiles()[0]->findChild<ui::TextLabel*>(QStringLiteral("outboxEntryReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), "currency must be an ISO 4217 code");
    auto* sheet = window_.findChild<OutboxSheet*>();
    // A pass the queueing started may still be running on a busy machine; a retry asked for during
    // it ends at once with that pass, so the sending state would not show.
    ASSERT_TRUE(test::waitUntil([this] { return !outbox_->isRunning(); }));
    settle();
    ASSERT_TRUE(panel->sendNowButton()->isButtonActive());
    QTest::mouseClick(panel->sendNowButton(), Qt::LeftButton);
    // Checked straight after the click, before any events are pumped, because the pass could
    // otherwise already be over.
    EXPECT_TRUE(sheet->isSending());
    ASSERT_TRUE(test::waitUntil([sheet] {
        settle();
        return !sheet->isSending();
    }));
    // Refused again: still there, and the button is ready for another try.
    EXPECT_EQ(items_->items().value().size(), 1);
    EXPECT_TRUE(window_.findChild<ui::OutboxPanel*>()->sendNowButton()->isButtonActive());
}

TEST_F(OfflineViewsTest, EditClosesTheSheetFirstThenOpensTheEditor) {
    goOffline();
    queue(group(QStringLiteral("Trip")));
    ui::OverlayHost* host = ui::OverlayHost::of(&window_);
    std::vector<QString> opened;
    // The value -1 means the editor never opened, so the 0 expected below can only have been
    // written by the callback.
    int popupsWhenOpened = -1;
    OutboxEditor editor;
    // No accept rule is set, so every createGroup item qualifies.
    editor.op = OutboxOp::createGroup;
    // Captures locals of this test by reference; the wait below keeps them alive until the
    // callback has run.
    editor.open = [&](QWidget*, OutboxItem item) -> QCoro::Task<> {
        popupsWhenOpened = host->popupCount();
        opened.push_back(core::toQString(item.request.body().value("name", std::string())));
        co_return;
    };
    openSheet({editor});
    ASSERT_EQ(tiles().size(), 1);
    auto* edit = tiles()[0]->findChild<ui::AppButton*>(QStringLiteral("outboxEdit"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return !opened.empty();
    }));
    EXPECT_EQ(opened, std::vector<QString>{"Trip"});
    EXPECT_EQ(popupsWhenOpened, 0);
}

TEST(OutboxEditorsTest, TheFirstEditorOfTheOpThatAcceptsTheItemOpensIt) {
    // A missing groupId and an explicit null both mean no group; the payment case below uses the
    // null form.
    auto noGroup = [](const OutboxItem& item) {
        const auto it = item.request.body().find("groupId");
        return it == item.request.body().end() || it->is_null();
    };
    auto inGroup = [](const OutboxItem& item) {
        const auto it = item.request.body().find("groupId");
        return it != item.request.body().end() && it->is_string();
    };
    std::vector<OutboxEditor> editors(4);
    // Editors 0 and 2 share an op and differ only in their rule. For an expense in g1, editor 0
    // matches the op but its rule refuses, so the search goes on to 2. A payment in g1 fits only
    // the op of editor 1, is refused there, and ends with none.
    editors[0] = {OutboxOp::createExpense, nullptr, noGroup};
    editors[1] = {OutboxOp::createSettlement, nullptr, noGroup};
    editors[2] = {OutboxOp::createExpense, nullptr, inGroup};
    // Without an accept rule the op alone decides, so even an empty body matches.
    editors[3] = {OutboxOp::addWalletTx, nullptr, nullptr};
    struct Case {
        const char* what;
        OutboxItem item;
        int editor;  // -1: none
    };
    const Case cases[] = {
        {"one-to-one expense", itemOf(OutboxOp::createExpense, R"({"friendId":"f1"})"), 0},
        {"group expense", itemOf(OutboxOp::createExpense, R"({"groupId":"g1"})"), 2},
        {"one-to-one payment", itemOf(OutboxOp::createSettlement, R"({"groupId":null})"), 1},
        {"group payment", itemOf(OutboxOp::createSettlement, R"({"groupId":"g1"})"), -1},
        {"wallet entry", itemOf(OutboxOp::addWalletTx, R"({})"), 3},
        {"receipt", itemOf(OutboxOp::createReceipt, R"({"note":"x"})"), -1},
    };
    for (const Case& c : cases) {
        const auto found = editorFor(editors, c.item);
        if (c.editor < 0) {
            EXPECT_FALSE(found.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.what;
        // Editors are told apart by their op and their accept rule.
        const OutboxEditor& expected = editors[static_cast<std::size_t>(c.editor)];
        EXPECT_EQ(found->op, expected.op) << c.what;
        EXPECT_EQ(static_cast<bool>(found->accepts), static_cast<bool>(expected.accepts)) << c.what;
        if (found->accepts) {
            // Needed to tell editors 0 and 2 apart, since both have the same op and both have a
            // rule: noGroup would refuse the item with g1.
            EXPECT_TRUE(found->accepts(c.item)) << c.what;
        }
    }
}

TEST(PendingEntryViewTest, ViewsCarryTitleKindAmountAndTheReasonOnlyWhenRefused) {
    const auto translator = english();
    OutboxItem item =
        itemOf(OutboxOp::createExpense, R"({"description":" Taxi ","amountCents":1250,"currency":"EUR"})");
    ui::PendingEntryView view = pendingEntryView(*translator, item);
    // The spaces around the description are trimmed, and the amount stays in whole cents: 1250
    // with EUR.
    EXPECT_EQ(view.title, "Taxi");
    EXPECT_EQ(view.kindLabel, "Expense");
    EXPECT_EQ(view.amount, (ui::PendingAmount{1250, "EUR"}));
    EXPECT_FALSE(view.attention);
    EXPECT_FALSE(view.canEdit);
    // A failure is shown only once the row needs attention.
    item.failure = data::OutboxFailure{"offline", 0, std::nullopt};
    EXPECT_FALSE(pendingEntryView(*translator, item).reason.has_value());
    item.state = data::OutboxState::attention;
    item.failure = data::OutboxFailure{"notFound", 404, QStringLiteral("gone")};
    view = pendingEntryView(*translator, item, true);
    // The text comes from the translator by the kind of failure; the server's own message, "gone",
    // is not shown.
    EXPECT_EQ(view.reason, QStringLiteral("This no longer exists."));
    EXPECT_TRUE(view.canEdit);
    // Amount without currency: no amount.
    EXPECT_FALSE(
        pendingEntryView(*translator, itemOf(OutboxOp::createExpense, R"({"amountCents":5})")).amount);
}

TEST(FormDraftStoresTest, EveryChangeOfUserStartsAnEmptyStore) {
    FakeSession session;
    session.signIn(QStringLiteral("u1"));
    FormDraftStores stores(session);
    // Holding this pointer keeps the first store alive, so a later store cannot reuse its address
    // and the inequality check below is reliable.
    std::shared_ptr<ui::FormDraftStore> first = stores.current().value();
    first->save(QStringLiteral("receipt"), QStringLiteral("half-typed note"));
    // The same user again (a refreshed session) keeps the drafts.
    session.signIn(QStringLiteral("u1"));
    // The second signIn passed a new user object with the same id, so it is the id that decides
    // whether the store is kept.
    EXPECT_EQ(stores.current().value(), first);
    session.signOut();
    EXPECT_NE(stores.current().value(), first);
    EXPECT_FALSE(stores.current().value()->contains(QStringLiteral("receipt")));
    session.signIn(QStringLiteral("u1"));
    // Signing out dropped the drafts for good: the same user coming back gets an empty store, not
    // the earlier one.
    EXPECT_FALSE(stores.current().value()->peek<QString>(QStringLiteral("receipt")).has_value());
}

}  // namespace
