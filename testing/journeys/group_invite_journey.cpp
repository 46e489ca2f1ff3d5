// Two people meet in a group: the first registers, walks the setup wizard, creates a group and
// reads its invitation code out of the invite sheet; the second registers on a program of their
// own and joins with that code. Both windows then show the group with both members, and so does
// the server.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <QStringList>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "data/src/providers.h"
#include "features/people/public/group_screen.h"
#include "features/people/src/state/group_state.h"
#include "l10n/src/engine/bidi.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

const QString kPassword = QStringLiteral("walnut-harbour-7");

struct Person {
    QString registeredName;  // typed on the register screen
    QString shownName;       // after the wizard's profile step
    QString email;
};

// A picture of a moment inside a step (a sheet that is gone when the step ends), when asked for.
void glimpse(JourneyRunner& journey, const QString& label) {
    if (qEnvironmentVariable("TOBRIX_JOURNEY_SHOTS") == QLatin1String("1")) {
        journey.keepPictures(label);
    }
}

api::TobrixApi& apiOf(AppInstance& person) {
    return *person.container().read(data::apiProvider);
}

// Presses the control as the mouse would: a form's submit button through its inner button.
void press(AppInstance& person, const QString& objectName) {
    QWidget* control = person.waitFor(objectName);
    ASSERT_NE(control, nullptr) << "no visible " << objectName.toStdString();
    if (auto* submit = qobject_cast<ui::SubmitButton*>(control)) {
        ASSERT_TRUE(test::waitUntil([submit] { return submit->button()->isEnabled(); }, kSeen))
            << objectName.toStdString() << " stayed disabled";
        control = submit->button();
    }
    AppInstance::click(control);
}

// Replaces what a field holds by typing, as a person selects all and types over it.
void retype(QWidget* field, const QString& text) {
    AppInstance::key(field, Qt::Key_A, Qt::ControlModifier);
    AppInstance::key(field, Qt::Key_Backspace);
    AppInstance::type(field, text);
}

QString fieldText(QWidget* field) {
    auto* line = qobject_cast<QLineEdit*>(field);
    if (!line) {
        line = field->findChild<QLineEdit*>();
    }
    return line ? line->text() : QString();
}

bool onStep(AppInstance& person, const char* step) {
    return person.waitFor(QStringLiteral("setup-step-") + QLatin1String(step)) != nullptr;
}

// The register screen reached from the login screen's footer link, filled and sent.
void registerAccount(AppInstance& person, const Person& who) {
    ASSERT_TRUE(person.waitForScreen(QStringLiteral("login")));
    QWidget* footer =
        person.screen(QStringLiteral("login"))->findChild<QWidget*>(QStringLiteral("login-to-register"));
    ASSERT_NE(footer, nullptr);
    auto* link = footer->findChild<ui::TapTarget*>();
    ASSERT_NE(link, nullptr);
    AppInstance::click(link);
    ASSERT_TRUE(person.waitForScreen(QStringLiteral("register")));

    AppInstance::type(person.waitFor(QStringLiteral("register-name")), who.registeredName);
    AppInstance::type(person.waitFor(QStringLiteral("register-email")), who.email);
    AppInstance::type(person.waitFor(QStringLiteral("register-password")), kPassword);
    press(person, QStringLiteral("register-submit"));
    // A new account has not set the program up on this device yet.
    ASSERT_TRUE(person.waitForScreen(QStringLiteral("setup")))
        << "the wizard did not follow the registration";
}

// The wizard's first three steps: English, the dollar as main currency, the display name.
void walkWizard(AppInstance& person, const Person& who) {
    ASSERT_TRUE(onStep(person, "language"));
    ASSERT_TRUE(person.click(QStringLiteral("setup-language-en")));
    press(person, QStringLiteral("setup-continue"));

    ASSERT_TRUE(onStep(person, "currency"));
    ASSERT_TRUE(person.click(QStringLiteral("setup-currency-USD")));
    auto* usd = person.waitFor<ui::ListRow>(QStringLiteral("setup-currency-USD"));
    ASSERT_NE(usd, nullptr);
    ASSERT_TRUE(test::waitUntil([usd] { return usd->checked().value_or(false); }, kSeen));
    press(person, QStringLiteral("setup-continue"));

    ASSERT_TRUE(onStep(person, "profile"));
    QWidget* name = person.waitFor(QStringLiteral("setup-name"));
    ASSERT_NE(name, nullptr);
    // The name given at registration is offered.
    EXPECT_EQ(fieldText(name), who.registeredName);
    if (who.shownName != who.registeredName) {
        retype(name, who.shownName);
    }
    press(person, QStringLiteral("setup-continue"));
    ASSERT_TRUE(onStep(person, "start"));
}

// The members as the shown group screen lists them, in its order.
QStringList memberTitles(AppInstance& person) {
    QStringList titles;
    QWidget* screen = person.screen(QStringLiteral("group-detail"));
    if (!screen) {
        return titles;
    }
    QWidget* card = screen->findChild<QWidget*>(QStringLiteral("group-members"));
    if (!card || !card->isVisible()) {
        return titles;
    }
    for (ui::ListRow* row : card->findChildren<ui::ListRow*>()) {
        if (row->objectName().startsWith(QLatin1String("member-")) && row->isVisible()) {
            titles << row->titleText()->text();
        }
    }
    return titles;
}

// What the people screen's group list says of each group, as read to assistive technology.
QStringList groupRows(AppInstance& person) {
    QStringList rows;
    auto* list = person.find<QListView>(QStringLiteral("groups-list"));
    if (!list || !list->model()) {
        return rows;
    }
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        rows << list->model()->index(i, 0).data(Qt::AccessibleTextRole).toString();
    }
    return rows;
}

QString shownGroupId(AppInstance& person) {
    auto* screen = qobject_cast<people::GroupDetailScreen*>(person.screen(QStringLiteral("group-detail")));
    return screen ? screen->groupId() : QString();
}

QString shownTitle(AppInstance& person) {
    auto* screen = qobject_cast<people::GroupDetailScreen*>(person.screen(QStringLiteral("group-detail")));
    return screen ? screen->state().title : QString();
}

}  // namespace

TEST(GroupInviteJourney, ASecondPersonJoinsTheNewGroupByItsCode) {
    JourneyRunner journey(QStringLiteral("group-invite"));
    journey.startServer();
    const Person ana{QStringLiteral("Ana"), QStringLiteral("Ana Lindqvist"),
                     QStringLiteral("ana@example.org")};
    const Person ben{QStringLiteral("Ben Okafor"), QStringLiteral("Ben Okafor"),
                     QStringLiteral("ben@example.org")};
    const QString groupName = QStringLiteral("Lisbon Trip");
    AppInstance& first = journey.open(QStringLiteral("ana"));
    QString groupId;
    QString code;

    if (!journey.step(QStringLiteral("ana registers"), [&] { registerAccount(first, ana); })) {
        return;
    }
    if (!journey.step(QStringLiteral("ana walks the wizard"), [&] { walkWizard(first, ana); })) {
        return;
    }
    const bool created = journey.step(QStringLiteral("ana creates a group"), [&] {
        // The start step's group choice leads to the people screen with the new-group sheet open.
        ASSERT_TRUE(first.click(QStringLiteral("setup-start-group")));
        ASSERT_TRUE(first.waitForScreen(QStringLiteral("friends")));
        QWidget* name = first.waitFor(QStringLiteral("group-name"));
        ASSERT_NE(name, nullptr) << "the new-group sheet did not open";
        AppInstance::type(name, groupName);
        ASSERT_TRUE(first.click(QStringLiteral("group-type-flatshare")));
        glimpse(journey, QStringLiteral("new group sheet"));
        press(first, QStringLiteral("group-create"));
        // Sent online, the new group opens.
        ASSERT_TRUE(first.waitForScreen(QStringLiteral("group-detail")));
        ASSERT_TRUE(test::waitUntil([&] { return shownTitle(first) == groupName; }, kSeen));
        groupId = shownGroupId(first);
        // The members arrive with their own answer, after the title.
        const QStringList onlyAna{l10n::isolate(ana.shownName) + QStringLiteral(" (You)")};
        EXPECT_TRUE(test::waitUntil([&] { return memberTitles(first) == onlyAna; }, kSeen))
            << "ana sees: " << memberTitles(first).join(QStringLiteral(", ")).toStdString();
        EXPECT_NE(first.waitFor(QStringLiteral("group-only-me")), nullptr);
    });
    if (!created) {
        return;
    }
    journey.step(QStringLiteral("the server holds ana's setup and group"), [&] {
        const api::AuthUser user = test::runTask(apiOf(first).me());
        EXPECT_EQ(user.name(), std::optional<QString>(ana.shownName));
        // The main currency comes first.
        EXPECT_EQ(user.currencies().split(QLatin1Char(',')).value(0).trimmed(), QStringLiteral("USD"));
        // Finishing the wizard is told to the server without being awaited.
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::runTask(apiOf(first).me()).onboardedAt().has_value(); }, kSeen));
        const QList<api::GroupSummary> groups = test::runTask(apiOf(first).groups());
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.first().id(), groupId);
        EXPECT_EQ(groups.first().name(), groupName);
        EXPECT_EQ(groups.first().type(), QStringLiteral("flatshare"));
        EXPECT_EQ(groups.first().currency(), QStringLiteral("USD"));
        EXPECT_EQ(groups.first().memberCount(), 1);
    });
    const bool invited = journey.step(QStringLiteral("ana reads the invitation code"), [&] {
        ASSERT_TRUE(first.click(QStringLiteral("group-only-me-invite")));
        // A group's code shows once asked for; the invitation is made as the sheet opens.
        ASSERT_TRUE(first.click(QStringLiteral("invite-or-share-link")));
        QWidget* box = first.waitFor(QStringLiteral("invite-code"));
        ASSERT_NE(box, nullptr);
        auto* text = box->findChild<ui::TextLabel*>();
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !text->text().contains(QChar(0x00B7)) && !text->text().trimmed().isEmpty(); },
            kSeen))
            << "the code never replaced the dots";
        code = text->text().trimmed();
        glimpse(journey, QStringLiteral("invite sheet"));
        EXPECT_LE(code.size(), 12);
        AppInstance::click(first.waitFor(QStringLiteral("sheetClose")));
        ASSERT_TRUE(
            test::waitUntil([&] { return first.find(QStringLiteral("invite-body")) == nullptr; }, kSeen));
    });
    if (!invited) {
        return;
    }

    AppInstance& second = journey.open(QStringLiteral("ben"), QSize(760, 800));
    if (!journey.step(QStringLiteral("ben registers"), [&] { registerAccount(second, ben); })) {
        return;
    }
    if (!journey.step(QStringLiteral("ben walks the wizard"), [&] { walkWizard(second, ben); })) {
        return;
    }
    const bool joined = journey.step(QStringLiteral("ben joins by the code"), [&] {
        ASSERT_TRUE(second.click(QStringLiteral("setup-start-join")));
        ASSERT_TRUE(second.waitForScreen(QStringLiteral("friends")));
        QWidget* field = second.waitFor(QStringLiteral("join-code"));
        ASSERT_NE(field, nullptr) << "the join sheet did not open";
        // Typed as read out, in small letters: the field writes capitals.
        AppInstance::type(field, code.toLower());
        EXPECT_EQ(fieldText(field), code);
        glimpse(journey, QStringLiteral("join sheet"));
        press(second, QStringLiteral("join-submit"));
        ASSERT_TRUE(second.waitForScreen(QStringLiteral("group-detail"))) << "the joined group did not open";
        EXPECT_EQ(shownGroupId(second), groupId);
        ASSERT_TRUE(test::waitUntil([&] { return shownTitle(second) == groupName; }, kSeen));
    });
    if (!joined) {
        return;
    }
    journey.step(QStringLiteral("both windows show both members"), [&] {
        const QStringList seenByBen{ana.shownName, l10n::isolate(ben.shownName) + QStringLiteral(" (You)")};
        const QStringList seenByAna{l10n::isolate(ana.shownName) + QStringLiteral(" (You)"), ben.shownName};
        EXPECT_TRUE(test::waitUntil([&] { return memberTitles(second) == seenByBen; }, kSeen))
            << "ben sees: " << memberTitles(second).join(QStringLiteral(", ")).toStdString();
        // Ana's screen learns of the new member over the event stream, without a refresh.
        EXPECT_TRUE(test::waitUntil([&] { return memberTitles(first) == seenByAna; }, kSeen))
            << "ana sees: " << memberTitles(first).join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(shownGroupId(first), groupId);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return first.find(QStringLiteral("group-only-me")) == nullptr &&
                       first.find(QStringLiteral("group-footer-bar")) != nullptr &&
                       second.find(QStringLiteral("group-footer-bar")) != nullptr;
            },
            kSeen))
            << "the only-member card stays or a footer is missing";
    });
    journey.step(QStringLiteral("both people lists hold the group"), [&] {
        for (AppInstance* person : {&first, &second}) {
            SCOPED_TRACE(person->name().toStdString());
            ASSERT_TRUE(person->click(QStringLiteral("headerBack")));
            ASSERT_TRUE(person->waitForScreen(QStringLiteral("friends")));
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    const QStringList rows = groupRows(*person);
                    return rows.size() == 1 && rows.first().startsWith(groupName) &&
                           rows.first().contains(QStringLiteral("2 members"));
                },
                kSeen))
                << groupRows(*person).join(QStringLiteral(" | ")).toStdString();
        }
    });
    journey.step(QStringLiteral("the server lists both members"), [&] {
        const api::AuthUser anaUser = test::runTask(apiOf(first).me());
        const api::AuthUser benUser = test::runTask(apiOf(second).me());
        for (AppInstance* person : {&first, &second}) {
            SCOPED_TRACE(person->name().toStdString());
            const api::GroupDetail detail = test::runTask(apiOf(*person).groupDetail(groupId));
            ASSERT_EQ(detail.members().size(), 2);
            QStringList ids;
            QStringList names;
            for (const api::GroupMember& member : detail.members()) {
                ids << member.userId().value_or(QString());
                names << member.name();
                EXPECT_FALSE(member.isPlaceholder());
            }
            EXPECT_EQ(ids, (QStringList{anaUser.id(), benUser.id()}));
            EXPECT_EQ(names, (QStringList{ana.shownName, ben.shownName}));
            const QList<api::GroupSummary> groups = test::runTask(apiOf(*person).groups());
            ASSERT_EQ(groups.size(), 1);
            EXPECT_EQ(groups.first().memberCount(), 2);
        }
    });
}
