/*
 * Checks the wording of notices on its own, then DesktopNotifier as a whole against a server
 * process. The text tests pass values straight to newCommentText and newEntryText. The fixture's
 * tests put data on the server as Bo, hand Ana's notifier a realtime message and look at what the
 * recording notifier was asked to show. Notices arrive asynchronously, so an expected one is
 * waited for, and its absence is checked only after settle.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "api/src/tobrix_api.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/server_account.h"
#include "features/push/public/desktop_notifier.h"
#include "features/push/public/local_notifier.h"
#include "features/push/public/push.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/utf8.h"

using namespace tobrix;
using test::runTask;
using test::u;

namespace {

// Both statics are built on the first call and shared afterwards, so the catalogs load once for
// the whole run.
std::shared_ptr<const l10n::Translator> noticeEnglish() {
    static const QMap<QString, l10n::MessageCatalog> catalogs = l10n::BundledCatalogs::load();
    static const auto translator = std::make_shared<const l10n::Translator>(
        catalogs.value("en"), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

TEST(NoticeTexts, CommentTitlesNameWhatWasCommentedOn) {
    const l10n::Translator& t = *noticeEnglish();
    const QString who = QStringLiteral("Bo");
    // With both names the entry comes before the group, "Taxi · Trip"; with one it stands alone;
    // with neither the title uses another text. Names are cleaned first: "  Trip\n" becomes
    // "Trip", while a lone space or a lone right-to-left mark (U+200F) counts as missing.
    struct Case {
        std::optional<QString> group;
        std::optional<QString> subject;
        QString title;
    } cases[] = {
        {QString("Trip"), QString("Taxi"),
         t.tPlain("notify.commentOn", {{"on", u("Taxi · Trip")}, {"who", who}})},
        {QString("  Trip\n"), std::nullopt, t.tPlain("notify.commentOn", {{"on", "Trip"}, {"who", who}})},
        {std::nullopt, QString("Cash box"), t.tPlain("notify.commentOn", {{"on", "Cash box"}, {"who", who}})},
        {std::nullopt, std::nullopt, t.tPlain("notify.commented", {{"who", who}})},
        {QString(" "), QString(u("\u200F")), t.tPlain("notify.commented", {{"who", who}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(push::newCommentText(t, "ok", c.group, c.subject, who).title, c.title);
    }
    EXPECT_FALSE(cases[0].title.contains(QChar(0x2068)));  // plain text, no isolation
}

TEST(NoticeTexts, BodiesAreCleanedAndCutAt140CodePoints) {
    const l10n::Translator& t = *noticeEnglish();
    // 300 characters with line breaks and runs of spaces.
    QString longBody;
    // Each round adds 9 characters that clean up to "word ", 5 characters. Thirty rounds make 149
    // after the last space is trimmed, still above the limit, so the cut is tested on cleaned
    // text.
    for (int i = 0; i < 30; ++i) {
        longBody += QStringLiteral("word  \n\t ");
    }
    const QString body = push::newCommentText(t, longBody, std::nullopt, std::nullopt, "Bo").body;
    // The 140th character is the space after the 28th "word", so this length also shows that the
    // text is not trimmed again after the cut.
    EXPECT_EQ(body.size(), 140);
    EXPECT_FALSE(body.contains('\n'));
    EXPECT_FALSE(body.contains(QStringLiteral("  ")));
    EXPECT_TRUE(body.startsWith(QStringLiteral("word word")));

    // A character outside the basic plane at the cut stays whole: 139 letters and an emoji are
    // 140 code points (141 UTF-16 units).
    const QString emoji = u("\U0001F600");
    // The emoji is the 140th code point and fits; "tail" is cut off. Counting UTF-16 units would
    // have split the emoji's surrogate pair.
    const QString cut = push::newCommentText(t, QString(139, 'a') + emoji + "tail", {}, {}, "Bo").body;
    EXPECT_EQ(cut, QString(139, 'a') + emoji);
    // Here the letters alone fill the limit, so the emoji goes as a whole.
    const QString beyond = push::newCommentText(t, QString(140, 'a') + emoji, {}, {}, "Bo").body;
    EXPECT_EQ(beyond, QString(140, 'a'));
    // Short bodies are kept, without an ellipsis.
    EXPECT_EQ(push::newCommentText(t, " fine ", {}, {}, "Bo").body, "fine");
}

TEST(NoticeTexts, EntryTextsCarryDescriptionAndAmount) {
    const l10n::Translator& t = *noticeEnglish();
    // The amount is in cents, so 4250 must read 42.50. The description loses its direction marks,
    // and the two spaces and the line break become single spaces: "Dinner at sea".
    const push::NoticeTexts inGroup =
        push::newEntryText(t, 4250, "EUR", u("\u200FDinner\u200E  at\nsea"), QString("Trip"), "Bo");
    EXPECT_EQ(inGroup.title, t.tPlain("notify.expenseInGroup", {{"group", "Trip"}, {"who", "Bo"}}));
    EXPECT_TRUE(inGroup.body.startsWith(u("Dinner at sea · "))) << inGroup.body.toStdString();
    EXPECT_TRUE(inGroup.body.contains(QStringLiteral("42.50")));
    // Looks at the whole body, the amount included, for left-to-right and right-to-left marks and
    // for isolates.
    for (const QChar c : inGroup.body) {
        EXPECT_FALSE(c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x2066) || c == QChar(0x2069));
    }
    // Without a group the title comes from a different message, not from the group text with a
    // gap.
    const push::NoticeTexts shared = push::newEntryText(t, 100, "EUR", "Taxi", std::nullopt, "Bo");
    EXPECT_EQ(shared.title, t.tPlain("notify.expenseShared", {{"who", "Bo"}}));
}

// Records what would be shown.
class RecordingNotifier final : public push::LocalNotifier {
  public:
    // The arguments of one show call, in call order.
    struct Shown {
        QString body;
        int id;
        std::optional<QString> payload;
        QString title;
    };
    QCoro::Task<bool> init(QString) override { co_return true; }
    QCoro::Task<> show(QString body, int id, std::optional<QString> payload, QString title) override {
        shown.push_back({body, id, payload, title});
        co_return;
    }
    platform::Subscription taps(QObject* context, std::function<void(const QString&)> onTap) override {
        return taps_.subscribe(context, std::move(onTap));
    }
    QCoro::Task<std::optional<QString>> launchPayload() override { co_return std::nullopt; }
    // Counted because the notifier is expected to ask once, however many notices follow.
    QCoro::Task<bool> requestPermission() override {
        ++permissionRequests;
        co_return true;
    }
    std::vector<Shown> shown;
    int permissionRequests = 0;

  private:
    platform::Listeners<QString> taps_;
};

// The monitor's reachability check: it answers true at once, without a request.
QCoro::Task<bool> noticeReachable() {
    co_return true;
}

// Sends the request with the account's own client, so the server sees it as that person's doing.
// It returns after the request is done, so a message handed over next finds the data in place.
void postAs(data::testsupport::ServerAccount& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// Ana and Bo share the group Trip on the stand-in server; Ana's notifier reads through her query
// client, whose cache is a real database file.
class DesktopNotifierTest : public ::testing::Test {
  protected:
    DesktopNotifierTest()
        : db(dir.filePath(QStringLiteral("tobrix.sqlite"))),
          link(true),
          monitor(true, link, [] { return noticeReachable(); }),
          queries(QStringLiteral("1:test@notices"), db, monitor) {
        // The server must run before the sign-ups, which need its origin.
        server.start();
        ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
        bo = data::testsupport::signUp(server.origin(), QStringLiteral("Bo"));
        // The group's id is chosen here, so later calls can name "g-trip" without reading the
        // answer.
        postAs(
            *ana, "/groups",
            api::GroupCreate({.id = "g-trip", .name = "Trip", .type = "trip", .currency = "EUR"}).toJson());
        runTask(ana->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana->api->addGroupMember("g-trip", api::AddGroupMemberInput({.memberUserId = bo->id})));
        push::DesktopNotifier::Inputs inputs;
        // Reads the member at each call, so a test can flip allowed between two messages.
        inputs.allowed = [this] { return allowed; };
        inputs.notifier = &recorder;
        inputs.queries = &queries;
        inputs.api = ana->api.get();
        inputs.translator = [] { return noticeEnglish(); };
        notifier = std::make_unique<push::DesktopNotifier>(inputs);
    }
    // The body runs before any member is destroyed, so the close finishes while the monitor and
    // the queries built on db still exist.
    ~DesktopNotifierTest() override { runTask(db.close()); }

    // Bo pays an expense of the group that Ana shares.
    void boSharesAnExpense(const QString& id, const QString& description) {
        // The two exact shares of 600 cents add up to the 1200 of the expense.
        QList<api::SplitInput> splits = {
            api::SplitInput({.userId = ana->id, .inviteEmail = std::nullopt, .amountCents = 600}),
            api::SplitInput({.userId = bo->id, .inviteEmail = std::nullopt, .amountCents = 600})};
        postAs(*bo, "/expenses",
               api::ExpenseCreate({.id = id,
                                   .groupId = QString("g-trip"),
                                   .friendId = std::nullopt,
                                   .description = description,
                                   .amountCents = 1200,
                                   .currency = "EUR",
                                   .category = "food",
                                   .paidById = bo->id,
                                   .splitMode = "exact",
                                   .note = std::nullopt,
                                   .occurredAt = "2026-03-01T10:00:00.000Z",
                                   .splits = splits})
                   .toJson());
    }
    // Leaves out the actor when given nullopt; the fields not set here keep their defaults.
    api::RealtimeMessage message(const QString& type, const QString& kind, const QString& id,
                                 std::optional<QString> actor) {
        api::RealtimeMessage m;
        m.type = type;
        m.actorId = std::move(actor);
        m.entityKind = kind;
        m.entityId = id;
        return m;
    }
    // The condition never holds, so this waits the full 300 ms. Call it before checking that
    // nothing was shown; without it the check could pass simply by being early.
    void settle() {
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    // The order of these members matters: they are constructed from top to bottom and destroyed in
    // reverse. The folder has to outlive the database file in it, link comes before the monitor,
    // and db and monitor come before queries.
    QTemporaryDir dir;
    data::TobrixDatabase db;
    data::FakeNetworkLink link;
    data::OnlineMonitor monitor;
    data::QueryClient queries;
    test::ServerProcess server;
    std::unique_ptr<data::testsupport::ServerAccount> ana;
    std::unique_ptr<data::testsupport::ServerAccount> bo;
    RecordingNotifier recorder;
    bool allowed = true;
    // Declared last and so destroyed first, while the recorder, the queries and Ana's api, which
    // it holds by pointer, still exist.
    std::unique_ptr<push::DesktopNotifier> notifier;
};

TEST_F(DesktopNotifierTest, AnotherPersonsExpenseRaisesOneNoticeThatOpensIt) {
    // The expense is on the server before the first message, so the silence below comes from the
    // messages and not from a missing entry.
    boSharesAnExpense("e-1", "Dinner");
    // Own changes, other kinds and messages without an actor raise nothing.
    notifier->onMessage(message("expense.created", "expense", "e-1", bo->id), true);
    notifier->onMessage(message("expense.updated", "expense", "e-1", bo->id), false);
    notifier->onMessage(message("expense.created", "expense", "e-1", std::nullopt), false);
    // Now only the switch stands in the way: the same message raises a notice once allowed is true
    // again.
    allowed = false;
    notifier->onMessage(message("expense.created", "expense", "e-1", bo->id), false);
    settle();
    EXPECT_TRUE(recorder.shown.empty());

    allowed = true;
    notifier->onMessage(message("expense.created", "expense", "e-1", bo->id), false);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.shown.size() == 1; }));
    const auto& notice = recorder.shown.front();
    EXPECT_EQ(notice.title,
              noticeEnglish()->tPlain("notify.expenseInGroup", {{"group", "Trip"}, {"who", "Bo"}}));
    EXPECT_TRUE(notice.body.startsWith(u("Dinner · ")));
    EXPECT_EQ(notice.payload, QString("/expense/e-1"));
    // Ids start at 0, so the four rejected messages used none.
    EXPECT_EQ(notice.id, 0);

    // An actor who is neither the payer nor in the split is "someone"; ids count on; one permission.
    auto cy = data::testsupport::signUp(server.origin(), QStringLiteral("Cy"));
    // The same expense is announced again because the message is new; notices are not merged by
    // entry.
    notifier->onMessage(message("expense.created", "expense", "e-1", cy->id), false);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.shown.size() == 2; }));
    EXPECT_EQ(
        recorder.shown[1].title,
        noticeEnglish()->tPlain("notify.expenseInGroup",
                                {{"group", "Trip"}, {"who", noticeEnglish()->tPlain("notify.someone")}}));
    EXPECT_EQ(recorder.shown[1].id, 1);
    EXPECT_EQ(recorder.permissionRequests, 1);
}

TEST_F(DesktopNotifierTest, SwitchingOffWhileTheTextsLoadStillPreventsTheNotice) {
    boSharesAnExpense("e-2", "Taxi");
    int asked = 0;
    push::DesktopNotifier::Inputs inputs;
    // The first check makes asked 1 and answers true; the second makes it 2 and answers false, as
    // later ones do.
    inputs.allowed = [&asked] { return ++asked == 1; };  // allowed before the texts, not after
    inputs.notifier = &recorder;
    inputs.queries = &queries;
    inputs.api = ana->api.get();
    inputs.translator = [] { return noticeEnglish(); };
    // A notifier of its own with the counting switch. The fixture's notifier gets no message here,
    // so it cannot add to the recorder.
    push::DesktopNotifier switching(inputs);
    switching.onMessage(message("expense.created", "expense", "e-2", bo->id), false);
    // Waits for the second check, which shows that the notifier got past the first one and asked
    // again. Without this wait an empty list could just mean that the texts were still loading.
    ASSERT_TRUE(test::waitUntil([&] { return asked >= 2; }));
    settle();
    EXPECT_TRUE(recorder.shown.empty());
}

TEST_F(DesktopNotifierTest, ACommentNamesItsAuthorAndTheEntry) {
    boSharesAnExpense("e-3", "Taxi");
    core::Json comment = core::Json::object();
    comment["id"] = "c-1";
    comment["body"] = "Was it  really\nthat much?";
    // Posted before the message, because the message carries only the expense's id and the
    // notifier has to find the comment's text itself.
    postAs(*bo, "/expenses/e-3/comments", comment);
    // The type says comment, but kind and id name the expense, which is also what the notice
    // opens.
    notifier->onMessage(message("comment.created", "expense", "e-3", bo->id), false);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.shown.size() == 1; }));
    EXPECT_EQ(recorder.shown[0].title,
              noticeEnglish()->tPlain("notify.commentOn", {{"on", u("Taxi · Trip")}, {"who", "Bo"}}));
    EXPECT_EQ(recorder.shown[0].body, "Was it really that much?");
    EXPECT_EQ(recorder.shown[0].payload, QString("/expense/e-3"));

    // Comments by the actor that are all the user's own, or by nobody: no notice.
    notifier->onMessage(message("comment.created", "expense", "e-3", ana->id), false);
    notifier->onMessage(message("comment.created", "group", "e-3", bo->id), false);
    settle();
    // The one notice is the earlier one about Bo's comment.
    EXPECT_EQ(recorder.shown.size(), 1u);
}

}  // namespace
