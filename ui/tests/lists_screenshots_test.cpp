/*
 * Renders the list, card, state, banner and outbox widgets to picture sheets, one sheet for each
 * named page. Each builder returns a root widget without a parent, and the test at the end hands
 * builder and page name to shots::renderMatrix and checks that the returned path exists. Pages
 * made of a column start from page() and fill the column it returns, while the row list is its own
 * root. Tap handlers are empty, because the pages are only drawn. The sample data mixes Arabic and
 * Latin text, long and missing titles, and negative amounts, so these layouts reach the sheets.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/forms/form_drafts.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/entry_details.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/row_list.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/testing/screenshot.h"

namespace tobrix::ui {
namespace {

const QString kSuite = QStringLiteral("lists");

// A page: the ambient background with a centred column at most 640 wide.
std::pair<QWidget*, QVBoxLayout*> page(int spacing = 12) {
    // The background gets no parent because it is handed out as the page root. The layouts and the
    // holder belong to it, so deleting the root frees the whole page.
    auto* background = new AmbientBackground;
    auto* outer = new QHBoxLayout(background);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    auto* holder = new QWidget(background);
    // The holder stops growing at 640 and has no alignment flag, so the row layout centres it. In
    // a window 1000 wide the margins leave 968, and the spare 328 becomes 164 on each side.
    holder->setMaximumWidth(640);
    holder->setLayout(column);
    outer->addWidget(holder);
    return {background, column};
}

// Id and kind are the same for each entry, which is enough for drawing; an entry of another kind
// is written out in full, as in panelPage(). The braces follow the member order of
// PendingEntryView.
PendingEntryView pending(const QString& title, bool attention, std::optional<PendingAmount> amount,
                         std::optional<QString> reason = std::nullopt, bool canEdit = true) {
    return {QStringLiteral("id"), title,  QStringLiteral("Expense"), std::move(amount), attention,
            std::move(reason),    canEdit};
}

// Stacks the rows without spacing or margins, so that backgrounds and dividers meet as in a real
// list. The first row leaves out the divider that the later list rows set.
QWidget* rowsPage() {
    auto [root, column] = page(0);
    auto* card = new QWidget;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto money = [](qint64 cents, const char* currency) {
        return new Money(cents, QString::fromLatin1(currency), {.size = MoneySize::row});
    };
    rows->addWidget(new ListRow({.title = QStringLiteral("Sara Haddad"),
                                 .leading = new Avatar(QStringLiteral("Sara Haddad"), 40),
                                 .subtitle = QStringLiteral("You are owed"),
                                 .trailing = money(4250, "EUR"),
                                 .onTap = [] {},
                                 .showChevron = true}));
    rows->addWidget(new ListRow({.title = QString::fromUtf8("سارة الحداد"),
                                 .leading = new Avatar(QString::fromUtf8("سارة الحداد"), 40),
                                 .subtitle = QString::fromUtf8("تدين لها"),
                                 .trailing = money(-1999, "USD"),
                                 .onTap = [] {},
                                 .showChevron = true,
                                 .divider = true}));
    rows->addWidget(new ListRow(
        {.title = QStringLiteral("Mountain trip with a very long name that does not fit"),
         .leading = new Avatar(QStringLiteral("Mountain trip"), 40),
         .subtitle = QStringLiteral("4 members · settled"),
         .inviteChip = new InviteChip(QStringLiteral("Invited"), QStringLiteral("Invited"), nullptr),
         .trailing = money(1500000, "IQD"),
         .onTap = [] {},
         .divider = true,
         .selected = true}));
    rows->addWidget(new ListRow({.title = QStringLiteral("Archived group"),
                                 .leading = new Avatar(QStringLiteral("Archived"), 40),
                                 .subtitle = QStringLiteral("Archived"),
                                 .divider = true,
                                 .muted = true,
                                 .strikethrough = true}));
    rows->addWidget(new PendingRow(
        pending(QStringLiteral("Dinner at Café Nour"), false, PendingAmount{8450, "EUR"}), [] {},
        new Avatar(QStringLiteral("Dinner"), 40)));
    // The title is empty, so the entry's kind, Expense, has to stand in for it.
    rows->addWidget(new PendingRow(
        pending(QString(), true, PendingAmount{-120000, "IQD"}), [] {}, new Avatar(QStringLiteral("?"), 40)));
    column->addWidget(new AppCard(card, {}));
    // Takes up the spare height, which the layout could otherwise give to the card.
    column->addStretch(1);
    return root;
}

QWidget* cardsPage() {
    auto [root, column] = page();
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // Values shrink to their tile in narrow windows.
    const auto value = [](qint64 cents) {
        TextStyle style;
        style.size = 20;
        style.weight = 700;
        return new Money(cents, "EUR", {.size = MoneySize::inline_, .fit = true, .textStyle = style});
    };
    stats->addWidget(new StatTile(QStringLiteral("You gave"), value(12345)));
    stats->addWidget(new StatTile(QStringLiteral("You got"), value(-6789)));
    stats->addWidget(new StatTile(QStringLiteral("Entries"), QStringLiteral("27")));
    column->addLayout(stats);
    column->addWidget(new Segmented<QString>({{"give", "I paid"}, {"get", "They paid"}},
                                             QStringLiteral("give"), [](const QString&) {}));
    // The selection is a value, not a position: 3 picks Them, which stands at index 2.
    column->addWidget(
        new Segmented<int>({{1, QString::fromUtf8("أنا")}, {2, "Split"}, {3, "Them"}}, 3, [](const int&) {}));
    std::vector<DetailRow*> details{
        new DetailRow(QStringLiteral("Date"), QStringLiteral("12 March 2026")),
        new DetailRow(QStringLiteral("Note"),
                      QStringLiteral("Dinner with the whole team after the quarterly review, paid by card")),
        new DetailRow(QStringLiteral("A rather long label text"), QString::fromUtf8("ملاحظة قصيرة")),
    };
    column->addWidget(new DetailsCard(QStringLiteral("Details"), details));
    auto* tappable =
        new AppCard(new ContinueDraftOffer([] {}, [] {}),
                    {.onTap = [] {}, .padding = QMargins(16, 16, 16, 16), .semanticsLabel = "Draft"});
    column->addWidget(tappable);
    column->addStretch(1);
    return root;
}

// 0 gives the empty state, 1 the error state, and any other number the offline control with a
// skeleton under it. There is no stretch at the end as on the other column pages: EmptyState
// places its block by the height it gets, and a stretch would compete for that height.
QWidget* statesPage(int which) {
    auto [root, column] = page();
    switch (which) {
        case 0:
            column->addWidget(
                new EmptyState(QStringLiteral("receipt_long"),
                               QStringLiteral("No receipts yet. Drop a photo or a PDF here to add one."),
                               QStringLiteral("Add receipt"), [] {}));
            break;
        case 1:
            column->addWidget(new ErrorState(QStringLiteral("Something went wrong. Please try again."),
                                             QStringLiteral("Retry"), [] {}));
            break;
        default: {
            // With online false the builder passes a null handler, which is how an AppButton is
            // disabled. The function type is spelled out because a lambda and nullptr have no
            // common type in a conditional.
            column->addWidget(new NeedsInternet(false, [](QWidget* parent, bool online) -> QWidget* {
                return new AppButton(QStringLiteral("Delete entry"),
                                     online ? std::function<void()>([] {}) : nullptr,
                                     {.variant = AppButtonVariant::dangerSoft, .expand = true}, parent);
            }));
            column->addWidget(new EntrySkeleton);
            break;
        }
    }
    return root;
}

QWidget* bannerPage() {
    auto [root, column] = page();
    // Three banners, each over its own strip, as the window's top would show them.
    const std::vector<OfflineBanner::State> states{
        {.offline = true, .offlineLabel = QStringLiteral("You’re offline.")},
        {.offline = false, .countsText = QStringLiteral("1 waiting"), .onTap = [] {}, .tapHint = "View"},
        {.offline = true,
         .offlineLabel = QStringLiteral("You’re offline."),
         .countsText = QStringLiteral("2 waiting · 1 not sent"),
         .attention = true,
         .onTap = [] {},
         .tapHint = "View"},
    };
    for (const OfflineBanner::State& state : states) {
        auto* strip = new QWidget;
        // The banner is a child of the strip but in no layout, as it places itself at the top
        // centre of its parent. An empty strip asks for no height, so without this minimum the
        // banner would lack room.
        strip->setMinimumHeight(80);
        auto* banner = new OfflineBanner(strip);
        banner->setState(state);
        column->addWidget(strip);
    }
    column->addStretch(1);
    return root;
}

QWidget* panelPage() {
    auto [root, column] = page();
    OutboxPanel::State state;
    // One entry is waiting, one needs attention and gives a reason, and one has neither title nor
    // amount. The last is written out because pending() would make its kind Expense.
    state.entries = {
        pending(QStringLiteral("Dinner at Café Nour"), false, PendingAmount{8450, "EUR"}),
        pending(QString::fromUtf8("إيجار الشقة"), true, PendingAmount{-1500000, "IQD"},
                QStringLiteral("Only the person who created this can change it.")),
        {QStringLiteral("r"), QString(), QStringLiteral("Receipt"), std::nullopt, false, std::nullopt, false},
    };
    state.online = false;
    column->addWidget(new AppCard(new OutboxPanel(state), {}));
    column->addStretch(1);
    return root;
}

// The view shows rows from RowItem data through a model and is itself the page root, so no page()
// column is needed.
QWidget* rowListPage() {
    auto* list = new RowListView;
    list->setAccessibleName(QStringLiteral("Activity"));  // named by its section, as the group page does
    std::vector<RowItem> rows;
    rows.push_back({.pending = pending(QStringLiteral("Groceries"), false, PendingAmount{2599, "EUR"})});
    rows.push_back({.pending = pending(QString(), true, PendingAmount{-5000, "USD"})});
    // An expense with its category badge and a payment with its tile, as a group's activity shows them.
    rows.push_back({.title = QStringLiteral("Groceries"),
                    .subtitle = QStringLiteral("You paid · 12 Mar"),
                    .amount = PendingAmount{4250, "EUR"},
                    .category = QStringLiteral("food"),
                    .leadingSize = 38,
                    .amountRole = &TokenColors::text,
                    .amountMaxWidth = 132});
    rows.push_back({.title = QString::fromUtf8("كريم دفع لك"),
                    .subtitle = QStringLiteral("12 Mar"),
                    .amount = PendingAmount{-150000, "IQD"},
                    .tintIcon = QStringLiteral("payments"),
                    .tintRole = &TokenColors::positive,
                    .leadingSize = 38,
                    .amountRole = &TokenColors::textSecondary,
                    .amountMaxWidth = 132});
    const char* names[] = {"Sara Haddad", "Omar", "Lina", "Karim Aziz", "Nour", "Team lunch"};
    // Where i % 5 is 3 the name is Arabic, odd i give negative amounts, and multiples of 4 use
    // IQD, so IQD amounts in this loop are positive. Row 0 is 1234 IQD; row 3 has the Arabic name
    // and -4936 EUR. The LL suffix makes the product 64-bit.
    for (int i = 0; i < 30; ++i) {
        const QString name = i % 5 == 3 ? QString::fromUtf8("مطعم الشام") : QString::fromLatin1(names[i % 6]);
        rows.push_back(
            {.title = name,
             .subtitle = QStringLiteral("12 Mar · paid by you"),
             .avatarName = name,
             .amount = PendingAmount{(i % 2 ? -1 : 1) * (i + 1) * 1234LL, i % 4 == 0 ? "IQD" : "EUR"},
             .signedAmount = true,
             .showChevron = true});
    }
    list->setRows(rows);
    list->actionsFor = [](int) {
        return std::vector<RowAction>{{QStringLiteral("delete"), QStringLiteral("Delete"), [] {}, true}};
    };
    return list;
}

// renderMatrix gets the builder and not a finished widget, so it decides when and how often a page
// is built. EXPECT lets the remaining sheets render when one is missing. No pixels are compared,
// so a changed look is seen by viewing the sheet, not by a failed test.
TEST(ListsScreenshots, EveryWidgetInEveryWindowThemeAndLanguage) {
    const std::vector<std::pair<QString, std::function<QWidget*()>>> shots{
        {QStringLiteral("rows"), rowsPage},
        {QStringLiteral("cards"), cardsPage},
        {QStringLiteral("empty"), [] { return statesPage(0); }},
        {QStringLiteral("error"), [] { return statesPage(1); }},
        {QStringLiteral("needs-internet"), [] { return statesPage(2); }},
        {QStringLiteral("banner"), bannerPage},
        {QStringLiteral("outbox-panel"), panelPage},
        {QStringLiteral("row-list"), rowListPage},
    };
    for (const auto& [name, build] : shots) {
        // The qualified name finds the namespace although a local vector is also called shots,
        // because lookup before :: skips variables.
        const QString sheet = shots::renderMatrix(kSuite, name, build);
        EXPECT_TRUE(QFileInfo::exists(sheet)) << name.toStdString();
    }
}

}  // namespace
}  // namespace tobrix::ui
