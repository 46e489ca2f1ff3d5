/*
 * Shows the top of the dashboard in one of two states: a settled card when the model is empty,
 * otherwise a hero balance card, joined by a strip of currency tiles when there are two or more
 * currencies. HeroCards keeps the model, the strings and the selected currency; setModel and
 * select change them and then call rebuild, which brings the child widgets into line. Taps on a
 * tile and currency switches in the hero card come back through select. The hero card is kept and
 * given new inputs, while the strip is made anew on each rebuild.
 */
#include "features/dashboard/src/ui/hero_cards.h"

#include <QEvent>
#include <QVBoxLayout>

#include "features/dashboard/src/state/dashboard_state.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/hero_balance_card.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::dashboard {

namespace {

constexpr int kSettledIcon = 40;
constexpr int kSettledGap = 8;
constexpr int kSettledPadding = 24;
constexpr int kStripGap = 12;

ui::TextLabel* centredText(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                           QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

// Holds the hero card so that its body, not the room kept for its shadow, lines up with the cards
// below: the card reaches past the box at the sides, where its shadow is cut.
class WideHeroBox final : public QWidget {
  public:
    explicit WideHeroBox(QWidget* parent) : QWidget(parent) {
        // The fixed vertical policy makes the layout use exactly the hinted height, so the box is
        // neither stretched nor squeezed around the card.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The card must already be a child of this box, since place positions it in the box's
    // coordinates.
    void setCard(QWidget* card) {
        card_ = card;
        place();
    }
    // Asks for no width of its own and takes what the layout gives. The height follows from the
    // current width, so the hint changes whenever the box is resized.
    QSize sizeHint() const override { return card_ ? QSize(0, cardHeight()) : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // The box has no layout, so Qt reports a change in the card's size hint with this event.
        // The box then passes the news to its own parent's layout and places the card again.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

  private:
    // The card is wider than the box by its shadow room: in a box 360 wide, with 20 of room on
    // each side, the card gets 400 and starts at -20, so its body spans 0 to 360.
    int cardWidth() const {
        const QMargins room = ui::HeroBalanceCard::shadowRoom();
        return width() + room.left() + room.right();
    }
    int cardHeight() const {
        // Wrapped text depends on the width the card really gets, so the height is asked for the
        // widened value and not for the box's width. Callers check card_ first.
        const int wide = cardWidth();
        return card_->hasHeightForWidth() ? card_->heightForWidth(wide) : card_->sizeHint().height();
    }
    void place() {
        if (!card_) {
            return;
        }
        const QMargins room = ui::HeroBalanceCard::shadowRoom();
        card_->setGeometry(-room.left(), 0, cardWidth(), cardHeight());
        // A new width can change the height needed, so the layout is asked to read the hint again.
        // The comparison ends the exchange once the box has the right height.
        if (height() != cardHeight()) {
            updateGeometry();
        }
    }

    QWidget* card_ = nullptr;
};

}  // namespace

SettledCard::SettledCard(const l10n::Strings& s, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settled-card"));
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSettledGap);
    auto* icon =
        new ui::IconGlyph(QStringLiteral("check_circle"), kSettledIcon, &ui::TokenColors::positive, inner);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(centredText(s.dashboardSettledUp(), type.title3, &ui::TokenColors::text, inner));
    column->addWidget(
        centredText(s.dashboardSettledUpText(), type.subhead, &ui::TokenColors::textSecondary, inner));
    // The label joins both texts, so the card is described as a whole to assistive technology.
    auto* card = new ui::AppCard(
        inner,
        {.padding = QMargins(kSettledPadding, kSettledPadding, kSettledPadding, kSettledPadding),
         .semanticsLabel = s.dashboardSettledUp() + QStringLiteral(", ") + s.dashboardSettledUpText()},
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    setAccessibleName(s.dashboardSettledUp());
}

HeroCards::HeroCards(HeroModel model, const l10n::Strings& strings, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), strings_(strings) {
    setObjectName(QStringLiteral("hero-cards"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kStripGap);
    // Comes last because rebuild adds its widgets to layout_.
    rebuild();
}

void HeroCards::setModel(HeroModel model, const l10n::Strings& strings) {
    model_ = std::move(model);
    strings_ = strings;
    rebuild();
}

void HeroCards::select(const QString& code) {
    // Choosing the currency already selected changes nothing, so the widgets are not rebuilt.
    if (selected_ == code) {
        return;
    }
    selected_ = code;
    rebuild();
}

// setModel leaves selected_ alone, so it may name a currency the new model lacks. The choice is
// therefore made afresh by heroCurrent on each call; only an empty model gives no value.
std::optional<api::CurrencyTotals> HeroCards::current() const {
    if (model_.isEmpty()) {
        return std::nullopt;
    }
    return heroCurrent(model_.totals, selected_);
}

void HeroCards::rebuild() {
    const l10n::Strings& s = strings_;
    // A tap on a tile leads here through select, so the tile may still be running its handler.
    // Hiding and detaching take the strip off the screen and out of the layout at once, while
    // deleteLater keeps the objects alive until control is back in the event loop. tiles_ is
    // emptied too, so it holds no pointers into the old strip.
    if (strip_) {
        strip_->hide();
        strip_->setParent(nullptr);
        strip_->deleteLater();
        strip_ = nullptr;
        tiles_.clear();
    }
    if (model_.isEmpty()) {
        if (heroBox_) {
            heroBox_->hide();
            heroBox_->setParent(nullptr);
            heroBox_->deleteLater();
            heroBox_ = nullptr;
            // The hero card is a child of the box and goes with it. Clearing the pointer makes the
            // next non-empty model build a new one.
            hero_ = nullptr;
        }
        if (!settled_) {
            settled_ = new SettledCard(s, this);
            layout_->addWidget(settled_);
        }
        return;
    }
    if (settled_) {
        settled_->hide();
        settled_->setParent(nullptr);
        settled_->deleteLater();
        settled_ = nullptr;
    }
    // The empty model has returned above, so current() has a value here; without that check the
    // dereference would be undefined.
    const api::CurrencyTotals shown = *current();
    ui::HeroBalanceCard::Inputs inputs;
    inputs.title = s.dashboardTotalBalance();
    inputs.netCents = shown.netCents();
    inputs.currency = shown.currency();
    inputs.status = heroStatus(shown.netCents(), s);
    inputs.owedLabel = s.dashboardYouAreOwed();
    inputs.owedCents = shown.owedCents();
    inputs.oweLabel = s.dashboardYouOwe();
    inputs.oweCents = shown.oweCents();
    for (const api::CurrencyTotals& entry : model_.totals) {
        inputs.currencies.append(entry.currency());
    }
    inputs.onSwitchCurrency = [this](const QString& code) { select(code); };
    // Keeping the existing card also matters because its own currency switch leads here through
    // select: it must not be destroyed inside its own callback.
    if (hero_) {
        hero_->setInputs(std::move(inputs));
    } else {
        auto* box = new WideHeroBox(this);
        hero_ = new ui::HeroBalanceCard(std::move(inputs), box);
        hero_->setObjectName(QStringLiteral("hero-card"));
        box->setCard(hero_);
        heroBox_ = box;
        // Inserted at index 0 so that it stays above the strip, which is added at the end.
        layout_->insertWidget(0, heroBox_);
    }
    // With a single currency there is nothing to switch to. strip_ was already reset above, so an
    // earlier strip does not linger when the totals shrink from two to one.
    if (model_.totals.size() < 2) {
        return;
    }
    QList<QWidget*> tiles;
    for (const api::CurrencyTotals& entry : model_.totals) {
        const QString code = entry.currency();
        auto* tile = new ui::CurrencyTile(code, entry.netCents(), tileStatus(entry.netCents(), s),
                                          code == shown.currency(), [this, code] { select(code); });
        tile->setObjectName(QStringLiteral("currency-tile-") + code);
        tiles_.append(tile);
        tiles.append(tile);
    }
    strip_ = new ui::CurrencyStrip(tiles, this);
    strip_->setObjectName(QStringLiteral("currency-strip"));
    layout_->addWidget(strip_);
}

}  // namespace tobrix::dashboard
