// The dashboard's cards on their own: the hero cards' chosen currency, the get-started card, the
// trend line's room and repaints, and the quick-add entries.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>

#include "features/dashboard/public/dashboard_query.h"
#include "features/dashboard/public/quick_actions.h"
#include "features/dashboard/public/trend_line.h"
#include "features/dashboard/src/ui/dashboard_views.h"
#include "features/dashboard/src/ui/get_started_card.h"
#include "features/dashboard/src/ui/hero_cards.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/hero_balance_card.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::dashboard;

namespace {

// Loaded on the first call and shared from then on; the window's scope and strings_ both use it,
// so shown and expected texts agree.
std::shared_ptr<const l10n::Translator> englishTexts() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Gives each currency its own net amount by position, 100 cents more each time: EUR, CHF, USD
// become 1.00, 2.00 and 3.00. Nothing is owed by the user, so every total is positive and the
// status line reads as owed to them.
HeroModel heroOf(std::initializer_list<const char*> codes) {
    HeroModel model;
    qint64 net = 100;
    for (const char* code : codes) {
        model.totals.append(api::CurrencyTotals(
            {.currency = QString::fromLatin1(code), .owedCents = net, .oweCents = 0, .netCents = net}));
        net += 100;
    }
    return model;
}

class DashboardViewsTest : public ::testing::Test {
  protected:
    // The scope is put on the window before a test builds its first card there.
    DashboardViewsTest() : strings_(englishTexts()) { new l10n::StringsScope(englishTexts(), &window_); }

    QWidget window_;
    l10n::Strings strings_;
};

}  // namespace

TEST_F(DashboardViewsTest, TheChosenCurrencySurvivesNewSummariesAndComesBackWithIt) {
    // One HeroCards object lives through the whole test and only its model changes. What is
    // remembered between the steps is therefore the object's own state.
    auto* cards = new HeroCards(heroOf({"EUR", "USD"}), strings_, &window_);
    ASSERT_NE(cards->heroCard(), nullptr);
    ASSERT_EQ(cards->tiles().size(), 2);
    EXPECT_TRUE(cards->tiles()[0]->isSelected());
    EXPECT_EQ(cards->heroCard()->inputs().currency, "EUR");

    cards->tiles()[1]->activate();
    EXPECT_EQ(cards->heroCard()->inputs().currency, "USD");
    EXPECT_TRUE(cards->tiles()[1]->isSelected());

    // USD leaves the summary: the first entry shows and its tile is the selected one.
    cards->setModel(heroOf({"EUR", "CHF"}), strings_);
    // CHF now stands where USD stood. That its tile is not selected shows the choice is kept by
    // currency code and not by position.
    EXPECT_EQ(cards->current()->currency(), "EUR");
    EXPECT_TRUE(cards->tiles()[0]->isSelected());
    EXPECT_FALSE(cards->tiles()[1]->isSelected());
    // ...and returns: USD again.
    cards->setModel(heroOf({"EUR", "CHF", "USD"}), strings_);
    // USD was not picked again: the earlier choice outlasted a summary that lacked it. Its net of
    // 300 cents is positive, which gives the status checked next.
    EXPECT_EQ(cards->current()->currency(), "USD");
    EXPECT_EQ(cards->heroCard()->inputs().status, strings_.dashboardStatusOwedMore());

    // One currency: the card without a strip; none: only the settled card.
    cards->setModel(heroOf({"EUR"}), strings_);
    EXPECT_TRUE(cards->tiles().isEmpty());
    EXPECT_EQ(cards->findChild<ui::CurrencyStrip*>(), nullptr);
    // With no totals there is no current currency either, so current() must be empty and not a
    // leftover from the model before.
    cards->setModel(HeroModel{}, strings_);
    EXPECT_EQ(cards->heroCard(), nullptr);
    ASSERT_NE(cards->settledCard(), nullptr);
    EXPECT_FALSE(cards->current().has_value());
}

TEST_F(DashboardViewsTest, TheGetStartedButtonOffersTheNextStepAndTicksTheDoneOnes) {
    // Each row names the steps already done, the button's text and the step it must run. The
    // button takes the first open step in the order friend, expense, invite, so a finished invite
    // alone still leaves "add friend" in front.
    const struct {
        StartSteps done;
        QString button;
        StartStep runs;
    } cases[] = {
        {{}, strings_.friendsAddFriend(), StartStep::friend_},
        {{StartStep::friend_}, strings_.dashboardQuickAdd(), StartStep::expense},
        {{StartStep::invite}, strings_.friendsAddFriend(), StartStep::friend_},
        {{StartStep::friend_, StartStep::expense}, strings_.dashboardStepInvite(), StartStep::invite},
    };
    for (const auto& c : cases) {
        // An optional tells "not called" apart from every step: if the button ran nothing, the
        // comparison below fails.
        std::optional<StartStep> ran;
        int hidden = 0;
        auto* card = new GetStartedCard(
            c.done, [&ran](StartStep step) { ran = step; }, [&hidden] { ++hidden; }, strings_, &window_);
        EXPECT_EQ(card->mainButton()->accessibleName(), c.button);
        for (StartStep step : {StartStep::friend_, StartStep::expense, StartStep::invite}) {
            StepRow* row = card->rowOf(step);
            EXPECT_EQ(row->isDone(), c.done.contains(step));
            // The row's accessible name must carry the state as well as the label, since a tick
            // alone says nothing to a screen reader.
            const QString label = stepLabel(step, strings_);
            EXPECT_EQ(row->accessibleName(), c.done.contains(step) ? strings_.dashboardStepDone(label)
                                                                   : strings_.dashboardStepOpen(label));
        }
        card->mainButton()->activate();
        EXPECT_EQ(ran, c.runs);
        card->hideButton()->activate();
        EXPECT_EQ(hidden, 1);
        // The card's callbacks refer to ran and hidden, which end with this round of the loop, so
        // the card goes before they do.
        delete card;
    }
}

TEST_F(DashboardViewsTest, ATrendOfOnePointTakesNoRoomAndEqualValuesSkipTheRepaint) {
    // One point makes no line, so the widget limits its own height to zero and leaves no gap in
    // the card.
    TrendLine single({api::TrendPoint({.label = "a", .value = 1000})}, QStringLiteral("trend"), &window_);
    EXPECT_EQ(single.maximumHeight(), 0);

    TrendLine line(
        {api::TrendPoint({.label = "a", .value = 1000}), api::TrendPoint({.label = "b", .value = 1250})},
        QStringLiteral("trend"), &window_);
    EXPECT_EQ(line.height(), TrendLine::kHeight);
    // The points come in cents and are kept in whole units: 1000 becomes 10.0 and 1250 becomes
    // 12.5.
    EXPECT_EQ(line.values(), (QList<double>{10.0, 12.5}));
    EXPECT_EQ(line.accessibleName(), "trend");
    // The same values again must not ask for a repaint. The count of zero also shows that building
    // the line was not counted as a request.
    line.setValues({10.0, 12.5});
    EXPECT_EQ(line.repaintRequests(), 0);
    // One changed point, 12.5 to 13.0, is enough for exactly one repaint.
    line.setValues({10.0, 13.0});
    EXPECT_EQ(line.repaintRequests(), 1);
}

TEST_F(DashboardViewsTest, TheWalletCardsTitleWrapsInLongLanguagesInsteadOfBeingCut) {
    // Two trend points, because a line with a single one takes up no room and the card would be
    // laid out differently.
    const api::DashboardData summary = api::DashboardData::fromJson(core::Json::parse(R"({
        "byCurrency":[],"groupBalances":[],"friendBalances":[],"recent":[],
        "walletTotals":[{"currency":"EUR","cents":123456}],
        "walletTrend":[{"label":"a","value":100000},{"label":"b","value":123456}]})"));
    // The card on a 400 px window: the page's margins taken off.
    constexpr int kCompactCardWidth = 368;
    for (const char* language : {"en", "de", "ar", "ckb"}) {
        const auto texts = std::make_shared<const l10n::Translator>(
            l10n::BundledCatalogs::load().value(QString::fromLatin1(language)), std::nullopt, false,
            QString::fromLatin1(language));
        QWidget page;
        // Each language gets its own page and scope, set up before the card is built so that the
        // card belongs to that language throughout.
        new l10n::StringsScope(texts, &page);
        const l10n::Strings strings(texts);
        QWidget* card = walletCard(summary, strings, {}, &page);
        // The height is asked for at this exact width. A title that wraps makes the card taller,
        // and with a fixed height the second line might have no room.
        card->resize(kCompactCardWidth, card->heightForWidth(kCompactCardWidth));
        page.resize(card->size());
        page.show();
        // Whether a label is cut is known only after it has been laid out, so the pending events
        // run first.
        QApplication::processEvents();
        const QList<ui::TextLabel*> labels = card->findChildren<ui::TextLabel*>();
        // The title has no name to search for here, so it is found by its text in the page's own
        // language.
        const auto title = std::find_if(labels.begin(), labels.end(), [&](ui::TextLabel* label) {
            return label->text() == strings.dashboardWalletTrend();
        });
        ASSERT_NE(title, labels.end()) << language;
        EXPECT_FALSE((*title)->isElided()) << language;
    }
}

TEST_F(DashboardViewsTest, QuickAddLeavesOutTheActionsThatAreNotThereAndRunsTheChosenOne) {
    platform::ProviderContainer container;
    QStringList pushed;
    int joined = 0;
    DashboardNavigation navigation;
    navigation.push = [&pushed](const QString& location) { pushed.append(location); };
    navigation.joinWithCode = [&joined](QWidget*) { ++joined; };
    // Returns the labels for comparison and on the way checks each entry: enabled, not marked
    // destructive, and without a hint.
    const auto labels = [](const std::vector<ui::MenuAction>& entries) {
        QStringList out;
        for (const ui::MenuAction& entry : entries) {
            out.append(entry.label);
            EXPECT_TRUE(entry.enabled());
            EXPECT_FALSE(entry.destructive);
            EXPECT_TRUE(entry.hint.isEmpty());
        }
        return out;
    };
    // Without the new-expense and scan actions the sheet starts with settling up.
    std::vector<ui::MenuAction> entries = quickAddEntries(&window_, container, navigation, strings_);
    EXPECT_EQ(labels(entries), (QStringList{strings_.friendsSettleUp(), strings_.friendsAddFriend(),
                                            strings_.groupsNewGroup(), strings_.inviteJoinWithCode()}));
    // The positions follow the list just checked: 1 adds a friend, 2 makes a group, 3 joins with a
    // code. The last goes to its own callback, which is why only two locations are pushed.
    entries[1].onSelected();
    entries[2].onSelected();
    entries[3].onSelected();
    EXPECT_EQ(pushed,
              (QStringList{QStringLiteral("/friends?new=friend"), QStringLiteral("/friends?new=group")}));
    EXPECT_EQ(joined, 1);

    QWidget* ranOn = nullptr;
    int scans = 0;
    setQuickAction(container, newExpenseActionProvider, [&ranOn](QWidget* context) { ranOn = context; });
    setQuickAction(container, scanReceiptActionProvider, [&scans](QWidget*) { ++scans; });
    // Settling up was offered without being set, so it has to be taken away explicitly; a null
    // action removes its entry.
    setQuickAction(container, settleUpActionProvider, nullptr);
    // The entries are a finished list, so changed actions show only when it is built again.
    entries = quickAddEntries(&window_, container, navigation, strings_);
    // A new expense goes to the front and scanning to the end, with the three fixed entries
    // between them in their old order.
    EXPECT_EQ(labels(entries), (QStringList{strings_.dashboardQuickAdd(), strings_.friendsAddFriend(),
                                            strings_.groupsNewGroup(), strings_.inviteJoinWithCode(),
                                            strings_.dashboardScanReceipt()}));
    EXPECT_EQ(entries.front().icon, "receipt_long");
    entries.front().onSelected();
    // The action receives the widget that was passed to quickAddEntries, so it knows where to
    // open.
    EXPECT_EQ(ranOn, &window_);
    entries.back().onSelected();
    EXPECT_EQ(scans, 1);
}
