/*
 * Couples an amount input with two parts below it: a preview of the parsed amount and a row that
 * offers to drop thousands separators. Both are derived from the field's text, the currency and
 * the interface language by recompute(), which runs on text and currency changes and on language,
 * parent and show events. Accepting the offer rewrites the text, and the caller hears of it
 * through the same callback as for typing.
 */
#include "ui/src/forms/amount_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <limits>

#include "core/src/format/amount_input.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

namespace {

// Needs one to three digits, then at least one group of exactly three: "25.000" and "1,250,000"
// match, "2500", "25.00" and "1234.000" don't. Dots and commas may be mixed.
const QRegularExpression& groupedLikeThousands() {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,3}(?:[.,][0-9]{3})+$"));
    return pattern;
}

QString withoutSeparators(QString text) {
    text.remove(QLatin1Char('.'));
    text.remove(QLatin1Char(','));
    return text;
}

}  // namespace

// "25.000" in a currency without decimals becomes 25000 units and so 2500000 cents, since amounts
// are held in hundredths whatever the currency. In a currency with decimals the same text gets no
// offer.
std::optional<qint64> iqdSeparatorFixCents(const QString& text, const QString& currency) {
    if (core::currencyFractionDigits(currency) != 0 || !groupedLikeThousands().match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 units = withoutSeparators(text).toLongLong(&ok);
    // Checked before multiplying, because signed overflow is undefined; ok is already false for
    // digits that don't fit in 64 bits.
    if (!ok || units > std::numeric_limits<qint64>::max() / 100) {
        return std::nullopt;
    }
    return units * 100;
}

AmountField::AmountField(const Options& options, QWidget* parent) : QWidget(parent), options_(options) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    field_ = new AppTextField({.kind = FieldKind::amount,
                               .label = options_.label,
                               .hint = options_.hint,
                               .nextOnEnter = options_.nextOnEnter,
                               .textAlign = options_.alignRight ? Qt::AlignRight : Qt::AlignLeft,
                               .semanticLabel = options_.semanticLabel,
                               .onChanged = options_.onChanged},
                              this);
    column->addWidget(field_);
    connect(field_, &AppTextField::textChanged, this, [this] { recompute(); });

    const TextStyle small = TobrixTypeScale::of(parent).footnote.withSize(13);
    // EUR only stands in while no currency is set; recompute() keeps the preview hidden until
    // there is one.
    preview_ = new Money(0, options_.currency.isEmpty() ? QStringLiteral("EUR") : options_.currency,
                         {.showPlus = false,
                          .size = MoneySize::inline_,
                          .colorRole = &TokenColors::textSecondary,
                          .textStyle = small.withWeight(500)},
                         this);
    preview_->setObjectName(QStringLiteral("amountPreview"));
    // The preview's line is kept while it is empty, so nothing below moves under the pointer
    // when the first digit is typed.
    if (options_.showPreview) {
        QSizePolicy policy = preview_->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        preview_->setSizePolicy(policy);
    }
    column->addSpacing(6);
    column->addWidget(preview_, 0, Qt::AlignLeading);

    // Unlike the preview, this row gives up its space while hidden, so the form grows when the
    // offer appears.
    fixRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(fixRow_);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    fixHint_ = new TextLabel(QString(), small, fixRow_);
    fixHint_->setColorRole(&TokenColors::textSecondary);
    fixHint_->setWordWrap(true);
    fixHint_->setMaxLines(0);
    fixHint_->setObjectName(QStringLiteral("amountFixHint"));
    row->addWidget(fixHint_, 1, Qt::AlignVCenter);
    fixButton_ = new AppButton(
        QString(), [this] { applyFix(); }, {.variant = AppButtonVariant::soft, .size = AppButtonSize::sm},
        fixRow_);
    fixButton_->setObjectName(QStringLiteral("amountFix"));
    row->addWidget(fixButton_, 0, Qt::AlignVCenter);
    column->addWidget(fixRow_);
    // Sets the initial visibility of the preview and the offer, so it must come after all the
    // parts exist.
    recompute();
}

QString AmountField::text() const {
    return field_->text();
}

void AmountField::setText(const QString& text) {
    field_->setText(text);
}

// The typed text stays as it is; only its reading changes, so the offer can appear or vanish here.
void AmountField::setCurrency(const QString& currency) {
    options_.currency = currency;
    recompute();
}

void AmountField::setTrailing(QWidget* trailing) {
    field_->setTrailing(trailing);
}

Money* AmountField::preview() const {
    // isHidden() reflects the setVisible() call in recompute(), so the answer is right even while
    // the window itself is not shown. Callers must expect null.
    return preview_->isHidden() ? nullptr : preview_;
}

AppButton* AmountField::fixButton() const {
    return fixRow_->isHidden() ? nullptr : fixButton_;
}

// Keeps the last hint even after the offer is hidden; fixButton() tells whether it is on show.
QString AmountField::fixHint() const {
    return fixHint_->text();
}

void AmountField::recompute() {
    const QString text = field_->text();
    // Empty text isn't parsed, and text that can't be parsed gives no value; either way the
    // preview is hidden.
    const std::optional<qint64> cents = text.isEmpty() ? std::nullopt : core::parseAmountToCents(text);
    const bool showPreview = options_.showPreview && cents.has_value() && !options_.currency.isEmpty();
    if (showPreview) {
        preview_->setAmount(*cents, options_.currency);
    }
    preview_->setVisible(showPreview);
    // Works from the raw text, independently of the preview, so the offer can show even when
    // showPreview is off.
    const std::optional<qint64> fixed = iqdSeparatorFixCents(text, options_.currency);
    if (fixed) {
        const QString amount = core::formatAmount(*fixed, options_.currency, uiLanguage(this));
        fixHint_->setText(uiText(this, QStringLiteral("expenses.amountSeparatorHint"),
                                 {{QStringLiteral("amount"), amount}}));
        fixButton_->setLabel(uiText(this, QStringLiteral("expenses.amountSeparatorFix"),
                                    {{QStringLiteral("amount"), amount}}));
    }
    // Shown after its texts are set, so an old amount never appears in a new offer.
    fixRow_->setVisible(fixed.has_value());
}

void AmountField::applyFix() {
    // "25.000" becomes "25000", which no longer matches the grouped pattern, so the offer has
    // nothing left to fix.
    const QString fixed = withoutSeparators(field_->text());
    field_->setText(fixed);
    if (options_.onChanged) {
        options_.onChanged(fixed);
    }
}

bool AmountField::event(QEvent* event) {
    // Language and possibly other inherited settings are looked up from this widget, so the
    // wording is built again when they or its parent may have changed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Show) {
        recompute();
    }
    return QWidget::event(event);
}

}  // namespace tobrix::ui
