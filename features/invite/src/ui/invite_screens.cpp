/*
 * Shows an invitation opened by its token as a card, and offers a sheet for joining with a typed
 * code. On the screen, a preview or session change leads to refresh(), which works out the card
 * and passes it to rebuild() if it differs; button taps go through run(), and accept() comes back
 * to rebuild() to show progress. No card is drawn until strings have been bound. The join sheet
 * keeps its state in busy_ and error_, which apply() pushes into the field and the button; its
 * result travels through the closing sheet to showJoinSheet(), which shows the toast and pushes
 * the destination.
 */
#include "features/invite/src/ui/invite_screens.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <any>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/auth/public/auth_layout.h"
#include "features/invite/public/invite_previews.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::invite {
namespace {

constexpr int kLockupSize = 72;
constexpr int kCardPadding = 24;
constexpr int kCardRadius = 24;
constexpr int kCardSpacing = 12;
constexpr int kTicketSize = 40;
constexpr int kCodeLetterSpacing = 4;

// The raised card that holds one state of the invitation.
class CardFrame final : public QWidget {
  public:
    explicit CardFrame(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("invite-card"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        layout_->setSpacing(kCardSpacing);
    }
    QVBoxLayout* column() const { return layout_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The half-pixel inset keeps the one-pixel outline inside the widget: at a width of 300
        // the path runs from 0.5 to 299.5, so the stroke covers exactly the first and the last
        // pixel column.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        p.fillPath(card, tokens.surfaceRaised);
        p.setPen(QPen(tokens.hairline, 1));
        p.drawPath(card);
    }

  private:
    QVBoxLayout* layout_;
};

// The colour is passed as a pointer to a TokenColors member, so callers name a role and not a
// fixed colour.
ui::TextLabel* centredText(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                           QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMaxLines(0);
    label->setAccessibleName(text);
    return label;
}

// Raises an accessibility alert, so that assistive technology can report a message that appeared
// without the focus moving. rebuild() uses it for message cards, not for the loading or invitation
// card.
void announce(QWidget* widget) {
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QWidget* ticket(QWidget* parent) {
    auto* icon = new ui::IconGlyph(QStringLiteral("confirmation_number"), kTicketSize,
                                   &ui::TokenColors::accent, parent);
    icon->setFixedSize(kTicketSize, kTicketSize);
    return icon;
}

}  // namespace

// ---- invitation screen ----

void usePreviews(InviteScreenDeps& deps, InvitePreviews& previews) {
    // The lambdas capture this raw pointer and not `deps`, so `deps` may be moved into the screen
    // afterwards, but `previews` must stay alive as long as any of them can be called.
    InvitePreviews* p = &previews;
    deps.preview = [p](const QString& token) { return p->outcome(token); };
    // Nothing is returned here; the screen learns of the new outcome through previewChanges.
    deps.fetchAgain = [p](const QString& token) { p->invalidate(token); };
    deps.previewChanges = [p](QObject* context, std::function<void(const QString&)> onChange) {
        return p->changes(context, std::move(onChange));
    };
}

// The page, the lockup and slot_ are built once; afterwards only the card inside slot_ is swapped.
// The subscriptions come after the slot exists because their callbacks end in rebuild(), which
// adds to it.
InviteScreen::InviteScreen(QString token, InviteScreenDeps deps, QWidget* parent)
    : QWidget(parent), token_(std::move(token)), deps_(std::move(deps)) {
    auto* page = new auth::AuthPage(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    page->addChild(new auth::BrandLockup(kLockupSize, page->column()));
    slot_ = new QWidget(page->column());
    slotLayout_ = new QVBoxLayout(slot_);
    slotLayout_->setContentsMargins(0, 0, 0, 0);
    page->addChild(slot_, kCardSpacing);

    if (deps_.previewChanges) {
        previewChanges_ = deps_.previewChanges(this, [this](const QString& token) {
            // Changes arrive with the token they concern, and those of other invitations must not
            // touch this card.
            if (token == token_) {
                refresh();
            }
        });
    }
    // Signing in or out changes the card, since inviteCardFor() takes the signed-in state into
    // account.
    if (deps_.session) {
        sessionChanges_ =
            deps_.session->sessionChanges(this, [this](const api::SessionState&) { refresh(); });
    }
    // New strings call rebuild() directly: card_ holds message keys and not translated text, so
    // after a language change it would compare equal and refresh() would skip it.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_ = s;
        rebuild();
    });
    refresh();
}

// The pointer belongs to the card now shown. The next rebuild() replaces it, so callers should ask
// again and not keep it.
ui::AppButton* InviteScreen::button(InviteCard::Action action) const {
    for (const auto& [a, b] : buttons_) {
        if (a == action) {
            return b;
        }
    }
    return nullptr;
}

// Derives the card from the current preview, session and deps, never from the previous card, so it
// can be called at any time and in any order. Without a preview function it works from a default
// outcome, and without a session the visitor counts as signed out.
void InviteScreen::refresh() {
    const PreviewOutcome outcome = deps_.preview ? deps_.preview(token_) : PreviewOutcome{};
    const bool signedIn = deps_.session && deps_.session->current().status == api::SessionStatus::authed;
    const InviteRelation relation = outcome.preview ? inviteRelation(*outcome.preview) : InviteRelation::none;
    InviteCard card = inviteCardFor(outcome, signedIn, relation, static_cast<bool>(deps_.enterCode));
    // An equal card is left alone, so repeated notifications don't recreate widgets or announce
    // the same message again. built_ is needed because the first computed card may equal the
    // default card_ while nothing has been drawn yet.
    if (built_ && card == card_) {
        return;
    }
    card_ = std::move(card);
    rebuild();
}

// Throws the old card away and builds a new one from card_, accepting_ and strings_. Without
// strings it returns before setting built_, so a later refresh() still draws.
void InviteScreen::rebuild() {
    if (!strings_) {
        return;
    }
    built_ = true;
    if (cardWidget_) {
        // Deletion is deferred because rebuild() can run inside a click on a button of this very
        // card: run() calls accept(), which rebuilds at once.
        cardWidget_->deleteLater();
    }
    // Cleared together with the old card, so button() can't return a widget that is about to be
    // deleted.
    buttons_.clear();
    const l10n::Translator& t = strings_->translator();
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* frame = new CardFrame(slot_);
    cardWidget_ = frame;
    QVBoxLayout* column = frame->column();

    if (card_.kind == InviteCard::Kind::loading) {
        frame->setAccessibleName(t.t(card_.message));
        // A corner radius of half the side, 40 / 2 = 20, makes this placeholder a circle where the
        // ticket icon will stand.
        column->addWidget(new ui::Skeleton(kTicketSize, kTicketSize, kTicketSize / 2.0, frame), 0,
                          Qt::AlignHCenter);
        column->addWidget(new ui::Skeleton(std::nullopt, 22, 8, frame));
        column->addWidget(new ui::Skeleton(std::nullopt, 16, 8, frame));
        column->addWidget(new ui::Skeleton(std::nullopt, 48, 24, frame));
    } else if (card_.kind == InviteCard::Kind::invitation) {
        column->addWidget(ticket(frame), 0, Qt::AlignHCenter);
        column->addWidget(centredText(t.t(QStringLiteral("invite.title")), scale.footnoteStrong,
                                      &ui::TokenColors::textSecondary, frame));
        // The name goes in as a message argument, so each translation decides where it stands in
        // the sentence.
        l10n::IcuArgs args;
        args.insert(QStringLiteral("name"), card_.promptName);
        auto* prompt = centredText(t.t(card_.prompt, args), scale.title3, &ui::TokenColors::text, frame);
        prompt->setObjectName(QStringLiteral("invite-prompt"));
        column->addWidget(prompt);
        if (card_.highlight) {
            auto* highlight = new ui::UserText(*card_.highlight, scale.title1, frame);
            highlight->setObjectName(QStringLiteral("invite-highlight"));
            highlight->setColorRole(&ui::TokenColors::accentStrong);
            highlight->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            highlight->setWordWrap(true);
            highlight->setMaxLines(0);
            column->addWidget(highlight);
        }
        if (card_.note) {
            auto* note =
                centredText(t.t(*card_.note), scale.footnote, &ui::TokenColors::textSecondary, frame);
            note->setObjectName(QStringLiteral("invite-note"));
            column->addWidget(note);
        }
    } else {
        column->addWidget(ticket(frame), 0, Qt::AlignHCenter);
        auto* message = centredText(t.t(card_.message), scale.headline, &ui::TokenColors::text, frame);
        message->setObjectName(QStringLiteral("invite-message"));
        column->addWidget(message);
        if (card_.detail) {
            column->addWidget(
                centredText(t.t(*card_.detail), scale.callout, &ui::TokenColors::textSecondary, frame));
        }
        announce(message);
    }
    if (!card_.buttons.empty()) {
        // Adds 12 / 2 = 6 pixels to the column's own spacing, and only when buttons follow.
        column->addSpacing(kCardSpacing / 2);
    }
    for (const InviteCard::Button& b : card_.buttons) {
        // Copied by value for the click handler: `b` refers into card_, which refresh() may
        // replace while the button still exists.
        const InviteCard::Action action = b.action;
        ui::AppButton::Options options;
        options.variant = b.primary ? ui::AppButtonVariant::primary : ui::AppButtonVariant::secondary;
        options.size = ui::AppButtonSize::lg;
        options.expand = true;
        // accepting_ isn't part of the card, so the progress state is read here each time the
        // buttons are made.
        options.loading = action == InviteCard::Action::accept && accepting_;
        auto* button = new ui::AppButton(
            t.t(b.label), [this, action] { run(action); }, options, frame);
        button->setObjectName(QStringLiteral("invite-action-") + b.label);
        column->addWidget(button);
        buttons_.emplace_back(action, button);
    }
    slotLayout_->addWidget(frame);
}

// Every card button ends here. Each dependency is checked before use, so an action whose function
// wasn't bound does nothing.
void InviteScreen::run(InviteCard::Action action) {
    using Action = InviteCard::Action;
    switch (action) {
        case Action::retry:
            if (deps_.fetchAgain) {
                deps_.fetchAgain(token_);
            }
            break;
        case Action::enterAnotherCode:
            if (deps_.enterCode) {
                deps_.enterCode(this);
            }
            break;
        case Action::goToApp:
            if (deps_.openRoot) {
                deps_.openRoot();
            }
            break;
        case Action::login:
            asGuest(false);
            break;
        case Action::registerAccount:
            asGuest(true);
            break;
        case Action::copyLink:
            if (deps_.inviteLink) {
                QGuiApplication::clipboard()->setText(deps_.inviteLink(token_));
                if (strings_) {
                    ui::Toast::show(this, strings_->inviteLinkCopied(), ui::ToastKind::info);
                }
            }
            break;
        case Action::open: {
            // The preview is read again at the tap and not taken from the time the card was built;
            // if it has gone by now, nothing opens.
            const PreviewOutcome outcome = deps_.preview ? deps_.preview(token_) : PreviewOutcome{};
            if (outcome.preview && deps_.openDestination) {
                // Dresses the preview's group and wallet ids up as an accepted invite, so that
                // opening and accepting reach their destination through the same joinDestination()
                // mapping. No request is sent.
                const api::AcceptedInvite as(
                    api::AcceptedInvite::Fields{.ok = true,
                                                .groupId = outcome.preview->groupId(),
                                                .walletId = outcome.preview->walletId()});
                deps_.openDestination(joinDestination(as));
            }
            break;
        }
        case Action::accept:
            accept();
            break;
    }
}

// The accepting_ check makes a second tap harmless while a request runs. The flag falls back to
// false only on failure, which offers the button again.
void InviteScreen::accept() {
    if (accepting_ || !deps_.accept) {
        return;
    }
    accepting_ = true;
    // refresh() wouldn't do here: the card is unchanged, and only accepting_ differs.
    rebuild();
    core::runFor(
        this, deps_.accept(token_),
        [this](const api::AcceptedInvite& accepted) {
            // Stays accepting: the screen is left for the destination.
            if (strings_) {
                ui::Toast::show(this, strings_->inviteAccepted(), ui::ToastKind::success);
            }
            if (deps_.openDestination) {
                deps_.openDestination(joinDestination(accepted));
            }
        },
        [this](std::exception_ptr error) {
            accepting_ = false;
            rebuild();
            if (strings_) {
                ui::Toast::show(this, strings_->translator().t(acceptErrorKey(error)), ui::ToastKind::error);
            }
        },
        QStringLiteral("invitation accept"));
}

// Parks the token first and opens the sign-in or registration screen afterwards, so the invitation
// is already stored when the visitor gets there. With no parkToken the screen opens straight away.
void InviteScreen::asGuest(bool registering) {
    // Captured by value, because the two callbacks below run after this method has returned.
    auto go = [this, registering] {
        const auto& open = registering ? deps_.openRegister : deps_.openLogin;
        if (open) {
            open();
        }
    };
    if (!deps_.parkToken) {
        go();
        return;
    }
    // An invalid token is not parked; the sign-in screen opens all the same.
    core::runFor(
        this, deps_.parkToken(token_), go, [go](std::exception_ptr) { go(); },
        QStringLiteral("park invitation"));
}

// ---- join sheet ----

ui::TextInputFormatter upperCaseFormatter() {
    // The old value is ignored; only the new one is changed. With "abc2" and the caret at 2, the
    // result is "ABC2" with the caret still at 2.
    return [](const ui::TextEditingValue&, const ui::TextEditingValue& next) {
        ui::TextEditingValue out = next;
        out.text = next.text.toUpper();
        // A letter whose capital is longer ("ß") moves the caret to the end.
        if (out.text.size() != next.text.size()) {
            // For "aß" with the caret at 1, the result "ASS" has size 3, so both selection ends
            // become 3. The composing range is dropped as well, since its offsets counted in the
            // shorter text.
            out.selectionBase = out.selectionExtent = static_cast<int>(out.text.size());
            out.composingStart = out.composingEnd = -1;
        }
        return out;
    };
}

// Builds the field and the button without a label or handler; the strings binding supplies the
// labels and apply() the handler.
JoinBody::JoinBody(std::function<QCoro::Task<api::AcceptedInvite>(QString)> accept, QWidget* parent)
    : QWidget(parent), accept_(std::move(accept)) {
    setObjectName(QStringLiteral("join-body"));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCardSpacing + 4);
    ui::AppTextField::Options options;
    options.kind = ui::FieldKind::code;
    options.hint = QStringLiteral("ABC2345");
    options.maxLength = kMaxCodeLength;
    options.inputFormatters = {upperCaseFormatter()};
    options.textAlign = Qt::AlignCenter;
    options.style = scale.title2.withWeight(700).withLetterSpacing(kCodeLetterSpacing);
    // Any edit drops the last error, which belonged to the code as it was before.
    options.onChanged = [this](const QString&) {
        error_.reset();
        apply();
    };
    options.onSubmitted = [this](const QString&) { join(); };
    code_ = new ui::AppTextField(options, this);
    code_->setObjectName(QStringLiteral("join-code"));
    layout->addWidget(code_);
    join_ = new ui::SubmitButton(QString(), nullptr, {}, this);
    join_->setObjectName(QStringLiteral("join-submit"));
    layout->addWidget(join_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_ = s;
        code_->setLabel(s.inviteCode());
        join_->setLabel(s.inviteJoin());
        apply();
    });
    apply();
}

// Brings both widgets in line with the text, busy_, error_ and strings_; it must follow every
// change to one of them. Before strings arrive it still sets the button's state and leaves out the
// texts.
void JoinBody::apply() {
    const bool given = !code_->text().trimmed().isEmpty();
    join_->setLoading(busy_);
    join_->setOnPressed(given ? std::function<void()>([this] { join(); }) : nullptr);
    if (!strings_) {
        return;
    }
    // error_ holds a message key and is translated here, so a visible error follows a change of
    // language. The hint gives way to the error and returns once it is cleared.
    code_->setError(error_ ? std::optional<QString>(strings_->translator().t(*error_)) : std::nullopt);
    code_->setHelp(error_ ? QString() : strings_->inviteJoinHint());
}

// Reached from the button and from the field's submit. The submit doesn't pass through the button,
// so blank input and a running request are checked again here.
void JoinBody::join() {
    const QString code = code_->text().trimmed();
    if (code.isEmpty() || busy_ || !accept_) {
        return;
    }
    busy_ = true;
    error_.reset();
    apply();
    core::runFor(
        this, accept_(code),
        [this](const api::AcceptedInvite& accepted) {
            // The signal goes out before the sheet is asked to close. busy_ stays true, so
            // submitting again during the closing sends nothing. The any holds an AcceptedInvite,
            // the type showJoinSheet() waits for.
            Q_EMIT joined(accepted);
            ui::AdaptiveSheetScope::closeWith(this, std::any(accepted));
        },
        [this](std::exception_ptr error) {
            busy_ = false;
            error_ = joinErrorKey(error);
            apply();
        },
        QStringLiteral("join by code"));
}

namespace {

// The lambda keeps its own copy of `accept`, so the sheet can build its body after this function
// has returned.
ui::SheetBuilder joinBuilder(std::function<QCoro::Task<api::AcceptedInvite>(QString)> accept) {
    return [accept](QWidget* parent) -> QWidget* { return new JoinBody(accept, parent); };
}

ui::SheetOptions joinOptions(QWidget* context) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).inviteJoinWithCode();
    return options;
}

// `context` may be null when the opener went away while the sheet was open. The toast is then left
// out, but the destination is still pushed.
void afterJoin(QWidget* context, const JoinSheetDeps& deps, const api::AcceptedInvite& accepted) {
    if (context) {
        ui::Toast::show(context, l10n::StringsScope::of(context).inviteJoined(), ui::ToastKind::success);
    }
    if (deps.pushDestination) {
        deps.pushDestination(joinDestination(accepted));
    }
}

}  // namespace

// `deps` is taken by value so that it lives in the coroutine across the wait; a reference to the
// caller's object might dangle by the time pushDestination is called.
QCoro::Task<> showJoinSheet(QWidget* context, JoinSheetDeps deps) {
    // A QPointer turns null if the opener is destroyed during the wait; the raw pointer is used
    // only before it.
    const QPointer<QWidget> opener(context);
    auto sheet =
        ui::showAdaptiveSheet<api::AcceptedInvite>(context, joinBuilder(deps.accept), joinOptions(context));
    const std::optional<api::AcceptedInvite> accepted = co_await std::move(sheet);
    // A sheet closed without a join gives an empty result, and then neither toast nor navigation
    // follows.
    if (accepted) {
        afterJoin(opener.data(), deps, *accepted);
    }
}

}  // namespace tobrix::invite
