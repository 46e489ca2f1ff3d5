/*
 * Lets a user delete the account with a mailed code, or call off a deletion that is already
 * scheduled. accountDeletionPart() picks one of two widgets; the delete box asks first, requests
 * the code and then opens a sheet, whose field and button both follow the changed() signal of one
 * DeletionCodeForm. The calls to the service come in as functions in DeletionServices, and a
 * failure is turned into a problem by the step it happened in, then into a message key. Widgets
 * can vanish while a call is under way, so their coroutines copy what they need beforehand and
 * check a QPointer before they touch members again.
 */
#include "features/deletion/public/account_deletion.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/dto/account_records.h"
#include "api/src/tobrix_api.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "features/auth/public/account_steps.h"
#include "features/auth/public/auth_error.h"
#include "features/offline/public/offline.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/latin_digits.h"
#include "l10n/src/generated/strings.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::deletion {
namespace {

// The cleaning, the readiness check and the field's limit share this length; if they differed, a
// full field might not count as ready.
constexpr int kCodeLength = 6;
constexpr int kCardMargin = 14;
constexpr int kCardGap = 12;
constexpr qreal kCardRadius = 16;
constexpr int kTextSize = 14;

// A missing flag is replaced by a constant true. Each such call makes a new object, so the caller
// has to keep the returned pointer for as long as a widget watches the flag.
std::shared_ptr<const platform::Watched<bool>> onlineOf(const DeletionServices& services) {
    return services.online ? services.online : std::make_shared<const platform::Watched<bool>>(true);
}

// Searches at any depth, as the button sits inside a row. The wrapper builds a new button when the
// connection changes, so look it up each time instead of keeping the pointer.
ui::AppButton* buttonIn(QWidget* wrapper) {
    return wrapper ? wrapper->findChild<ui::AppButton*>() : nullptr;
}

// For keys that are chosen at run time, such as those from deletionMessageKey(); fixed texts come
// from the generated l10n::Strings.
QString text(const QWidget* place, const QString& key) {
    return l10n::StringsScope::of(place).translator().t(key);
}

// A refused code throws at the first wait, so neither the refresh nor the sign-out runs and the
// user can try again. The code is taken by value because the coroutine outlives the caller's
// string; both pointers must stay valid until it ends.
QCoro::Task<> confirmThenSignOut(api::TobrixApi* api, platform::ProviderContainer* container, QString code) {
    auto confirming = api->confirmAccountDeletion(code);
    co_await std::move(confirming);
    // The refresh's failure is silent; the sign-out follows in any case.
    auto refreshing = auth::refreshSignedInUser(*container);
    co_await std::move(refreshing);
    auto leaving = auth::signOut(*container);
    co_await std::move(leaving);
}

// The refresh comes after the cancel has succeeded, so that it fetches a user without the deletion
// date. If the cancel throws, the refresh is skipped and the caller gets the error.
QCoro::Task<> cancelThenRefresh(api::TobrixApi* api, platform::ProviderContainer* container) {
    auto cancelling = api->cancelAccountDeletion();
    co_await std::move(cancelling);
    auto refreshing = auth::refreshSignedInUser(*container);
    co_await std::move(refreshing);
}

ui::ConfirmOptions requestQuestion(const QWidget* place, const QString& email) {
    const l10n::Strings s = l10n::StringsScope::of(place);
    ui::ConfirmOptions options;
    options.title = s.settingsDeleteAccount();
    options.message = s.settingsDeleteAccountConfirm(email);
    options.confirmLabel = s.settingsDeleteAccountSendCode();
    // Agreeing here just sends a mail; nothing is deleted until the code is confirmed.
    options.destructive = false;
    return options;
}

}  // namespace

// ---- rules ----

QString cleanDeletionCode(const QString& text) {
    // This has to come first: Arabic-Indic digits lie outside '0' to '9' and would be dropped by
    // the test below.
    const QString latin = l10n::toLatinDigits(text);
    QString digits;
    for (const QChar c : latin) {
        // A plain range test, since QChar::isDigit() would also let through digits of other
        // scripts.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
            // Stops at the sixth digit, so "12 34-567" gives "123456" and the 7 is ignored. Fewer
            // digits are returned as they are, and text without digits gives an empty string.
            if (digits.size() == kCodeLength) {
                break;
            }
        }
    }
    return digits;
}

// Being offline is tested first, because it means the same in both steps. After that the same
// error code can give different results: "expiredCode" is expiredCode when confirming but
// mailFailed when requesting.
DeletionProblem deletionProblem(const std::exception_ptr& error, DeletionStep step) {
    if (auth::isOfflineFailure(error)) {
        return DeletionProblem::offline;
    }
    // An error without a code becomes an empty string, which matches no name below and so falls to
    // mailFailed or invalidCode, depending on the step.
    const QString code = auth::apiErrorCode(error).value_or(QString());
    if (step == DeletionStep::request) {
        return code == QLatin1String("noEmail") ? DeletionProblem::noEmail : DeletionProblem::mailFailed;
    }
    return code == QLatin1String("expiredCode") ? DeletionProblem::expiredCode : DeletionProblem::invalidCode;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a problem is added. Whatever leaves the switch gets the general error title.
QString deletionMessageKey(DeletionProblem problem) {
    switch (problem) {
        case DeletionProblem::offline:
            return QStringLiteral("pwa.offline");
        case DeletionProblem::noEmail:
            return QStringLiteral("settings.deleteAccountNoEmail");
        case DeletionProblem::mailFailed:
            return QStringLiteral("settings.deleteAccountMailFailed");
        case DeletionProblem::invalidCode:
            return QStringLiteral("settings.deleteAccountInvalidCode");
        case DeletionProblem::expiredCode:
            return QStringLiteral("settings.deleteAccountExpiredCode");
        case DeletionProblem::other:
            break;
    }
    return QStringLiteral("common.errorTitle");
}

// The functions made here hold plain pointers to the API, the container and the localisation, so
// no copy of the services may be called after the container is gone.
DeletionServices DeletionServices::from(platform::ProviderContainer& container) {
    // Each lives as long as the container, and so longer than any screen.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    platform::ProviderContainer* owner = &container;
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    const auto online = container.read(offline::isOnlineProvider);
    DeletionServices services;
    // The language is read at each call, not when the services are built, so a switch of language
    // counts for the next mail.
    services.requestDeletion = [api, localisation] {
        return api->requestAccountDeletion(localisation->code());
    };
    // The lambda is not a coroutine itself. It hands its captures as arguments to a free function,
    // whose frame copies them, so the running task does not depend on the lambda object staying
    // alive.
    services.confirmDeletion = [api, owner](QString code) { return confirmThenSignOut(api, owner, code); };
    services.cancelDeletion = [api, owner] { return cancelThenRefresh(api, owner); };
    // This pointer leads to the provider's value but shares ownership of the provider object, so
    // the flag lives as long as any copy of the services holds it.
    services.online = std::shared_ptr<const platform::Watched<bool>>(online, &online->value());
    services.localeTag = [localisation] { return localisation->code(); };
    return services;
}

// ---- the code form ----

bool DeletionCodeForm::ready() const {
    // Counts digits after cleaning: "12 34 56" is ready and "12345" is not. More than six digits
    // are ready too, since cleaning cuts them to six.
    return cleanDeletionCode(text_).size() == kCodeLength;
}

void DeletionCodeForm::setText(const QString& text) {
    // An unchanged text sends no signal. The text is kept as typed and cleaned when it is read, so
    // the form does not alter what stands in the field.
    if (text == text_) {
        return;
    }
    text_ = text;
    Q_EMIT changed();
}

// Returns true just when the service took the code. The function comes in by value, so it stays
// alive in the coroutine's frame while the call runs, even if the button that passed it is gone.
QCoro::Task<bool> DeletionCodeForm::confirm(std::function<QCoro::Task<>(QString code)> confirmDeletion) {
    // A second press during a call, or an incomplete code, ends here without a signal and without
    // clearing the error.
    if (busy_ || !ready()) {
        co_return false;
    }
    const QPointer<DeletionCodeForm> self(this);
    // Set before the first wait, so a call that comes in meanwhile meets the check above. The
    // signal then lets the button show the loading state and the field drop its old error.
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        auto confirming = confirmDeletion(cleanDeletionCode(text_));
        co_await std::move(confirming);
    } catch (...) {
        // Kept for later instead of handled here, so that one check of self covers both outcomes
        // before any member is touched.
        failure = std::current_exception();
    }
    // The form is gone, so its members are out of reach; the failure is a local and still gives
    // the right answer.
    if (!self) {
        co_return !failure;
    }
    busy_ = false;
    if (failure) {
        // For example, the code "expiredCode" leads to "settings.deleteAccountExpiredCode". The
        // key is stored, not the text, so the sheet can translate it again.
        error_ = deletionMessageKey(deletionProblem(failure, DeletionStep::confirm));
    }
    Q_EMIT changed();
    co_return !failure;
}

// ---- the code sheet ----

DeletionCodeBody::DeletionCodeBody(DeletionCodeForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    // The body does not own the form, which has to be there whenever the field reports typing or
    // apply() runs.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new ui::AppTextField(
        ui::AppTextField::Options{.kind = ui::FieldKind::digits,
                                  .maxLength = kCodeLength,
                                  .onChanged = [form](const QString& typed) { form->setText(typed); }},
        this);
    field_->setObjectName(QStringLiteral("delete-code"));
    layout->addWidget(field_);
    connect(form_, &DeletionCodeForm::changed, this, [this] { apply(); });
    // Running apply() here too puts an error that is already showing into the bound language.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        field_->setLabel(s.settingsDeleteAccountCodeLabel());
        apply();
    });
}

void DeletionCodeBody::apply() {
    const auto& error = form_->error();
    field_->setError(error ? std::optional<QString>(text(this, *error)) : std::nullopt);
}

namespace {

// The confirm button for the online flag, kept in step with the form.
QWidget* confirmButton(QWidget* parent, bool online, QPointer<DeletionCodeForm> form,
                       DeletionServices services) {
    const l10n::Strings s = l10n::StringsScope::of(parent);
    auto* button =
        new ui::SubmitButton(s.settingsDeleteAccountConfirmCta(), nullptr,
                             ui::SubmitButton::Options{.variant = ui::AppButtonVariant::danger,
                                                       .disabledReason = s.settingsDeleteAccountCodeLabel()},
                             parent);
    button->setObjectName(QStringLiteral("delete-confirm"));
    // The captures are copies because the connection below uses them long after this function has
    // returned. The button may be a plain pointer: it is the context of that connection, which
    // ends with it.
    auto apply = [button, form, online, services] {
        if (!form) {
            return;
        }
        button->setLoading(form->busy());
        // Without a connection, without six digits or during a call the button gets no handler, so
        // a press cannot start a second confirmation.
        if (online && form->ready() && !form->busy()) {
            button->setOnPressed([button, form, services] {
                if (!form) {
                    return;
                }
                // The wrapper may replace this button while the call runs, so the callback must
                // not count on it still being there.
                const QPointer<QWidget> place(button);
                core::runFor(form, form->confirm(services.confirmDeletion), [place](bool deleted) {
                    // After a refusal the sheet stays open, and the form has already put the error
                    // under the field.
                    if (deleted && place) {
                        ui::AdaptiveSheetScope::closeWith(place);
                    }
                });
            });
        } else {
            button->setOnPressed(nullptr);
        }
    };
    QObject::connect(form, &DeletionCodeForm::changed, button, apply);
    // Sets the first state by hand, as no signal comes for it. A button rebuilt in the middle of a
    // call thus starts out loading.
    apply();
    return button;
}

}  // namespace

namespace {

// Opens the sheet, outside the coroutine that waits for it: g++ 12 mishandles lambdas with
// captures made inside a coroutine.
ui::AdaptiveSheet* openCodeSheet(QWidget* context, DeletionServices services) {
    // The footer's wrapper watches the flag; the sheet's options keep it alive.
    services.online = onlineOf(services);
    // Created without a parent, because the sheet that will own it does not exist yet while its
    // body and footer need the form.
    auto* form = new DeletionCodeForm();
    const QPointer<DeletionCodeForm> formRef(form);
    const std::shared_ptr<const platform::Watched<bool>> online = services.online;
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).settingsDeleteAccountConfirmTitle();
    // Looks at the raw text, so even input without a single digit makes the sheet count as dirty.
    options.isDirty = [formRef] { return formRef && !formRef->text().isEmpty(); };
    options.footer = [formRef, online, services](QWidget* parent) -> QWidget* {
        return new offline::OnlineOnly(
            *online,
            [formRef, services](QWidget* inner, bool isOnline) {
                return confirmButton(inner, isOnline, formRef, services);
            },
            parent);
    };
    ui::AdaptiveSheet* sheet = ui::openAdaptiveSheet(
        context, [form](QWidget* parent) { return new DeletionCodeBody(form, parent); }, options);
    // The form goes with the sheet, after the footer that listens to it.
    form->setParent(sheet);
    return sheet;
}

}  // namespace

QCoro::Task<> showDeletionCodeSheet(QWidget* context, DeletionServices services) {
    // The context is used just for opening, before the wait, so it may disappear while the sheet
    // is open.
    const ui::OverlayResult result = openCodeSheet(context, std::move(services))->result();
    co_await result;
}

// ---- the delete box ----

DeleteAccountBox::DeleteAccountBox(QString email, DeletionServices services, QWidget* parent)
    : QWidget(parent), email_(std::move(email)), services_(std::move(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kCardGap);
    hint_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead.withSize(kTextSize), this);
    hint_->setColorRole(&ui::TokenColors::textSecondary);
    hint_->setWordWrap(true);
    hint_->setMaxLines(0);
    layout->addWidget(hint_);
    // Kept in the services, as long as the box: the wrapper watches it.
    services_.online = onlineOf(services_);
    const auto online = services_.online;
    // The builder reads deleteLabel_ when it runs, so a button made after a change of connection
    // has the current text. Should it run before the binding below, the label is still empty and
    // the binding fills it in.
    wrapper_ = new offline::OnlineOnly(
        *online,
        [this](QWidget* inner, bool isOnline) -> QWidget* {
            auto* button =
                new ui::AppButton(deleteLabel_,
                                  isOnline ? std::function<void()>([this] {
                                      core::spawn(start(), QStringLiteral("account deletion"));
                                  })
                                           : nullptr,
                                  ui::AppButton::Options{.variant = ui::AppButtonVariant::danger}, inner);
            button->setObjectName(QStringLiteral("profile-delete"));
            // The row with its stretch keeps the button at its natural width instead of filling
            // the box.
            auto* row = new QWidget(inner);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addWidget(button);
            rowLayout->addStretch(1);
            return row;
        },
        this);
    layout->addWidget(wrapper_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        hint_->setText(s.settingsDeleteAccountHint());
        deleteLabel_ = s.settingsDeleteAccount();
        // The wrapper may hold no button at this moment; the next one built takes the stored
        // label.
        if (ui::AppButton* button = deleteButton()) {
            button->setLabel(deleteLabel_);
        }
    });
}

ui::AppButton* DeleteAccountBox::deleteButton() const {
    return buttonIn(wrapper_);
}

// Runs question, request and sheet in turn, and each step is reached just when the one before
// succeeded. It completes when the sheet closes, or earlier if the user declines, the request
// fails or the box is gone.
QCoro::Task<> DeleteAccountBox::start() {
    const QPointer<DeleteAccountBox> self(this);
    // A copy in the coroutine's frame, so the functions and the flag survive even if the box is
    // deleted during a wait.
    const DeletionServices services = services_;
    auto asking = ui::showConfirmDialog(this, requestQuestion(this, email_));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto requesting = services.requestDeletion();
        co_await std::move(requesting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Both messages below need a living box for their place and language, so this check comes
    // before the outcome is looked at.
    if (!self) {
        co_return;
    }
    // Without a mailed code the sheet would be of no use, so the flow ends with the message.
    if (failure) {
        ui::Toast::show(this, text(this, deletionMessageKey(deletionProblem(failure, DeletionStep::request))),
                        ui::ToastKind::error);
        co_return;
    }
    ui::Toast::show(this, l10n::StringsScope::of(this).settingsDeleteAccountCodeSent(),
                    ui::ToastKind::success);
    auto sheet = showDeletionCodeSheet(this, services);
    co_await std::move(sheet);
}

// ---- the pending card ----

DeletionPendingCard::DeletionPendingCard(QString date, DeletionServices services, QWidget* parent)
    : QWidget(parent), date_(std::move(date)), services_(std::move(services)) {
    setObjectName(QStringLiteral("profile-deletion-pending"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    layout->setSpacing(kCardGap);
    text_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead.withSize(kTextSize), this);
    text_->setWordWrap(true);
    text_->setMaxLines(0);
    layout->addWidget(text_);
    services_.online = onlineOf(services_);
    const auto online = services_.online;
    // The builder reads busy_ as well, so if the connection changes during a cancel, the new
    // button is still loading and has no handler.
    wrapper_ = new offline::OnlineOnly(
        *online,
        [this](QWidget* inner, bool isOnline) -> QWidget* {
            auto* button = new ui::AppButton(
                cancelLabel_,
                isOnline && !busy_ ? std::function<void()>(
                                         [this] { core::spawn(cancel(), QStringLiteral("cancel deletion")); })
                                   : nullptr,
                ui::AppButton::Options{.variant = ui::AppButtonVariant::secondary, .loading = busy_}, inner);
            button->setObjectName(QStringLiteral("profile-cancel-deletion"));
            // rebuild() gets no flag of its own; it reads this property to learn the state the
            // button was built for.
            button->setProperty("online", isOnline);
            auto* row = new QWidget(inner);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addWidget(button);
            rowLayout->addStretch(1);
            return row;
        },
        this);
    layout->addWidget(wrapper_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        text_->setText(s.settingsDeleteAccountPending(date_));
        cancelLabel_ = s.settingsDeleteAccountCancel();
        rebuild();
    });
}

ui::AppButton* DeletionPendingCard::cancelButton() const {
    return buttonIn(wrapper_);
}

// Updates the present button in place and creates none. It has to run after each change of busy_
// or of the label.
void DeletionPendingCard::rebuild() {
    ui::AppButton* button = cancelButton();
    if (!button) {
        return;
    }
    const bool online = button->property("online").toBool();
    button->setLabel(cancelLabel_);
    button->setLoading(busy_);
    // Both conditions are weighed again here: a cancel that ends while offline clears the loading
    // state but leaves the button without a handler.
    button->setOnPressed(online && !busy_ ? std::function<void()>([this] {
        core::spawn(cancel(), QStringLiteral("cancel deletion"));
    })
                                          : nullptr);
}

QCoro::Task<> DeletionPendingCard::cancel() {
    // Guards direct calls of this method; the button has no handler while busy.
    if (busy_) {
        co_return;
    }
    // The card may go as soon as the refreshed user has no deletion date; the outcome is still told
    // in its window.
    const QPointer<QWidget> window(this->window());
    // The texts are looked up through the card, so this too must happen before the wait.
    const l10n::Strings strings = l10n::StringsScope::of(this);
    const QPointer<DeletionPendingCard> self(this);
    const DeletionServices services = services_;
    busy_ = true;
    rebuild();
    std::exception_ptr failure;
    try {
        auto cancelling = services.cancelDeletion();
        co_await std::move(cancelling);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tests the window and not the card: on success the card may already have been replaced, and
    // the message should appear all the same.
    if (window) {
        if (!failure) {
            ui::Toast::show(window, strings.settingsSaved(), ui::ToastKind::success);
        } else {
            ui::Toast::show(
                window, auth::isOfflineFailure(failure) ? strings.pwaOffline() : strings.commonErrorTitle(),
                ui::ToastKind::error);
        }
    }
    // Needed after a failure above all, when the card stays and its button must work again.
    if (self) {
        busy_ = false;
        rebuild();
    }
}

// Fills just the rounded shape, so the corners outside it keep the parent's background.
void DeletionPendingCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    p.fillPath(card, ui::TobrixTokens::of(this).dangerSoft);
}

QWidget* accountDeletionPart(const api::AuthUser& user, DeletionServices services, QWidget* parent) {
    if (const auto& scheduled = user.deletionScheduledAt()) {
        // The tag has to be read before the services are moved into the card below. Without a
        // function for it, English is used.
        const QString tag = services.localeTag ? services.localeTag() : QStringLiteral("en");
        const QString date = core::formatDate(core::DateValue(*scheduled), tag);
        // A date that cannot be formatted gives an empty string, and then the stored value is
        // shown as it is, so the card still names a date.
        return new DeletionPendingCard(date.isEmpty() ? *scheduled : date, std::move(services), parent);
    }
    return new DeleteAccountBox(user.email(), std::move(services), parent);
}

}  // namespace tobrix::deletion
