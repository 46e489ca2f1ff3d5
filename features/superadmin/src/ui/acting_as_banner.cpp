/*
 * Keeps a tinted strip in step with the session and runs the action that ends impersonation.
 * Session changes, string changes and the busy flag all go through apply(), which reads the
 * session afresh and sets the texts, the button state and the visibility. A click spawns goBack(),
 * which raises the busy flag around the awaited task and lowers it again if the widget still
 * exists.
 */
#include "features/superadmin/src/ui/acting_as_banner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::superadmin {

namespace {

constexpr int kBannerPaddingH = 16;
constexpr int kBannerPaddingV = 6;
constexpr int kBannerGap = 10;
constexpr int kBannerIcon = 18;
constexpr int kBannerWeight = 600;

}  // namespace

ActingAsBanner::ActingAsBanner(ActingAsBannerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("acting-as-banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBannerPaddingH, kBannerPaddingV, kBannerPaddingH, kBannerPaddingV);
    row->setSpacing(kBannerGap);
    row->addWidget(
        new ui::IconGlyph(QStringLiteral("visibility"), kBannerIcon, &ui::TokenColors::warning, this));
    text_ =
        new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead.withWeight(kBannerWeight), this);
    text_->setObjectName(QStringLiteral("acting-as-text"));
    // The whole name, on two lines where the window is narrow.
    text_->setWordWrap(true);
    text_->setMaxLines(2);
    row->addWidget(text_, 1);
    back_ = new ui::AppButton(
        QString(), [this] { core::spawn(goBack(), QStringLiteral("back to the administrator")); },
        {.variant = ui::AppButtonVariant::soft,
         .size = ui::AppButtonSize::sm,
         .icon = QStringLiteral("undo")},
        this);
    back_->setObjectName(QStringLiteral("acting-as-back"));
    row->addWidget(back_);
    if (inputs_.session) {
        session_ = inputs_.session->sessionChanges(this, [this](const api::SessionState&) { apply(); });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { apply(); });
    apply();
}

ActingAsBanner::~ActingAsBanner() = default;

void ActingAsBanner::apply() {
    const api::SessionState state = inputs_.session ? inputs_.session->current() : api::SessionState();
    const bool acting = state.status == api::SessionStatus::authed && state.impersonating;
    // The texts need a strings scope, but the visibility below does not wait for one. When not
    // acting, the old texts stay in place behind the hidden strip.
    if (acting && l10n::StringsScope::find(this)) {
        const l10n::Strings s = l10n::StringsScope::of(this);
        QString name;
        if (state.user) {
            // A name made of spaces counts as no name: "  " trims to an empty string and the email
            // is shown instead.
            const QString own = state.user->name().value_or(QString()).trimmed();
            name = own.isEmpty() ? state.user->email() : own;
        }
        text_->setText(s.superadminViewingAs(name));
        back_->setLabel(s.superadminBackToAdmin());
        setAccessibleName(text_->text());
    }
    back_->setLoading(busy_);
    setVisible(acting);
}

QCoro::Task<> ActingAsBanner::goBack() {
    // A second click while the first is still running ends here, so the session is not ended
    // twice.
    if (busy_ || !inputs_.back) {
        co_return;
    }
    // The banner may be destroyed while the task is suspended, so members are touched after the
    // await only through this pointer.
    QPointer<ActingAsBanner> self(this);
    busy_ = true;
    apply();
    std::exception_ptr failure;
    try {
        auto back = inputs_.back();
        co_await std::move(back);
    } catch (...) {
        // Held back so that the button leaves its loading state first; the rethrow at the end then
        // hands the error to the spawner.
        failure = std::current_exception();
    }
    if (self) {
        busy_ = false;
        apply();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void ActingAsBanner::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.fillRect(rect(), tokens.warningSoft);
    // A one-pixel line along the bottom edge, painted after the fill so that it stays visible.
    p.fillRect(QRect(0, height() - 1, width(), 1), tokens.hairline);
}

}  // namespace tobrix::superadmin
