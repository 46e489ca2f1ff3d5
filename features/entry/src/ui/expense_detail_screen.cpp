/*
 * Shows one expense and lets the user edit or delete it. The constructor follows the detail
 * provider through query_, and render() turns the query into detail_, sets the header and footer,
 * and builds the body from hero(), details() and split() when the data differs from shown_. edit()
 * and deleteExpense() both work on detail_, so they do nothing while it is empty. A delete is
 * described as an EntryDeletion and handed to deleteEntry(), which keeps its steps out of this
 * screen.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/src/text/expense_titles.h"
#include "core/src/util/async.h"
#include "features/entry/public/entry_model.h"
#include "features/entry/public/entry_providers.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/ui/entry_parts.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::entry {

namespace {

constexpr int kSplitGap = 12;
constexpr int kSplitAvatar = 34;
constexpr int kSplitPadding = 16;
constexpr int kSplitWeight = 700;

// The category lookup copies the strings into the callback instead of holding a reference to the
// caller's.
QString expenseTitle(const l10n::Strings& s, const api::ExpenseDetail& detail) {
    const core::ExpenseTitles titles([s](const QString& key) { return categoryLabel(s, key); },
                                     s.txdetailExpense());
    return titles.title(detail.description(), detail.category());
}

QString trimmedOf(const std::optional<QString>& text) {
    return text.value_or(QString()).trimmed();
}

}  // namespace

// This does not assign editExpense. Whoever creates the screen has to supply it, or the Edit
// button stays hidden.
ExpenseDetailInputs ExpenseDetailInputs::from(platform::ProviderContainer& container) {
    ExpenseDetailInputs inputs;
    inputs.services = EntryScreenServices::from(container);
    inputs.writes = container.read(people::friendWritesProvider);
    return inputs;
}

ExpenseDetailScreen::ExpenseDetailScreen(QString expenseId, ExpenseDetailInputs inputs, QWidget* parent)
    : EntryDetailFrame(expenseId, QStringLiteral("screen.expense-detail"), QStringLiteral("/friends"),
                       data::QueryKeys::expenseDetail(expenseId),
                       data::CommentTarget{api::CommentEntity::expense, expenseId}, inputs.services, parent),
      inputs_(std::move(inputs)) {
    detailWatch_ = followDetail<api::ExpenseDetail>(expenseDetailProvider, query_);
    // Clearing shown_ makes the next render() rebuild the body. Without it, a language change with
    // unchanged data would leave the old words in the cards.
    renderOnLanguage([this] { shown_.reset(); });
}

ExpenseDetailScreen::~ExpenseDetailScreen() = default;

void ExpenseDetailScreen::render() {
    // This test has to come before strings(), which needs the scope.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = strings();
    const QString icon = QStringLiteral("receipt_long");
    // The back link is built from nullopt here because no detail is known yet. An empty result
    // ends the render, so everything below can rely on detail_.
    detail_ = loadedOrPending(query_, QString(), expenseBackHref(std::nullopt), {}, icon);
    if (!detail_) {
        return;
    }
    const api::ExpenseDetail& detail = *detail_;
    // The subtitle is the group's name, else the friend's name, else empty.
    setHeader(expenseTitle(s, detail), detail.groupName().value_or(detail.friendName().value_or(QString())),
              expenseBackHref(detail), false, LeadingVisual{.category = detail.category()}, icon);
    // A render that changes only the footer, such as one for busy(), keeps the widgets already
    // built. The body() test covers the case where the same detail returns after something else
    // took the content's place.
    if (detail_ != shown_ || body() != Body::content) {
        shown_ = detail_;
        receipts::AttachmentTarget target;
        target.owner = api::AttachmentOwner::expense;
        target.id = detail.id();
        showContent(hero(detail), target, detail.attachment(), true, details(detail), split(detail));
    }
    EntryFooterOptions footer;
    footer.primaryLabel = s.commonEdit();
    footer.primaryHidden = !inputs_.editExpense;
    footer.primaryAction = [this] { edit(); };
    // A missing createdByYou counts as true, so the delete button is offered; only an explicit
    // false leaves it out.
    if (detail.createdByYou().value_or(true)) {
        offerDelete(footer, s, [this] { core::spawn(deleteExpense(), QStringLiteral("delete expense")); });
    }
    footer.busy = busy();
    setFooter(footer);
    // The first argument tells whether editing is possible at this moment. This comes after
    // detail_ is set, since edit() returns early without it.
    checkEditFlag(static_cast<bool>(inputs_.editExpense), [this] { edit(); });
}

QWidget* ExpenseDetailScreen::hero(const api::ExpenseDetail& detail) {
    const l10n::Strings s = strings();
    const QString caption =
        detail.paidBy().isYou() ? s.expensesPaidByYou() : s.expensesPaidByLabel(detail.paidBy().name());
    auto* hero = new EntryHero(detail.amountCents(), detail.currency(), heroCaption(caption));
    hero->setObjectName(QStringLiteral("expense-hero"));
    return hero;
}

QWidget* ExpenseDetailScreen::details(const api::ExpenseDetail& detail) {
    const l10n::Strings s = strings();
    std::vector<ui::DetailRow*> rows;
    rows.push_back(categoryRow(s, detail.category()));
    addDateAndNote(rows, s, detail.occurredAt(), detail.note());
    // As with the note, an address of only spaces gives no row.
    const QString address = trimmedOf(detail.address());
    if (!address.isEmpty()) {
        rows.push_back(detailRow(QStringLiteral("detail-address"), s.expensesAddress(), address));
    }
    auto* card = new ui::DetailsCard(s.txdetailDetails(), std::move(rows));
    card->setObjectName(QStringLiteral("expense-details"));
    return card;
}

QWidget* ExpenseDetailScreen::split(const api::ExpenseDetail& detail) {
    // A friend expense has no split to show: the hero says it all.
    if (!detail.groupId() || detail.splits().isEmpty()) {
        return nullptr;
    }
    const l10n::Strings s = strings();
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("expense-split"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ui::SectionHeader(s.txdetailSplit(), QString(), nullptr, section));
    auto* rows = new QWidget;
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSplitGap);
    for (int i = 0; i < detail.splits().size(); ++i) {
        const api::ExpenseSplitDetail& line = detail.splits()[i];
        auto* row = new QWidget(rows);
        // Names follow the list position, so three splits become split-0 to split-2, and two
        // people with the same name remain distinct.
        row->setObjectName(QStringLiteral("split-") + QString::number(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kSplitGap);
        // The avatar takes the real name even for your own line, where the text beside it says
        // "you".
        layout->addWidget(new ui::Avatar(line.name(), kSplitAvatar, row));
        auto* name = new ui::UserText(line.isYou() ? s.commonYou() : line.name(), type.subhead, row);
        name->setObjectName(QStringLiteral("split-name"));
        layout->addWidget(name, 1);
        ui::Money::Options money;
        money.size = ui::MoneySize::inline_;
        money.textStyle = type.subhead.withWeight(kSplitWeight);
        money.colorRole = &ui::TokenColors::text;
        // The currency comes from the expense, as the splits are shares of that one amount.
        layout->addWidget(new ui::Money(line.amountCents(), detail.currency(), money, row));
        stack->addWidget(row);
    }
    column->addWidget(new ui::AppCard(
        rows, {.padding = QMargins(kSplitPadding, kSplitPadding, kSplitPadding, kSplitPadding)}, section));
    return section;
}

void ExpenseDetailScreen::edit() {
    // Both are needed: the handler comes from outside, and it is given the detail that is loaded
    // now.
    if (!detail_ || !inputs_.editExpense) {
        return;
    }
    core::spawn(inputs_.editExpense(this, *detail_), QStringLiteral("edit expense"));
}

// This is a plain function that returns a task, not a coroutine, so its locals are gone once it
// returns. Whatever the later steps need must therefore be moved into deletion.
QCoro::Task<> ExpenseDetailScreen::deleteExpense() {
    if (!detail_ || !inputs_.writes) {
        return core::ready();
    }
    const l10n::Strings s = strings();
    EntryDeletion deletion;
    deletion.confirmLabel = s.expensesDeleteExpense();
    // The callback has its own copies of the writer and the id, so it uses neither the screen nor
    // a detail_ that a later render may replace.
    deletion.remove = [writes = inputs_.writes, id = detail_->id()] { return writes->deleteExpense(id); };
    deletion.doneText = s.expensesDeleted();
    // The way back is worked out before the delete, while the expense's data is still at hand.
    deletion.leaveTo = expenseBackHref(*detail_);
    return deleteEntry(std::move(deletion));
}

}  // namespace tobrix::entry
