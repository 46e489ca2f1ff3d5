// Three people share a group. Ann records an uneven dinner with a receipt dropped on the expense
// sheet; Ben's window shows it over the event stream, with no refresh of his own; both windows show the
// balances the server holds; Ben and then Ann settle with the suggested payments until nobody owes
// anybody, in the windows and on the server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWheelEvent>
#include <optional>

#include "api/src/tobrix_api.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "data/tests/server_account.h"
#include "features/expense/src/state/expense_form.h"
#include "features/expense/src/ui/expense_sheet.h"
#include "features/people/src/ui/people_rows.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/providers/provider.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/row_list.h"

using namespace tobrix;
using namespace tobrix::test::journey;
using data::testsupport::ServerAccount;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// A left click where a person would put the pointer: on the innermost control under the middle of
// the widget (the press of a container goes to its parents, never to its children).
void press(QWidget* widget) {
    const QPoint middle = widget->rect().center();
    QWidget* leaf = widget->childAt(middle);
    QWidget* target = leaf != nullptr ? leaf : widget;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(widget, middle));
}

bool press(AppInstance& app, const QString& objectName) {
    QWidget* widget = app.waitFor(objectName);
    if (widget == nullptr) {
        ADD_FAILURE() << "no visible \"" << objectName.toStdString() << "\" in " << app.name().toStdString();
        return false;
    }
    press(widget);
    return true;
}

// Turns the mouse wheel over the scrolling area around `widget` until `area` (in the widget's
// coordinates) is in sight.
void scrollIntoView(QWidget* widget, QRect area = QRect()) {
    if (area.isNull()) {
        area = widget->rect();
    }
    QScrollArea* scroll = nullptr;
    for (QWidget* up = widget->parentWidget(); up != nullptr && scroll == nullptr; up = up->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(up);
    }
    if (scroll == nullptr) {
        return;
    }
    QWidget* viewport = scroll->viewport();
    for (int turn = 0; turn < 60; ++turn) {
        const QRect seen(widget->mapTo(viewport, area.topLeft()), area.size());
        int notch = 0;
        if (seen.bottom() > viewport->height()) {
            notch = -120;
        } else if (seen.top() < 0) {
            notch = 120;
        } else {
            return;
        }
        const QPointF at(viewport->rect().center());
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QTest::qWait(20);
    }
}

// Replaces what a field holds, key by key.
void retype(QWidget* field, const QString& text) {
    AppInstance::type(field, QString());
    AppInstance::key(field, Qt::Key_A, Qt::ControlModifier);
    AppInstance::type(field, text);
}

// The navigation entry of a section: the rail on wider windows, the tab bar on narrow ones.
bool openSection(AppInstance& app, const QString& id) {
    QWidget* entry = nullptr;
    test::waitUntil(
        [&] {
            entry = app.find(QStringLiteral("rail.") + id);
            if (entry == nullptr) {
                entry = app.find(QStringLiteral("tab.") + id);
            }
            return entry != nullptr;
        },
        kSeen);
    if (entry == nullptr) {
        ADD_FAILURE() << app.name().toStdString() << ": no navigation entry " << id.toStdString();
        return false;
    }
    press(entry);
    return app.waitForScreen(id);
}

// Whether the group page shows the row of that entry.
bool showsEntry(const AppInstance& app, const QString& id) {
    const auto* list = app.find<ui::RowListView>(QStringLiteral("group-activity-list"));
    return list != nullptr && list->rowModel()->rowOf(QStringLiteral("entry-") + id) >= 0;
}

// Clicks the row of the people list with that key ("group-<id>", "friend-<id>").
bool openPeopleRow(AppInstance& app, const QString& list, const QString& key) {
    people::PeopleListView* view = nullptr;
    int row = -1;
    test::waitUntil(
        [&] {
            view = app.find<people::PeopleListView>(list);
            row = view != nullptr ? view->rowOf(key) : -1;
            return row >= 0;
        },
        kSeen);
    if (row < 0) {
        ADD_FAILURE() << app.name().toStdString() << ": no row " << key.toStdString() << " in "
                      << list.toStdString();
        return false;
    }
    const QRect rect = view->visualRect(view->rowModel()->index(row));
    scrollIntoView(view->viewport(), rect);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->rowModel()->index(row)).center());
    return true;
}

// A photo of a paper receipt, written where a person keeps files they drag into the program.
QString receiptPhoto(const QTemporaryDir& folder) {
    QImage image(360, 520, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 52));
    QPainter painter(&image);
    painter.fillRect(QRect(40, 30, 280, 460), QColor(246, 244, 236));
    painter.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 14; ++line) {
        painter.drawLine(70, 70 + line * 28, line % 3 == 0 ? 290 : 230, 70 + line * 28);
    }
    painter.end();
    const QString path = folder.filePath(QStringLiteral("ramiro-receipt.png"));
    EXPECT_TRUE(image.save(path));
    return path;
}

// What the platform delivers while a file is dragged from the desktop and let go over `target`.
void dropFile(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the drop zone refused the file";
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// ---- what the server holds and what the windows show ----

using Amounts = QStringList;  // amounts as the program writes them, with their sign

QString moneyText(qint64 cents, const QString& currency) {
    return ui::buildMoneyText(cents, currency, QStringLiteral("en"), true).logical();
}

Amounts openAmounts(const QList<api::CurrencyBalance>& balances) {
    Amounts out;
    for (const api::CurrencyBalance& balance : balances) {
        if (balance.net() != 0) {
            out << moneyText(balance.net(), balance.currency());
        }
    }
    return out;
}

// The amounts a row shows at its end ("—" shows none).
Amounts shownAmounts(const QWidget* row) {
    Amounts out;
    for (const ui::Money* money : row->findChildren<ui::Money*>()) {
        out << money->text().logical();
    }
    return out;
}

std::optional<api::GroupMember> memberOf(const api::GroupDetail& detail, const QString& userId) {
    for (const api::GroupMember& member : detail.members()) {
        if (member.userId() == userId) {
            return member;
        }
    }
    return std::nullopt;
}

// Every member row of the group in the window shows the member's open balances as the server has
// them, and the summary on top the viewer's own; `why` tells the first difference.
bool membersMatch(const AppInstance& app, const api::GroupDetail& server, QString* why) {
    for (const api::GroupMember& member : server.members()) {
        if (!member.isYou()) {
            continue;
        }
        qint64 own = 0;
        QString currency = server.group().currency();
        for (const api::CurrencyBalance& balance : member.balances()) {
            if (balance.net() != 0) {
                own = balance.net();
                currency = balance.currency();
                break;
            }
        }
        const QString expected =
            ui::buildMoneyText(own, currency, QStringLiteral("en"), true, ui::MoneySignStyle::prefix)
                .logical();
        const QWidget* hero = app.find(QStringLiteral("group-hero-balance"));
        const ui::Money* shown = hero != nullptr ? hero->findChild<ui::Money*>() : nullptr;
        if (shown == nullptr || shown->text().logical() != expected) {
            *why = QStringLiteral("%1's summary shows %2, the server has %3")
                       .arg(app.name(),
                            shown != nullptr ? shown->text().logical() : QStringLiteral("nothing"), expected);
            return false;
        }
    }
    for (const api::GroupMember& member : server.members()) {
        const QWidget* row = app.find(QStringLiteral("member-") + member.ref());
        const Amounts shown = row != nullptr ? shownAmounts(row) : Amounts{QStringLiteral("(no row)")};
        const Amounts expected = openAmounts(member.balances());
        if (shown != expected) {
            *why = QStringLiteral("%1 shows %2 for %3, the server has %4")
                       .arg(app.name(), shown.join(QLatin1Char(' ')), member.name(),
                            expected.join(QLatin1Char(' ')));
            return false;
        }
    }
    return true;
}

void expectMembersAsOnTheServer(const AppInstance& app, ServerAccount& viewer, const QString& groupId) {
    const api::GroupDetail server = test::runTask(viewer.api->groupDetail(groupId));
    QString why;
    EXPECT_TRUE(test::waitUntil([&] { return membersMatch(app, server, &why); }, kSeen)) << why.toStdString();
}

// The viewer's open balances with one other person, as the server's friends answer has them.
Amounts pairOnServer(ServerAccount& viewer, const QString& otherId) {
    const api::FriendsResponse friends = test::runTask(viewer.api->friends());
    for (const api::FriendCurrencyBalance& row : friends.byCurrency()) {
        if (row.id() == otherId) {
            return openAmounts(row.balances());
        }
    }
    return {QStringLiteral("(not a friend)")};
}

// The same as the people list of the window shows it in the friend's row.
std::optional<Amounts> pairShown(const AppInstance& app, const QString& otherId) {
    const auto* list = app.find<people::PeopleListView>(QStringLiteral("friends-list"));
    const int row = list != nullptr ? list->rowOf(QStringLiteral("friend-") + otherId) : -1;
    if (row < 0) {
        return std::nullopt;
    }
    Amounts out;
    for (const people::BalanceAmount& pill : list->rowModel()->row(row).pills) {
        if (pill.cents != 0) {
            out << moneyText(pill.cents, pill.currency);
        }
    }
    return out;
}

// Opens the group's settle-up sheet and records the suggested payment from `payer` to `payee`
// through the record-payment sheet it leads to; the amount is the suggested one.
void settleSuggested(AppInstance& app, ServerAccount& viewer, const QString& groupId, const QString& payer,
                     const QString& payee, qint64 expectedCents) {
    const api::GroupDetail detail = test::runTask(viewer.api->groupDetail(groupId));
    int index = -1;
    for (int i = 0; i < detail.transfers().size(); ++i) {
        const api::GroupTransfer& transfer = detail.transfers()[i];
        if (transfer.fromUserId() == payer && transfer.toUserId() == payee) {
            index = i;
            ASSERT_EQ(transfer.amountCents(), expectedCents);
        }
    }
    ASSERT_GE(index, 0) << "the server suggests no such payment";
    ASSERT_TRUE(press(app, QStringLiteral("group-settle-up")));
    ASSERT_NE(app.waitFor(QStringLiteral("group-settle")), nullptr);
    ASSERT_TRUE(press(app, QStringLiteral("transfer-") + QString::number(index)));
    // The record-payment sheet, filled with the suggestion and its direction locked.
    auto* amount = app.waitFor(QStringLiteral("settle-amount"));
    ASSERT_NE(amount, nullptr);
    auto* line = amount->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QString::number(expectedCents / 100.0, 'f', 2));
    ASSERT_TRUE(press(app, QStringLiteral("settle-record")));
    EXPECT_TRUE(test::waitUntil([&] { return app.find(QStringLiteral("settle-body")) == nullptr; }, kSeen))
        << "the record-payment sheet stayed open";
}

std::optional<qint64> groupNet(ServerAccount& viewer, const QString& groupId, const QString& userId) {
    const api::GroupDetail detail = test::runTask(viewer.api->groupDetail(groupId));
    const std::optional<api::GroupMember> member = memberOf(detail, userId);
    if (!member) {
        return std::nullopt;
    }
    qint64 net = 0;
    for (const api::CurrencyBalance& balance : member->balances()) {
        net += balance.net();
    }
    return net;
}

}  // namespace

TEST(ExpenseSettleJourney, AnUnevenDinnerReachesTheOtherWindowLiveAndSettlesToZero) {
    JourneyRunner journey(QStringLiteral("expense-settle"));
    journey.startServer();
    const QString origin = journey.server().origin();

    // Three accounts that share a group, made through the service's own interface.
    std::unique_ptr<ServerAccount> ann = data::testsupport::signUp(origin, QStringLiteral("Ann"));
    std::unique_ptr<ServerAccount> ben = data::testsupport::signUp(origin, QStringLiteral("Ben"));
    std::unique_ptr<ServerAccount> cid = data::testsupport::signUp(origin, QStringLiteral("Cid"));
    for (ServerAccount* account : {ann.get(), ben.get(), cid.get()}) {
        api::PreferencesUpdate::Fields done;
        done.onboarded = true;
        test::runTask(account->api->updatePreferences(api::PreferencesUpdate(std::move(done))));
    }
    const QString groupId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::runTask(ann->client->request(
        QStringLiteral("POST"), QStringLiteral("/groups"),
        {.body =
             api::GroupCreate(
                 {.id = groupId, .name = QStringLiteral("Lisbon weekend"), .type = "trip", .currency = "EUR"})
                 .toJson()}));
    for (ServerAccount* joiner : {ben.get(), cid.get()}) {
        const api::CreatedInvite invite =
            test::runTask(ann->api->createInvite(api::InviteCreate({.groupId = groupId,
                                                                    .walletId = std::nullopt,
                                                                    .placeholderUserId = std::nullopt,
                                                                    .email = std::nullopt})));
        test::runTask(joiner->api->acceptInvite(invite.token()));
    }
    const api::GroupDetail start = test::runTask(ann->api->groupDetail(groupId));
    ASSERT_EQ(start.members().size(), 3);
    const QString benRef = memberOf(start, ben->id)->ref();
    const QString cidRef = memberOf(start, cid->id)->ref();
    const QString annRef = memberOf(start, ann->id)->ref();

    // Ann on a wide window, where the group opens beside the list; Ben on a medium one, where it
    // opens as a page of its own.
    AppInstance& a = journey.open(QStringLiteral("ann"), QSize(1280, 800));
    AppInstance& b = journey.open(QStringLiteral("ben"), QSize(800, 760));

    if (!journey.step(QStringLiteral("both sign in and open the group"), [&] {
            ASSERT_TRUE(a.signIn(QStringLiteral("ann@example.org"), kPassword));
            ASSERT_TRUE(b.signIn(QStringLiteral("ben@example.org"), kPassword));
            ASSERT_TRUE(a.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(b.waitForScreen(QStringLiteral("dashboard")));
            ASSERT_TRUE(openSection(a, QStringLiteral("friends")));
            ASSERT_TRUE(openPeopleRow(a, QStringLiteral("groups-list"), QStringLiteral("group-") + groupId));
            ASSERT_NE(a.waitFor(QStringLiteral("pane-group-") + groupId), nullptr);
            ASSERT_TRUE(openSection(b, QStringLiteral("friends")));
            ASSERT_TRUE(openPeopleRow(b, QStringLiteral("groups-list"), QStringLiteral("group-") + groupId));
            ASSERT_TRUE(b.waitForScreen(QStringLiteral("group-detail")));
            ASSERT_NE(b.waitFor(QStringLiteral("member-") + benRef), nullptr);
        })) {
        return;
    }

    QTemporaryDir files;
    const QString photo = receiptPhoto(files);
    expense::ExpenseBody* body = nullptr;
    if (!journey.step(QStringLiteral("Ann fills the expense sheet and drops the receipt on it"), [&] {
            ASSERT_TRUE(press(a, QStringLiteral("group-add-expense")));
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    body = a.find<expense::ExpenseBody>(QStringLiteral("expense-body"));
                    return body != nullptr && body->form()->membersLoaded();
                },
                kSeen));
            AppInstance::type(a.find(QStringLiteral("expense-amount")), QStringLiteral("90"));
            AppInstance::type(a.find(QStringLiteral("expense-description")),
                              QStringLiteral("Dinner at Ramiro"));
            ASSERT_TRUE(press(a, QStringLiteral("split-summary")));
            QWidget* editor = a.waitFor(QStringLiteral("split-editor"));
            ASSERT_NE(editor, nullptr);
            const auto shareField = [&](const QString& ref) -> QWidget* {
                QWidget* row = editor->findChild<QWidget*>(QStringLiteral("share-") + ref);
                return row != nullptr ? row->findChild<QWidget*>(QStringLiteral("share-field")) : nullptr;
            };
            ASSERT_NE(shareField(benRef), nullptr);
            scrollIntoView(shareField(benRef));
            retype(shareField(benRef), QStringLiteral("45"));
            scrollIntoView(shareField(cidRef));
            retype(shareField(cidRef), QStringLiteral("15"));
            // Ann's own share follows: what is left of the amount.
            QWidget* annField = shareField(annRef);
            ASSERT_NE(annField, nullptr);
            EXPECT_TRUE(
                test::waitUntil([&] { return annField->findChild<QLineEdit*>()->text() == "30.00"; }, kSeen))
                << annField->findChild<QLineEdit*>()->text().toStdString();
            EXPECT_EQ(a.find(QStringLiteral("split-issue")), nullptr) << "the split does not add up";
            auto* sum = a.find<ui::Money>(QStringLiteral("split-sum"));
            ASSERT_NE(sum, nullptr);
            EXPECT_EQ(sum->text().logical(),
                      ui::buildMoneyText(9000, QStringLiteral("EUR"), QStringLiteral("en"), false).logical());

            QWidget* row = a.find(QStringLiteral("expense-receipt"));
            ASSERT_NE(row, nullptr);
            auto* zone = row->findChild<platform::ReceiptDropTarget*>();
            ASSERT_NE(zone, nullptr) << "the sheet takes no dropped files";
            scrollIntoView(zone);
            dropFile(zone, photo);
            ASSERT_NE(a.waitFor(QStringLiteral("receipt-picked")), nullptr);
        })) {
        return;
    }

    // The moment the server took Ann's expense (her outbox lets the row go only then), and the
    // moment Ben's window shows it.
    QString expenseId;
    std::optional<qint64> acceptedAt;
    std::optional<qint64> shownAt;
    QElapsedTimer clock;
    clock.start();
    auto outbox = a.container().read(data::outboxProvider);
    QObject watcher;
    platform::Subscription outboxWatch =
        outbox->itemsValue(&watcher, [&](const QList<data::OutboxItem>& items) {
            bool queued = false;
            for (const data::OutboxItem& item : items) {
                if (item.request.op() == data::OutboxOp::createExpense) {
                    expenseId = item.request.id();
                    queued = true;
                }
            }
            if (!queued && !expenseId.isEmpty() && !acceptedAt) {
                acceptedAt = clock.elapsed();
            }
        });

    if (!journey.step(QStringLiteral("Ann saves and Ben sees the dinner without a refresh"), [&] {
            ASSERT_TRUE(press(a, QStringLiteral("expense-save")));
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    if (!shownAt && !expenseId.isEmpty() && showsEntry(b, expenseId)) {
                        shownAt = clock.elapsed();
                    }
                    return acceptedAt && shownAt;
                },
                kSeen))
                << "accepted: " << acceptedAt.has_value() << ", shown to Ben: " << shownAt.has_value();
            // Ben does nothing and his cached lists stay fresh for minutes: only the event stream
            // can have brought the row. How soon is a figure of this machine, printed, not judged.
            const qint64 latency = *shownAt - *acceptedAt;
            std::printf("Ben saw the expense %lld ms after the server took it\n",
                        static_cast<long long>(latency));
            EXPECT_TRUE(test::waitUntil([&] { return showsEntry(a, expenseId); }, kSeen));

            const api::ExpenseDetail saved = test::runTask(ann->api->expenseDetail(expenseId));
            EXPECT_EQ(saved.description(), QStringLiteral("Dinner at Ramiro"));
            EXPECT_EQ(saved.amountCents(), 9000);
            EXPECT_EQ(saved.currency(), QStringLiteral("EUR"));
            EXPECT_EQ(saved.paidBy().id(), ann->id);
            QMap<QString, qint64> shares;
            for (const api::ExpenseSplitDetail& line : saved.splits()) {
                shares.insert(line.userId().value_or(QString()), line.amountCents());
            }
            EXPECT_EQ(shares, (QMap<QString, qint64>{{ann->id, 3000}, {ben->id, 4500}, {cid->id, 1500}}));
            // The dropped receipt goes up once the expense exists.
            EXPECT_TRUE(test::waitUntil(
                [&] { return test::runTask(ann->api->expenseDetail(expenseId)).attachment().hasFile(); },
                kSeen))
                << "the receipt never reached the expense";
        })) {
        return;
    }
    outboxWatch.reset();

    if (!journey.step(QStringLiteral("both windows show the server's balances"), [&] {
            EXPECT_EQ(groupNet(*ann, groupId, ann->id), 6000);
            EXPECT_EQ(groupNet(*ann, groupId, ben->id), -4500);
            EXPECT_EQ(groupNet(*ann, groupId, cid->id), -1500);
            expectMembersAsOnTheServer(a, *ann, groupId);
            expectMembersAsOnTheServer(b, *ben, groupId);
            // Ann's list beside the group: Ben's debt is owed within the group, not again between
            // the two of them, so his friend row stays settled.
            const Amounts owed = pairOnServer(*ann, ben->id);
            EXPECT_EQ(owed, Amounts{});
            EXPECT_TRUE(test::waitUntil([&] { return pairShown(a, ben->id) == owed; }, kSeen));
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("Ben settles with the suggested payment"), [&] {
            settleSuggested(b, *ben, groupId, ben->id, ann->id, 4500);
            ASSERT_TRUE(test::waitUntil([&] { return groupNet(*ben, groupId, ben->id) == 0; }, kSeen))
                << "the server did not record Ben's payment";
            EXPECT_EQ(pairOnServer(*ann, ben->id), Amounts{});
            EXPECT_EQ(pairOnServer(*ben, ann->id), Amounts{});
            expectMembersAsOnTheServer(b, *ben, groupId);
            expectMembersAsOnTheServer(a, *ann, groupId);
            EXPECT_TRUE(test::waitUntil([&] { return pairShown(a, ben->id) == Amounts{}; }, kSeen))
                << "Ann's list still shows a balance with Ben";
        })) {
        return;
    }

    if (!journey.step(QStringLiteral("Ann records Cid's suggested payment and the group is settled"), [&] {
            settleSuggested(a, *ann, groupId, cid->id, ann->id, 1500);
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::runTask(ann->api->groupDetail(groupId)).transfers().isEmpty(); }, kSeen))
                << "the server still suggests payments";
            expectMembersAsOnTheServer(a, *ann, groupId);
            expectMembersAsOnTheServer(b, *ben, groupId);
            ASSERT_TRUE(press(a, QStringLiteral("group-settle-up")));
            EXPECT_NE(a.waitFor(QStringLiteral("settle-all-settled")), nullptr);
            ASSERT_TRUE(press(a, QStringLiteral("sheetClose")));
        })) {
        return;
    }

    journey.step(QStringLiteral("Ben's list shows nothing open with Ann"), [&] {
        ASSERT_TRUE(press(b, QStringLiteral("headerBack")));
        ASSERT_TRUE(b.waitForScreen(QStringLiteral("friends")));
        EXPECT_TRUE(test::waitUntil([&] { return pairShown(b, ann->id) == Amounts{}; }, kSeen))
            << "Ben's list still shows a balance with Ann";
        EXPECT_EQ(pairOnServer(*ben, ann->id), Amounts{});
    });
}
