/*
 * Gets an invitation for a wallet, a group or a friend and offers ways to pass it on, beside
 * adding people directly. InviteBody builds its widgets once; after that, handlers change flags or
 * invite_ and call apply(), which derives visibility, progress and button handlers from them. A
 * wallet begins with a name and scope step and asks for its code on a tap, while other targets ask
 * as the sheet opens. request() serves both the plain and the e-mailed invitation.
 * inviteSheetDeps() binds the services, and showInviteSheet() opens the sheet and completes when
 * it closes.
 */
#include "features/invite/public/invite_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <any>

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/auth/public/auth_error.h"
#include "features/push/public/push.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/share_service.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::invite {
namespace {

constexpr int kSpacing = 14;
constexpr int kChipSpacing = 8;
constexpr int kChipAvatar = 22;
constexpr int kChipHeight = 36;
constexpr int kRadius = 16;
constexpr int kSheetCodeLetterSpacing = 6;
constexpr int kIconSize = 20;
constexpr int kInviteeNameLength = 60;
// Middle dots that fill the code box until there is an invitation; shownCode() returns them too
// during that time.
const QString kNoCode = QStringLiteral("\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7");

// Lays its items out in rows that wrap, in the layout direction.
class FlowLayout final : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // A QLayout subclass has to delete its own items. takeAt() returns null once the list is
    // empty, which ends the loop.
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // value() gives null for an index out of range, which is how Qt's code finds the end when it
    // walks a layout.
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same wrapping as setGeometry() but places nothing, so the height promised to the
    // parent matches the rows drawn later.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // The largest single item in each direction is enough, because in the narrowest case every
    // item gets a row to itself. The height needed for a real width comes from heightForWidth().
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : items_) {
            size = size.expandedTo(item->minimumSize());
        }
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

  private:
    // Walks the items once, keeping `x` as the offset from the leading edge and `line` as the
    // tallest item of the row, and returns the total height. With a width of 200 and three items
    // of 90 by 36, the second starts at 98 and ends at 188; the third would end at 286, so it
    // wraps to y = 36 + 8 = 44, and the height is 44 + 36 = 80.
    int arrange(const QRect& rect, bool place) const {
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = 0;
        int y = rect.y();
        int line = 0;
        for (QLayoutItem* item : items_) {
            const QSize hint = item->sizeHint();
            // The x > 0 test keeps an item wider than the whole row at the start of its row;
            // without it, such an item would first leave an empty row behind.
            if (x > 0 && x + hint.width() > rect.width()) {
                x = 0;
                y += line + kChipSpacing;
                line = 0;
            }
            if (place) {
                // Right to left, the same offset is counted from the right edge. QRect::right() is
                // x + width - 1, hence the + 1: in a rectangle from 0 with width 200, items of 90
                // at offsets 0 and 98 get their left edges at 110 and 12.
                const int left = rtl ? rect.right() + 1 - x - hint.width() : rect.x() + x;
                item->setGeometry(QRect(QPoint(left, y), hint));
            }
            x += hint.width() + kChipSpacing;
            line = std::max(line, hint.height());
        }
        // Adds the last row, which no wrap has counted yet. With no items this is 0.
        return y + line - rect.y();
    }
    QList<QLayoutItem*> items_;
};

// One choice of a two-way switch: filled when chosen.
class Segment final : public ui::Clickable {
  public:
    // Takes the choice handler but keeps no choice of its own: a tap changes scope_ in InviteBody,
    // whose apply() then calls setChosen() on both segments.
    Segment(std::function<void()> onChoose, QWidget* parent) : ui::Clickable(parent) {
        onTap = std::move(onChoose);
        setAccessibleRole(QAccessible::RadioButton);
        setMinimumHeight(kChipHeight + 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refresh();
    }
    void setLabel(const QString& label) {
        label_ = label;
        setAccessibleName(label);
        update();
    }
    void setChosen(bool chosen) {
        setChecked(chosen);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        // The checked state is optional; before the first setChosen() it counts as not chosen.
        const bool chosen = checked().value_or(false);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 4, kRadius - 4);
        p.fillPath(shape, chosen ? tokens.accentSoft : tokens.surface);
        p.setPen(QPen(chosen ? tokens.accent : tokens.hairline, 1));
        p.drawPath(shape);
        p.setFont(ui::TobrixTypeScale::of(this).subhead.withWeight(chosen ? 600 : 400).font());
        p.setPen(chosen ? tokens.accentStrong : tokens.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, label_);
    }

  private:
    QString label_;
};

// The invitation's code, large and always left to right, with a copy glyph.
class CodeBox final : public ui::Clickable {
  public:
    explicit CodeBox(QWidget* parent) : ui::Clickable(parent) {
        setObjectName(QStringLiteral("invite-code"));
        setLayoutDirection(Qt::LeftToRight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kSpacing + 4, kSpacing, kSpacing + 4, kSpacing);
        row->addStretch(1);
        text = new ui::TextLabel(
            kNoCode,
            ui::TobrixTypeScale::of(this).title1.withWeight(800).withLetterSpacing(kSheetCodeLetterSpacing),
            this);
        // Lets clicks on the digits and letters fall through to the box, which holds the tap
        // handler.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text);
        auto* copy = new ui::IconGlyph(QStringLiteral("content_copy"), kIconSize,
                                       &ui::TokenColors::textSecondary, this);
        copy->setFixedSize(kIconSize, kIconSize);
        row->addSpacing(kChipSpacing);
        row->addWidget(copy);
        row->addStretch(1);
    }
    // Public so that InviteBody can keep the label as codeText_ and change the code without
    // knowing the box's type.
    ui::TextLabel* text;

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.fillPath(box, tokens.surfaceRaised);
        p.setPen(QPen(tokens.hairline, 1));
        p.drawPath(box);
    }
};

// Starts empty; InviteBody fills these labels when strings are bound, and again when the language
// changes.
ui::TextLabel* textLine(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent,
                        Qt::Alignment align = Qt::AlignLeading) {
    auto* label = new ui::TextLabel(QString(), style, parent);
    label->setColorRole(role);
    label->setAlignment(align | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

QVBoxLayout* column(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    return layout;
}

}  // namespace

// Creates all blocks up front, including those this target doesn't need, and leaves it to apply()
// to show the right ones. That way apply() can touch each widget without null checks. A group
// starts with showCode_ false, so its code stays hidden behind the share-link button.
InviteBody::InviteBody(InviteTarget target, InviteSheetDeps deps, InviteSheetCallbacks callbacks,
                       ui::ToastController* toasts, QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      deps_(std::move(deps)),
      callbacks_(std::move(callbacks)),
      toasts_(toasts),
      showCode_(!target_.isGroup()) {
    setObjectName(QStringLiteral("invite-body"));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    QVBoxLayout* layout = column(this);

    // Suggestions.
    chipsLabel_ = textLine(scale.footnoteStrong, &ui::TokenColors::textSecondary, this);
    layout->addWidget(chipsLabel_);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("invite-suggestions"));
    // Installs itself on chips_, which owns it; rebuildChips() fetches it back through layout().
    new FlowLayout(chips_);
    layout->addWidget(chips_);

    // The wallet's first step.
    walletStep_ = new QWidget(this);
    QVBoxLayout* step = column(walletStep_);
    stepHint_ = textLine(scale.callout, &ui::TokenColors::textSecondary, walletStep_);
    step->addWidget(stepHint_);
    ui::AppTextField::Options nameOptions;
    nameOptions.maxLength = kInviteeNameLength;
    nameOptions.textCapitalization = ui::TextCapitalization::words;
    inviteeName_ = new ui::AppTextField(nameOptions, walletStep_);
    inviteeName_->setObjectName(QStringLiteral("invite-invitee-name"));
    step->addWidget(inviteeName_);
    scopeLabel_ = textLine(scale.footnoteStrong, &ui::TokenColors::text, walletStep_);
    step->addWidget(scopeLabel_);
    auto* segments = new QWidget(walletStep_);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(kChipSpacing);
    // The handlers only record the choice; scope_ is read when an invitation is requested and
    // decides which segment apply() marks.
    scopeAll_ = new Segment(
        [this] {
            scope_ = QStringLiteral("all");
            apply();
        },
        segments);
    scopeAll_->setObjectName(QStringLiteral("invite-scope-all"));
    scopeMine_ = new Segment(
        [this] {
            scope_ = QStringLiteral("mine");
            apply();
        },
        segments);
    scopeMine_->setObjectName(QStringLiteral("invite-scope-mine"));
    segmentRow->addWidget(scopeAll_);
    segmentRow->addWidget(scopeMine_);
    step->addWidget(segments);
    scopeHint_ = textLine(scale.footnote, &ui::TokenColors::textSecondary, walletStep_);
    step->addWidget(scopeHint_);
    // Made without a handler: apply() sets one while online and takes it away while offline.
    generate_ = new ui::SubmitButton(QString(), nullptr, {}, walletStep_);
    generate_->setObjectName(QStringLiteral("invite-generate"));
    step->addWidget(generate_);
    layout->addWidget(walletStep_);

    // Adding a group member by name.
    addBlock_ = new QWidget(this);
    QVBoxLayout* add = column(addBlock_);
    ui::AppTextField::Options memberOptions;
    memberOptions.textCapitalization = ui::TextCapitalization::words;
    memberOptions.onChanged = [this](const QString&) { apply(); };
    // Submitting the name moves on to the e-mail field, whose own submit adds the member.
    // memberEmail_ is created further down, but the lambda reads it through `this` when it runs,
    // so the order of creation doesn't matter.
    memberOptions.onSubmitted = [this](const QString&) {
        memberEmail_->editor()->setFocus(Qt::OtherFocusReason);
    };
    memberName_ = new ui::AppTextField(memberOptions, addBlock_);
    memberName_->setObjectName(QStringLiteral("invite-member-name"));
    add->addWidget(memberName_);
    ui::AppTextField::Options memberEmailOptions;
    memberEmailOptions.kind = ui::FieldKind::email;
    memberEmailOptions.onSubmitted = [this](const QString&) { addMember(); };
    memberEmail_ = new ui::AppTextField(memberEmailOptions, addBlock_);
    memberEmail_->setObjectName(QStringLiteral("invite-member-email"));
    add->addWidget(memberEmail_);
    addMember_ = new ui::SubmitButton(QString(), nullptr, {}, addBlock_);
    addMember_->setObjectName(QStringLiteral("invite-add-member"));
    add->addWidget(addMember_);
    layout->addWidget(addBlock_);

    orShareLink_ = new ui::AppButton(
        QString(),
        [this] {
            // One-way: nothing sets showCode_ back, so the code block stays for as long as the
            // sheet is open.
            showCode_ = true;
            apply();
        },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary, .expand = true}, this);
    orShareLink_->setObjectName(QStringLiteral("invite-or-share-link"));
    layout->addWidget(orShareLink_);

    // The code, the link and the e-mail.
    codeBlock_ = new QWidget(this);
    QVBoxLayout* code = column(codeBlock_);
    offline_ = textLine(scale.footnote, &ui::TokenColors::textTertiary, codeBlock_, Qt::AlignHCenter);
    offline_->setObjectName(QStringLiteral("invite-offline"));
    code->addWidget(offline_);
    retry_ = new ui::AppButton(
        QString(), [this] { create(); }, ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary},
        codeBlock_);
    retry_->setObjectName(QStringLiteral("invite-retry"));
    code->addWidget(retry_, 0, Qt::AlignHCenter);
    auto* box = new CodeBox(codeBlock_);
    codeBox_ = box;
    codeText_ = box->text;
    code->addWidget(codeBox_);
    codeHint_ = textLine(scale.footnote, &ui::TokenColors::textSecondary, codeBlock_, Qt::AlignHCenter);
    code->addWidget(codeHint_);
    share_ =
        new ui::AppButton(QString(), nullptr,
                          ui::AppButton::Options{
                              .size = ui::AppButtonSize::lg, .icon = QStringLiteral("share"), .expand = true},
                          codeBlock_);
    share_->setObjectName(QStringLiteral("invite-share"));
    code->addWidget(share_);
    ui::AppTextField::Options emailOptions;
    emailOptions.kind = ui::FieldKind::email;
    emailOptions.onChanged = [this](const QString&) { apply(); };
    emailOptions.onSubmitted = [this](const QString&) { sendEmail(); };
    email_ = new ui::AppTextField(emailOptions, codeBlock_);
    email_->setObjectName(QStringLiteral("invite-email"));
    auto* sendContent = new QWidget();
    auto* sendRow = new QHBoxLayout(sendContent);
    sendRow->setContentsMargins(0, 0, 0, 0);
    sendIcon_ =
        new ui::IconGlyph(QStringLiteral("mail"), kIconSize, &ui::TokenColors::accentStrong, sendContent);
    sendIcon_->setFixedSize(kIconSize, kIconSize);
    // The icon and the spinner share the trailing spot; apply() shows one or the other according
    // to sending_.
    sendSpinner_ = new ui::AppSpinner(kIconSize - 4, sendContent);
    sendSpinner_->setFixedSize(kIconSize - 4, kIconSize - 4);
    sendRow->addWidget(sendIcon_);
    sendRow->addWidget(sendSpinner_);
    send_ = new ui::TapTarget(QString(), sendContent, [this] { sendEmail(); });
    send_->setObjectName(QStringLiteral("invite-send"));
    email_->setTrailing(send_);
    code->addWidget(email_);
    layout->addWidget(codeBlock_);

    // Subscriptions and strings come after all widgets are built, because each of their callbacks
    // ends in apply(), which touches nearly all of them.
    if (deps_.onlineChanges) {
        onlineSubscription_ = deps_.onlineChanges(this, [this](bool) { apply(); });
    }
    if (callbacks_.suggestionChanges) {
        peopleSubscription_ = callbacks_.suggestionChanges(this, [this] { rebuildChips(); });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_ = s;
        chipsLabel_->setText(s.walletAddFromFriends());
        stepHint_->setText(s.walletAddStep1Hint());
        inviteeName_->setLabel(s.inviteInviteeNameLabel());
        inviteeName_->setHelp(s.inviteInviteeNameHint());
        inviteeName_->setHint(s.inviteInviteeNamePlaceholder());
        scopeLabel_->setText(s.inviteInviteeScopeLabel());
        scopeHint_->setText(s.inviteInviteeScopeHint());
        // The cast holds because the constructor makes both scope buttons as Segment, a type that
        // exists only in this source file.
        static_cast<Segment*>(scopeAll_)->setLabel(s.inviteInviteeScopeAll());
        static_cast<Segment*>(scopeMine_)->setLabel(s.inviteInviteeScopeMine());
        generate_->setLabel(s.walletGenerateCode());
        generate_->setDisabledReason(s.commonNeedsInternet());
        memberName_->setLabel(s.inviteMemberName());
        memberName_->setHelp(s.inviteAddMemberHint());
        memberEmail_->setLabel(s.friendsAddByEmail() + QStringLiteral(" (") + s.commonOptional() +
                               QLatin1Char(')'));
        memberEmail_->setHint(s.friendsEmailPlaceholder());
        addMember_->setLabel(s.inviteAddMember());
        addMember_->setDisabledReason(s.commonRequired());
        orShareLink_->setLabel(s.inviteOrShareLink());
        offline_->setText(s.commonNeedsInternet());
        retry_->setLabel(s.commonRetry());
        codeHint_->setText(s.inviteCodeHint());
        share_->setLabel(s.inviteShareLink());
        email_->setLabel(s.inviteSendByEmail());
        email_->setHint(s.friendsEmailPlaceholder());
        send_->setAccessibleName(s.inviteSendByEmail());
        apply();
    });
    rebuildChips();
    // A wallet waits for the generate button, since the name and scope typed in its first step go
    // into the request.
    if (!target_.isWallet()) {
        // A group or friend invitation is asked for as the sheet opens.
        create();
    }
    apply();
}

// A group shows its code only on demand, every other target from the start. For a wallet, apply()
// still hides the block until the invitation exists.
bool InviteBody::showsCode() const {
    return !target_.isGroup() || showCode_;
}

// Any value other than "mine" gives the button for "all".
ui::Clickable* InviteBody::scopeButton(const QString& scope) const {
    return scope == QLatin1String("mine") ? scopeMine_ : scopeAll_;
}

QString InviteBody::shownCode() const {
    return codeText_->text();
}

// Builds the request from the target and from what the fields hold at the time of the call. With
// no address it asks for a plain invitation; with one, for an invitation sent by e-mail.
// deps_.create must be set, which create() checks and sendEmail() gets by requiring invite_.
// Without a languageCode function the locale is "en".
QCoro::Task<api::CreatedInvite> InviteBody::request(std::optional<QString> email) {
    const QString locale = deps_.languageCode ? deps_.languageCode() : QStringLiteral("en");
    return deps_.create(inviteCreateFor(target_, email, locale, scope_, inviteeName_->text()));
}

// Tells a failed connection apart from all other errors. Before strings arrive the text is empty,
// and toast() shows nothing for an empty text.
QString InviteBody::errorText(const std::exception_ptr& error) const {
    if (!strings_) {
        return QString();
    }
    return auth::isOfflineFailure(error) ? strings_->commonNeedsInternet() : strings_->errorsGeneric();
}

// `kind` is a ui::ToastKind passed as an int; callers cast it on the way in and it is cast back
// here. Without a controller the message is dropped.
void InviteBody::toast(const QString& text, int kind) {
    if (toasts_ && !text.isEmpty()) {
        toasts_->show(ui::ToastMessage{.text = text, .kind = static_cast<ui::ToastKind>(kind)});
    }
}

// Called on opening, from the generate button and from retry. creating_ keeps a second request
// from starting while one is running.
void InviteBody::create() {
    if (creating_ || !deps_.create) {
        return;
    }
    creating_ = true;
    // Cleared before apply(), so the retry button disappears as soon as the new attempt begins.
    failed_ = false;
    apply();
    core::runFor(
        this, request(std::nullopt),
        [this](const api::CreatedInvite& created) {
            // Setting invite_ is what moves the sheet on: apply() then leaves the wallet step,
            // shows the code and turns on copying, sharing and e-mail.
            invite_ = created;
            creating_ = false;
            apply();
            if (target_.isWallet() && deps_.sink) {
                // Feeds the wallet's change into the sink as a task of its own, so the code is
                // already on show and doesn't wait for it.
                core::spawn(deps_.sink(data::RealtimeChange{QStringLiteral("wallet.invite"), std::nullopt,
                                                            target_.walletId, std::nullopt}),
                            QStringLiteral("wallet invitation refresh"));
            }
        },
        [this](std::exception_ptr error) {
            creating_ = false;
            // Together with an empty invite_ and a connection, this brings up the retry button.
            failed_ = true;
            apply();
            toast(errorText(error), static_cast<int>(ui::ToastKind::error));
        },
        QStringLiteral("invitation"));
}

void InviteBody::copyCode() {
    if (!invite_ || !strings_) {
        return;
    }
    // The code itself, not the link.
    QGuiApplication::clipboard()->setText(invite_->code());
    toast(strings_->inviteLinkCopied(), static_cast<int>(ui::ToastKind::success));
}

// Needs an invitation and strings, because the shared text is a translated message built around
// the code and the link.
void InviteBody::share() {
    if (!invite_ || !strings_ || !deps_.shareText) {
        return;
    }
    const QString text = invitePayload(strings_->translator(), invite_->code(), invite_->url());
    core::runFor(
        this, deps_.shareText(text),
        [this] {
            // Runs only after the sharing task has finished without an error.
            if (deps_.sharedAction) {
                deps_.sharedAction();
            }
        },
        [this](std::exception_ptr error) { toast(errorText(error), static_cast<int>(ui::ToastKind::error)); },
        QStringLiteral("share invitation"));
}

// Sends a second create request, this time with the address. Its answer is read for the delivery
// result only; invite_ and the code on show stay as they are.
void InviteBody::sendEmail() {
    const QString address = email_->text().trimmed();
    // Checked again here because the field's submit calls this directly, without going through the
    // send button that apply() disables.
    if (address.isEmpty() || sending_ || !invite_) {
        return;
    }
    sending_ = true;
    apply();
    core::runFor(
        this, request(address),
        [this, address](const api::CreatedInvite& answer) {
            sending_ = false;
            apply();
            // The request can succeed while the mail was not sent. Only a reported true closes the
            // sheet; otherwise it stays open with a notice, and the code can still be shared
            // another way.
            if (answer.emailSent() == true) {
                if (deps_.sharedAction) {
                    deps_.sharedAction();
                }
                if (strings_) {
                    toast(strings_->inviteInvited(address), static_cast<int>(ui::ToastKind::success));
                }
                ui::AdaptiveSheetScope::closeWith(this, std::any(true));
                return;
            }
            if (strings_) {
                toast(strings_->inviteEmailFailed(), static_cast<int>(ui::ToastKind::info));
            }
        },
        [this](std::exception_ptr error) {
            sending_ = false;
            apply();
            toast(errorText(error), static_cast<int>(ui::ToastKind::error));
        },
        QStringLiteral("invitation e-mail"));
}

// A name is required and the e-mail is optional. The checks repeat what apply() does to the
// button, because the e-mail field's submit comes here directly.
void InviteBody::addMember() {
    const QString name = memberName_->text().trimmed();
    if (!callbacks_.onAddByName || name.isEmpty() || adding_) {
        return;
    }
    const QString typed = memberEmail_->text().trimmed();
    // A blank field is passed on as no address and not as an empty string.
    const std::optional<QString> email = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    adding_ = true;
    apply();
    core::runFor(
        this, callbacks_.onAddByName(name, email),
        [this] { ui::AdaptiveSheetScope::closeWith(this, std::any(true)); },
        [this](std::exception_ptr error) {
            adding_ = false;
            apply();
            toast(errorText(error), static_cast<int>(ui::ToastKind::error));
        },
        QStringLiteral("add member"));
}

// Replaces all chips with the current suggestions. It ends in apply() because people_ decides
// whether the row is visible.
void InviteBody::rebuildChips() {
    people_ = callbacks_.suggestions ? callbacks_.suggestions() : QList<api::KnownPerson>();
    QLayout* flow = chips_->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (item->widget()) {
            // Taking an item out of a layout doesn't delete its widget. Deletion is deferred since
            // adding a suggestion may report a change, which would bring us here from inside the
            // tapped chip's handler.
            item->widget()->deleteLater();
        }
        delete item;
    }
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    for (const api::KnownPerson& person : people_) {
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(4, 4, kSpacing - 2, 4);
        row->setSpacing(6);
        row->addWidget(new ui::Avatar(person.name(), kChipAvatar, content));
        auto* label = new ui::UserText(person.name(), scale.subhead, content);
        row->addWidget(label);
        // The handler keeps its own copy of the id, because people_ is replaced on the next
        // rebuild.
        const QString userId = person.userId();
        auto* chip = new ui::TapTarget(person.name(), content, [this, userId] {
            if (callbacks_.onAddSuggestion) {
                callbacks_.onAddSuggestion(userId);
            }
            ui::AdaptiveSheetScope::closeWith(this, std::any(true));
        });
        chip->setObjectName(QStringLiteral("invite-suggestion"));
        chip->setMinimumHeight(kChipHeight);
        flow->addWidget(chip);
    }
    apply();
}

// The one place that turns state into widget state, to be called after any change to a flag,
// invite_, people_, scope_ or the text of a watched field. A group first shows the add block and
// the share-link button, and the code block takes that button's place once showCode_ is set. A
// wallet shows its first step, then the code block.
void InviteBody::apply() {
    // Without an online function the sheet behaves as if connected.
    const bool online = !deps_.online || deps_.online();
    // Depends on invite_ alone, so the first step stays visible, with its button loading, until
    // the wallet's code has arrived.
    const bool walletStep = target_.isWallet() && !invite_;
    const bool chips = !people_.isEmpty() && static_cast<bool>(callbacks_.onAddSuggestion);
    chips_->setVisible(chips);
    // The heading belongs to the wallet's first step; elsewhere the chips stand without it.
    chipsLabel_->setVisible(chips && walletStep);
    walletStep_->setVisible(walletStep);
    addBlock_->setVisible(!walletStep && target_.isGroup() && static_cast<bool>(callbacks_.onAddByName));
    orShareLink_->setVisible(!walletStep && target_.isGroup() && !showCode_);
    codeBlock_->setVisible(!walletStep && showsCode());

    static_cast<Segment*>(scopeAll_)->setChosen(scope_ == QLatin1String("all"));
    static_cast<Segment*>(scopeMine_)->setChosen(scope_ == QLatin1String("mine"));
    generate_->setLoading(creating_);
    // Offline the handler is null, and the button's disabled reason, set with the strings, says
    // that a connection is needed.
    generate_->setOnPressed(online ? std::function<void()>([this] { create(); }) : nullptr);

    addMember_->setLoading(adding_);
    addMember_->setOnPressed(
        memberName_->text().trimmed().isEmpty() ? nullptr : std::function<void()>([this] { addMember(); }));

    // Offline notice and retry button exclude each other, and both vanish once there is a code: an
    // invitation already received can still be copied offline.
    offline_->setVisible(!invite_ && !online);
    retry_->setVisible(!invite_ && online && failed_);
    const QString code = invite_ ? invite_->code() : kNoCode;
    codeText_->setText(code);
    // onTap is a plain field, so refresh() has to follow the assignment for the box to take up the
    // change. Without an invitation there is nothing to copy.
    codeBox_->onTap = invite_ ? std::function<void()>([this] { copyCode(); }) : nullptr;
    codeBox_->refresh();
    share_->setLoading(creating_);
    share_->setOnPressed(invite_ ? std::function<void()>([this] { share(); }) : nullptr);
    email_->setEnabledState(invite_.has_value());
    // Sending needs an invitation, a non-blank address and no send in progress; the field itself
    // stays editable during a send.
    const bool canSend = invite_ && !email_->text().trimmed().isEmpty() && !sending_;
    send_->setEnabledState(canSend);
    sendIcon_->setVisible(!sending_);
    sendSpinner_->setVisible(sending_);
    if (strings_) {
        // The box is read out as one sentence of label, code and action, and is renewed here
        // because the code changes.
        codeBox_->setAccessibleName(strings_->inviteCode() + QStringLiteral(": ") + code +
                                    QStringLiteral(", ") + strings_->commonCopy());
    }
}

namespace {

ui::SheetBuilder inviteBuilder(InviteTarget target, InviteSheetDeps deps, InviteSheetCallbacks callbacks,
                               ui::ToastController* toasts) {
    // Captures copies, so the builder stays usable after showInviteSheet() has moved its own
    // arguments away.
    return [target, deps, callbacks, toasts](QWidget* parent) -> QWidget* {
        return new InviteBody(target, deps, callbacks, toasts, parent);
    };
}

ui::SheetOptions inviteOptions(const QString& title) {
    ui::SheetOptions options;
    options.title = title;
    return options;
}

}  // namespace

InviteSheetDeps inviteSheetDeps(platform::ProviderContainer& container) {
    // These raw pointers are captured by the functions below, so the provided objects must outlive
    // every sheet opened with the result.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    data::OnlineMonitor* monitor = container.read(data::onlineMonitorProvider).get();
    platform::ShareService* share = container.read(platform::shareServiceProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    InviteSheetDeps deps;
    deps.create = [api](api::InviteCreate request) { return api->createInvite(request); };
    // Copies the sink as it is at this moment; sharedAction below instead keeps the holder and
    // looks inside it at each call.
    deps.sink = *container.read(cacheEventSinkProvider);
    deps.online = [monitor] { return monitor->isOnline(); };
    deps.onlineChanges = [monitor](QObject* context, std::function<void(bool)> onChange) {
        return monitor->onlineChanges(context, std::move(onChange));
    };
    deps.shareText = [share](QString text) { return share->shareText(text); };
    deps.languageCode = [localisation] { return localisation->code(); };
    // Read when the action happens: start-up binds the prompt after the providers exist.
    deps.sharedAction = [action = container.read(push::sharedActionProvider)] {
        // The function inside may still be empty, in which case sharing and e-mailing simply go on
        // without it.
        if (*action) {
            (*action)();
        }
    };
    return deps;
}

QCoro::Task<> showInviteSheet(QWidget* context, InviteTarget target, QString title, InviteSheetDeps deps,
                              InviteSheetCallbacks callbacks) {
    auto sheet = ui::showAdaptiveSheet<bool>(
        context,
        inviteBuilder(std::move(target), std::move(deps), std::move(callbacks), ui::Toast::of(context)),
        inviteOptions(title));
    // The result isn't used: whether the sheet closed with true or was dismissed, any effect has
    // already come from the callbacks or from InviteBody.
    co_await std::move(sheet);
}

}  // namespace tobrix::invite
