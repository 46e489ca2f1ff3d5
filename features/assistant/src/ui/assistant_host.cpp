/*
 * Puts the assistant within reach of a signed-in user and asks for consent when the gate requests
 * it. AssistantHost ties a scope and two shortcuts to the gate and switches them with the session;
 * a sheet request travels through present() and presentIn() to the consent sheet. Body and footer
 * of that sheet are built by separate callbacks, and the footer sends the consent and closes the
 * sheet with true, which lets presentIn() move the gate on to the chat. presenting_ limits this to
 * one sheet at a time, and coroutines that outlast a wait reach their object through a QPointer.
 */
#include "features/assistant/src/ui/assistant_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <any>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr int kHostShieldBadge = 64;
constexpr int kHostShieldIcon = 34;
constexpr int kHostRowIcon = 20;
constexpr int kHostConsentGap = 14;
constexpr int kHostPanelPad = 14;
constexpr int kHostPanelRowGap = 10;
constexpr int kHostPanelRadius = 14;
constexpr int kHostFooterGap = 8;

ui::TextLabel* paragraph(const QString& text, const ui::TextStyle& style, QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

// The icon is aligned to the top so that it stays beside the first line when the text wraps; the
// text gets the remaining width.
QWidget* iconRow(const QString& icon, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kHostPanelRowGap);
    layout->addWidget(new ui::IconGlyph(icon, kHostRowIcon, &ui::TokenColors::accent, row), 0, Qt::AlignTop);
    layout->addWidget(paragraph(text, ui::TobrixTypeScale::of(parent).subhead, row), 1);
    return row;
}

// The large shield badge.
class ShieldBadge : public QWidget {
  public:
    explicit ShieldBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(kHostShieldBadge, kHostShieldBadge);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.accentSoft);
        p.drawEllipse(QRectF(rect()));
        // Centres the icon: (64 - 34) / 2 = 15, so it covers 15 to 49 on both axes.
        const qreal o = (kHostShieldBadge - kHostShieldIcon) / 2.0;
        ui::paintIcon(p, QStringLiteral("verified_user"), QRectF(o, o, kHostShieldIcon, kHostShieldIcon),
                      t.accent);
    }
};

// The rounded panel of what is shared.
class SharedPanel : public QWidget {
  public:
    explicit SharedPanel(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::TobrixTokens::of(this).surfaceRaised);
        p.drawRoundedRect(QRectF(rect()), kHostPanelRadius, kHostPanelRadius);
    }
};

}  // namespace

AssistantConsentBody::AssistantConsentBody(std::function<void()> openPrivacy, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("assistant-consent-body"));
    // parent may be null, and then the lookup starts from this widget. The strings are read once,
    // so labels already built keep their text.
    const l10n::Strings s = l10n::StringsScope::of(parent ? static_cast<QObject*>(parent) : this);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHostConsentGap);
    column->addWidget(new ShieldBadge(this), 0, Qt::AlignHCenter);
    auto* intro = paragraph(s.assistantConsentIntro(), scale.body, this);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);
    auto* panel = new SharedPanel(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(kHostPanelPad, kHostPanelPad, kHostPanelPad, kHostPanelPad);
    rows->setSpacing(kHostPanelRowGap);
    auto* heading = paragraph(s.assistantConsentWhat(), scale.headline, panel);
    heading->setHeading(true);
    rows->addWidget(heading);
    rows->addWidget(iconRow(QStringLiteral("text_fields"), s.assistantConsentText(), panel));
    rows->addWidget(iconRow(QStringLiteral("people"), s.assistantConsentNames(), panel));
    rows->addWidget(iconRow(QStringLiteral("account_balance_wallet"), s.assistantConsentYou(), panel));
    rows->addWidget(iconRow(QStringLiteral("description"), s.assistantConsentEntries(), panel));
    column->addWidget(panel);
    column->addWidget(iconRow(QStringLiteral("mic"), s.assistantConsentNotSent(), this));
    auto* withdraw = paragraph(s.assistantConsentWithdraw(), scale.footnote, this);
    withdraw->setColorRole(&ui::TokenColors::textSecondary);
    column->addWidget(withdraw);
    auto* privacy = new ui::AppButton(
        s.assistantConsentPrivacy(),
        [openPrivacy] {
            if (openPrivacy) {
                openPrivacy();
            }
        },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm}, this);
    privacy->setObjectName(QStringLiteral("assistant-consent-privacy"));
    column->addWidget(privacy, 0, Qt::AlignLeading);
}

AssistantConsentFooter::AssistantConsentFooter(ConsentServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("assistant-consent-footer"));
    const l10n::Strings s = l10n::StringsScope::of(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHostFooterGap);
    accept_ = new ui::AppButton(
        s.assistantConsentAccept(), [this] { core::spawn(accept(), QStringLiteral("assistant consent")); },
        ui::AppButton::Options{
            .variant = ui::AppButtonVariant::primary, .size = ui::AppButtonSize::lg, .expand = true},
        this);
    accept_->setObjectName(QStringLiteral("assistant-consent-accept"));
    column->addWidget(accept_);
    // Closes without a value, which the caller of the sheet receives as no answer, unlike the true
    // that accept() passes.
    decline_ = new ui::AppButton(
        s.assistantConsentDecline(), [this] { ui::AdaptiveSheetScope::closeWith(this); },
        ui::AppButton::Options{
            .variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::md, .expand = true},
        this);
    decline_->setObjectName(QStringLiteral("assistant-consent-decline"));
    column->addWidget(decline_);
}

// While the consent is on its way the decline button loses its handler, so it cannot close the
// sheet under a running request; after a failure the same handler is put back.
void AssistantConsentFooter::apply() {
    accept_->setLoading(busy_);
    decline_->setOnPressed(busy_ ? std::function<void()>()
                                 : [this] { ui::AdaptiveSheetScope::closeWith(this); });
}

// Sends one consent at a time: busy_ turns a second press away, and after success it stays set
// while the sheet closes. A failure clears it, so the user can try again.
QCoro::Task<> AssistantConsentFooter::accept() {
    if (busy_ || !services_.accept) {
        co_return;
    }
    // The footer can be destroyed during the wait, for example when the sheet is dismissed, so
    // what the failure path needs is copied into the coroutine now and the widget is reached
    // through self.
    QPointer<AssistantConsentFooter> self(this);
    const std::function<void(const QString&)> toast = services_.errorToast;
    const QString failed = l10n::StringsScope::of(this).errorsGeneric();
    busy_ = true;
    apply();
    bool ok = false;
    try {
        auto sending = services_.accept();
        co_await std::move(sending);
        ok = true;
    } catch (...) {
    }
    if (!ok) {
        // The toast is shown even if the footer is gone, so a failed request does not pass
        // unnoticed.
        if (toast) {
            toast(failed);
        }
        if (self) {
            self->busy_ = false;
            self->apply();
        }
        co_return;
    }
    if (self) {
        // The value has to be a bool, the type showAssistantConsentSheet() asks the sheet for.
        ui::AdaptiveSheetScope::closeWith(self, std::any(true));
    }
}

namespace {

ui::SheetOptions consentSheetOptions(QWidget* context, const ConsentServices& services) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).assistantConsentTitle();
    // The builder holds its own copy of services, as the reference passed in may be gone when the
    // sheet calls it.
    options.footer = [services](QWidget* parent) { return new AssistantConsentFooter(services, parent); };
    return options;
}

ui::SheetBuilder consentBody(const ConsentServices& services) {
    return [open = services.openPrivacy](QWidget* parent) { return new AssistantConsentBody(open, parent); };
}

}  // namespace

QCoro::Task<std::optional<bool>> showAssistantConsentSheet(QWidget* context, ConsentServices services) {
    auto sheet =
        ui::showAdaptiveSheet<bool>(context, consentBody(services), consentSheetOptions(context, services));
    const std::optional<bool> result = co_await std::move(sheet);
    co_return result;
}

AssistantHost::AssistantHost(AssistantHostInputs inputs, QWidget* root)
    : QObject(root), inputs_(std::move(inputs)), root_(root) {
    setObjectName(QStringLiteral("assistant-host"));
    // The callbacks below capture the gate pointer and not the host. The gate is not owned here
    // and must outlive the scope and the shortcuts that call it.
    AssistantGate* gate = inputs_.gate;
    scope_ = new ui::AssistantScope(
        false,
        [gate](const std::optional<ui::AssistantContext>& context) {
            if (gate) {
                gate->open(context);
            }
        },
        root);
    auto openAssistant = [gate] {
        if (gate) {
            gate->open();
        }
    };
    // Both chords on every system: Ctrl+K, and Cmd+K (Qt's Meta on Linux, Control on macOS).
    control_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), root);
    control_->setContext(Qt::WindowShortcut);
    connect(control_, &QShortcut::activated, this, openAssistant);
    command_ = new QShortcut(QKeySequence(Qt::META | Qt::Key_K), root);
    command_->setContext(Qt::WindowShortcut);
    connect(command_, &QShortcut::activated, this, openAssistant);
    // This has to come after the scope and both shortcuts exist: follow() uses all three pointers,
    // which have no value until then.
    if (inputs_.session) {
        session_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            follow(state.status == api::SessionStatus::authed);
        });
    } else {
        follow(false);
    }
    if (inputs_.sheets) {
        requests_ = inputs_.sheets->state().changes(
            this, [this](const std::optional<AssistantSheetRequest>& request) {
                if (!request) {
                    return;
                }
                const AssistantSheet sheet = request->sheet;
                // Deferred to a later turn of the event loop, so that the sheet does not open
                // inside the state's own change notification. With this as context, Qt drops the
                // call if the host is destroyed first.
                QTimer::singleShot(0, this, [this, sheet] { present(sheet); });
            });
    }
}

AssistantHost::~AssistantHost() = default;

void AssistantHost::follow(bool signedIn) {
    signedIn_ = signedIn;
    control_->setEnabled(signedIn);
    command_->setEnabled(signedIn);
    scope_->setAvailable(signedIn);
}

void AssistantHost::present(AssistantSheet sheet, int tries) {
    // A request that arrives while a sheet is up is dropped, not queued.
    if (presenting_) {
        return;
    }
    QWidget* context = inputs_.sheetContext ? inputs_.sheetContext() : root_.data();
    if (context) {
        core::spawn(presentIn(context, sheet), QStringLiteral("assistant sheet"));
        return;
    }
    // With kRetries at 5 the context is looked for up to six times, at tries 0 to 5, each on a
    // later turn of the event loop; then the request is dropped.
    if (tries < kRetries) {
        QTimer::singleShot(0, this, [this, sheet, tries] { present(sheet, tries + 1); });
    }
}

// presenting_ is set before the first wait, and QCoro runs a task at once up to that point, so a
// second present() already sees it.
QCoro::Task<> AssistantHost::presentIn(QWidget* context, AssistantSheet sheet) {
    QPointer<AssistantHost> self(this);
    presenting_ = true;
    std::optional<bool> accepted;
    std::exception_ptr failure;
    try {
        if (sheet == AssistantSheet::consent) {
            auto asking = showAssistantConsentSheet(context, inputs_.consent);
            accepted = co_await std::move(asking);
        }
    } catch (...) {
        // Kept until presenting_ is cleared below; if the exception left from here, the host would
        // refuse every later sheet.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    self->presenting_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
    // An empty optional and false both differ from true, so a dismissed or declined sheet leaves
    // the gate where it is.
    if (accepted == true && self->inputs_.gate) {
        self->inputs_.gate->continueToChat();
    }
}

}  // namespace tobrix::assistant
