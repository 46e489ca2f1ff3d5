#include "features/wallet/public/wallet_detail_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/dashboard/public/trend_line.h"
#include "features/dashboard/public/trend_painter.h"
#include "features/invite/public/invite_sheet.h"
#include "features/people/public/group_view.h"
#include "features/statement/public/statement_export.h"
#include "features/statement/public/statement_service.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/engine/bidi.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/assistant_context.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/range_picker.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::wallet {

namespace {

constexpr int kDetailGap = 16;
constexpr int kTxGap = 12;
constexpr int kTileGap = 10;
constexpr int kHeroLineGap = 6;
constexpr int kDetailPadding = 16;
constexpr int kTrendHeight = 64;
constexpr int kProgressHeight = 10;
constexpr qreal kProgressRadius = 5;
constexpr int kLeadingSize = 40;
constexpr int kLeadingIcon = 22;
constexpr int kTxLeadingSize = 38;
constexpr int kTxLeadingIcon = 18;
constexpr qreal kTxLeadingRadius = 12;
constexpr int kToggleHeight = 48;
constexpr int kSkeletonRowGap = 14;
constexpr int kSkeletonShortLine = 56;
constexpr int kTrailingMax = 140;
constexpr int kSquareButton = 44;
constexpr int kCompactGap = 8;
constexpr int kCustomChipHeight = 48;
constexpr int kCustomChipIcon = 18;

const QString kDetailWalletIcon = QStringLiteral("round/account_balance_wallet");

QVBoxLayout* detailColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

ui::TextLabel* detailText(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                          QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    return label;
}

// The target progress: a rounded track filled from the start side.
class DetailProgress final : public QWidget {
  public:
    DetailProgress(qint64 percent, QWidget* parent)
        : QWidget(parent), percent_(std::clamp<qint64>(percent, 0, 100)) {
        setFixedHeight(kProgressHeight);
        setObjectName(QStringLiteral("wallet-detail-progress"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), kProgressRadius, kProgressRadius);
        painter.fillPath(track, tokens.surfaceStrong);
        if (percent_ <= 0) {
            return;
        }
        QPainterPath bar;
        bar.addRoundedRect(walletProgressFill(QRectF(rect()), percent_, layoutDirection() == Qt::RightToLeft),
                           kProgressRadius, kProgressRadius);
        painter.fillPath(bar, ui::AccentScope::of(this).solid);
    }

  private:
    qint64 percent_;
};

// A hairline across the hero.
class DetailRule final : public QWidget {
  public:
    explicit DetailRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::TobrixTokens::of(this).hairline);
    }
};

// The category's icon, or for the general category a tinted square with the direction's arrow.
class DirectionTile final : public QWidget {
  public:
    DirectionTile(bool income, QWidget* parent) : QWidget(parent), income_(income) {
        setFixedSize(kTxLeadingSize, kTxLeadingSize);
        auto* icon = new ui::IconGlyph(income ? QStringLiteral("south_west") : QStringLiteral("north_east"),
                                       kTxLeadingIcon,
                                       income ? &ui::TokenColors::positive : &ui::TokenColors::danger, this);
        icon->setGeometry((kTxLeadingSize - kTxLeadingIcon) / 2, (kTxLeadingSize - kTxLeadingIcon) / 2,
                          kTxLeadingIcon, kTxLeadingIcon);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        painter.fillPath(tile, income_ ? tokens.positiveSoft : tokens.dangerSoft);
    }

  private:
    bool income_;
};

QWidget* txLeading(const api::WalletTx& tx, QWidget* parent) {
    if (tx.category() != QLatin1String("general") && !tx.category().isEmpty()) {
        return new ui::CategoryIcon(tx.category(), kTxLeadingSize, parent);
    }
    return new DirectionTile(isIncome(tx), parent);
}

// A queued entry's leading tile: a clock on the raised surface.
class PendingTile final : public QWidget {
  public:
    explicit PendingTile(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(kTxLeadingSize, kTxLeadingSize);
        auto* icon = new ui::IconGlyph(QStringLiteral("schedule"), kTxLeadingIcon,
                                       &ui::TokenColors::textSecondary, this);
        icon->setGeometry((kTxLeadingSize - kTxLeadingIcon) / 2, (kTxLeadingSize - kTxLeadingIcon) / 2,
                          kTxLeadingIcon, kTxLeadingIcon);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        painter.fillPath(tile, ui::TobrixTokens::of(this).surfaceRaised);
    }
};

// A full-width row that opens or closes a list under it: the label, and the chevron at the end.
class DetailToggle final : public ui::Clickable {
  public:
    DetailToggle(const QString& label, bool open, bool divider, std::function<void()> onToggle,
                 QWidget* parent)
        : ui::Clickable(parent), divider_(divider) {
        setMinimumHeight(kToggleHeight);
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(kDetailPadding, 0, kDetailPadding, 0);
        row->setSpacing(kCompactGap);
        ui::TextStyle style = ui::TobrixTypeScale::of(this).footnote;
        style.weight = 600;
        auto* text = new ui::TextLabel(label, style, content);
        text->setColorRole(&ui::TokenColors::textSecondary);
        row->addWidget(text, 1);
        row->addWidget(new ui::IconGlyph(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                         kTxLeadingIcon, &ui::TokenColors::textSecondary, content));
        setContent(content);
        setAccessibleName(label);
        setChecked(open);
        onTap = std::move(onToggle);
        refresh();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) {
            return;
        }
        // The hairline above, indented on the start side like the rows' own.
        QPainter painter(this);
        const int indent = ui::ListRow::kDividerIndent;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        painter.fillRect(QRect(rtl ? 0 : indent, 0, width() - indent, 1),
                         ui::TobrixTokens::of(this).hairline);
    }

  private:
    bool divider_;
};

// Hosts the footer and rebuilds it when a change of width changes the footer's shape.
class FooterHost final : public QWidget {
  public:
    FooterHost(std::function<WalletFooterLayout(int width)> shapeOf, std::function<void()> onShapeChange,
               QWidget* parent = nullptr)
        : QWidget(parent), shapeOf_(std::move(shapeOf)), onShapeChange_(std::move(onShapeChange)) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const WalletFooterLayout shape = shapeOf_(width());
        if (shape != shape_) {
            shape_ = shape;
            onShapeChange_();
        }
    }

  private:
    std::function<WalletFooterLayout(int)> shapeOf_;
    std::function<void()> onShapeChange_;
    WalletFooterLayout shape_ = WalletFooterLayout::none;
};

// The compact footer's second action: a rounded square with an icon, named by its tooltip.
class SquareIconButton final : public ui::Clickable {
  public:
    SquareIconButton(const QString& icon, const QString& label, std::function<void()> onPressed,
                     QWidget* parent)
        : ui::Clickable(parent) {
        setFixedSize(kSquareButton, kSquareButton);
        setRingRadius(kTxLeadingRadius);
        auto* glyph = new ui::IconGlyph(icon, kLeadingIcon, &ui::TokenColors::text, this);
        glyph->setGeometry((kSquareButton - kLeadingIcon) / 2, (kSquareButton - kLeadingIcon) / 2,
                           kLeadingIcon, kLeadingIcon);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(label);
        setToolTip(label);
        onTap = std::move(onPressed);
        refresh();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        painter.fillPath(square, ui::TobrixTokens::of(this).surfaceStrong);
    }
};

// A small muted pill beside a member's name: the owner, a pending invitation.
class MemberBadge final : public QWidget {
  public:
    MemberBadge(const QString& label, QWidget* parent = nullptr) : QWidget(parent), label_(label) {
        ui::TextStyle style = ui::TobrixTypeScale::of(this).caption;
        style.size = 12;
        style.weight = 700;
        font_ = style.font();
        const QFontMetrics metrics(font_);
        setFixedSize(metrics.horizontalAdvance(label_) + 2 * kBadgePadX, metrics.height() + 2 * kBadgePadY);
        setAccessibleName(label_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(pill, tokens.surfaceStrong);
        painter.setFont(font_);
        painter.setPen(tokens.textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, label_);
    }

  private:
    static constexpr int kBadgePadX = 10;
    static constexpr int kBadgePadY = 4;
    QString label_;
    QFont font_;
};

// The signed amount as it is spoken: a plus sign for income, no direction marks.
QString amountSpoken(qint64 cents, const QString& currency, const QString& languageCode) {
    try {
        return ui::moneySpokenText(ui::buildMoneyText(cents, currency, languageCode, true));
    } catch (...) {
        return QString::number(cents) + QLatin1Char(' ') + currency;
    }
}

// The inset of a card of rows: keeps the rows' own fill inside the card's rounded corners.
QMargins cardInset() {
    return QMargins(kCompactGap, kCompactGap, kCompactGap, kCompactGap);
}

// Brings back an archived entry or member.
ui::AppButton* restoreButton(const l10n::Strings& s, std::function<void()> onTap) {
    return new ui::AppButton(s.walletRestore(), std::move(onTap),
                             {.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm});
}

// The writes, made outside the coroutines: g++ 12 mishandles capturing lambdas made inside one.
using WalletChange = std::function<QCoro::Task<>(WalletWrites&)>;

WalletChange renameChange(QString id, QString name) {
    return [id, name](WalletWrites& w) { return w.rename(id, name); };
}

WalletChange targetChange(QString id, std::optional<qint64> cents) {
    return [id, cents](WalletWrites& w) { return w.setTarget(id, cents); };
}

WalletChange scopeChange(QString id, QString scope) {
    return [id, scope](WalletWrites& w) { return w.setViewScope(id, scope); };
}

WalletChange memberArchivedChange(QString id, QString userId, bool archived) {
    return [id, userId, archived](WalletWrites& w) { return w.setMemberArchived(id, userId, archived); };
}

WalletChange revokeChange(QString id, QString inviteId) {
    return [id, inviteId](WalletWrites& w) { return w.revokeInvite(id, inviteId); };
}

WalletChange leaveChange(QString id, QString me) {
    return [id, me](WalletWrites& w) { return w.leave(id, me); };
}

WalletChange addMemberChange(QString id, QString userId, WalletMemberChoice choice) {
    return [id, userId, choice](WalletWrites& w) {
        return w.addMember(id, userId, choice.viewScope, choice.displayName);
    };
}

// The people the invite sheet suggests: the known people who are not active members, kept up to
// date while the sheet watches.
struct MemberSuggestions {
    QList<api::KnownPerson> known;
    QList<api::WalletMember> members;
    QList<api::KnownPerson> now() const { return walletMemberSuggestions(known, members); }
};

invite::InviteSheetCallbacks suggestionCallbacks(platform::ProviderContainer* container, QString walletId,
                                                 std::shared_ptr<MemberSuggestions> state,
                                                 std::shared_ptr<QString> chosen) {
    invite::InviteSheetCallbacks callbacks;
    callbacks.suggestions = [state] { return state->now(); };
    if (container) {
        callbacks.suggestionChanges = [container, walletId, state](QObject* context,
                                                                   std::function<void()> onChange) {
            auto people = std::make_shared<platform::Subscription>(people::knownPeopleProvider(
                *container, context, [state, onChange](const data::QueryState<QList<api::KnownPerson>>& q) {
                    state->known = q.data.value_or(QList<api::KnownPerson>());
                    onChange();
                }));
            auto detail = std::make_shared<platform::Subscription>(
                walletDetailProvider(*container, walletId, context,
                                     [state, onChange](const data::QueryState<api::WalletDetail>& q) {
                                         if (q.data) {
                                             state->members = q.data->members();
                                             onChange();
                                         }
                                     }));
            return platform::Subscription([people, detail] {
                people->reset();
                detail->reset();
            });
        };
    }
    callbacks.onAddSuggestion = [chosen](const QString& userId) { *chosen = userId; };
    return callbacks;
}

}  // namespace

WalletDetailInputs WalletDetailInputs::from(platform::ProviderContainer& container, const QString& walletId) {
    WalletDetailInputs inputs;
    inputs.services = WalletSheetServices::from(container);
    inputs.range = container.read(walletRangeProvider).get();
    inputs.ghosts =
        container.read(offline::ghostRowsProvider, QStringList{QStringLiteral("wallet"), walletId});
    inputs.editors = *container.read(offline::outboxEditorsProvider);
    platform::ProviderContainer* services = &container;
    inputs.openOutbox = [services](QWidget* context) {
        core::spawn(offline::showOutboxSheet(context, offline::OfflineServices::from(*services)),
                    QStringLiteral("outbox sheet"));
    };
    inputs.inviteSheet = [services, walletId](QWidget* context, QString title,
                                              invite::InviteSheetCallbacks callbacks) {
        invite::InviteTarget target;
        target.walletId = walletId;
        return invite::showInviteSheet(context, target, std::move(title), invite::inviteSheetDeps(*services),
                                       std::move(callbacks));
    };
    return inputs;
}

WalletDetailScreen::WalletDetailScreen(QString walletId, bool embedded, WalletDetailInputs inputs,
                                       QWidget* parent)
    : QWidget(parent),
      id_(std::move(walletId)),
      embedded_(embedded),
      inputs_(std::move(inputs)),
      page_(std::make_unique<WalletTxPage>()) {
    setObjectName(embedded_ ? QStringLiteral("pane-wallet-") + id_ : QStringLiteral("screen.wallet-detail"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/wallet")), this);
    // Offered to the desktop commands while the page is shown; enabled once the wallet is known.
    exportCommand_ = new ui::ScreenCommandRegistration(
        ui::ScreenCommand::exportPdf,
        [this] { core::spawn(exportStatement(), QStringLiteral("wallet statement")); }, false, this);
    newEntryCommand_ = new ui::ScreenCommandRegistration(
        ui::ScreenCommand::newWalletEntry, [this] { addTx(std::nullopt); }, false, this);
    auto* layout = detailColumn(this, 0);
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        const bool first = !strings_;
        strings_.emplace(s);
        pairButtonWidth_ = 0;
        if (first) {
            build(s);
            layout->addWidget(scaffold_, 1);
            // Under the page, not in the header: there the actions pushed out the title on
            // narrow windows.
            footerBar_ = new ui::FooterBar(footerHost_, kMaxWidth, this);
            footerBar_->setObjectName(QStringLiteral("wallet-footer-bar"));
            layout->addWidget(footerBar_);
        }
        render();
    });
    if (inputs_.services.container && !id_.isEmpty()) {
        detailWatch_ = walletDetailProvider(*inputs_.services.container, id_, this,
                                            [this](const data::QueryState<api::WalletDetail>& state) {
                                                query_ = state;
                                                render();
                                            });
    }
    if (inputs_.range) {
        rangeWatch_ = inputs_.range->choiceValue(this, [this](const WalletRangeChoice& choice) {
            choice_ = choice;
            render();
        });
    }
    if (inputs_.ghosts) {
        ghostWatch_ = inputs_.ghosts->rows().value(this, [this](const QList<data::GhostEntry>& rows) {
            ghosts_ = rows;
            render();
        });
    }
    if (inputs_.services.online) {
        onlineWatch_ = inputs_.services.online->changes(this, [this](const bool& online) {
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
            render();
        });
    }
    if (inputs_.services.session) {
        sessionWatch_ = inputs_.services.session->sessionValue(this, [this](const api::SessionState& state) {
            const QString me = state.user ? state.user->id() : QString();
            if (me != me_) {
                me_ = me;
                render();
            }
        });
    }
}

WalletDetailScreen::~WalletDetailScreen() = default;

bool WalletDetailScreen::online() const {
    return !inputs_.services.online || inputs_.services.online->value();
}

QString WalletDetailScreen::languageCode() const {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(this)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

int WalletDetailScreen::visibleRows() const {
    return view_ ? page_->shown(static_cast<int>(view_->filtered().size())) : 0;
}

void WalletDetailScreen::build(const l10n::Strings& strings) {
    more_ = new ui::ActionMenuButton(strings.l10nMoreButtonTooltip(), {});
    more_->setObjectName(QStringLiteral("wallet-more"));
    pdf_ = new statement::PdfPill(strings.walletExportPdf(), [this] {
        core::spawn(exportStatement(), QStringLiteral("wallet statement"));
    });
    pdf_->setObjectName(QStringLiteral("wallet-pdf"));
    pdf_->hide();
    auto* centred = new QWidget();
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(centred);
    body_->setMaximumWidth(kMaxWidth);
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bodyLayout_ = detailColumn(body_, 0);
    row->addWidget(body_, 0, Qt::AlignTop);

    footerHost_ = new FooterHost([this](int width) { return footerShape(width); },
                                 [this] {
                                     QMetaObject::invokeMethod(
                                         this, [this] { render(); }, Qt::QueuedConnection);
                                 });
    footerLayout_ = detailColumn(footerHost_, 0);

    ui::CollapsingScaffold::Options options;
    options.actions = {pdf_, more_};
    options.children = {centred};
    options.online = online();
    options.showAssistant = true;
    options.assistantContext = ui::AssistantContext{QStringLiteral("wallet"), id_, QString()};
    options.showBack = !embedded_;
    options.backTo = embedded_ ? QString() : QStringLiteral("/wallet");
    platform::ProviderContainer* container = inputs_.services.container;
    const QString id = id_;
    options.onRefresh = [this, container, id]() -> QCoro::Task<> {
        if (!container || !online()) {
            return core::ready();
        }
        return refreshWallet(*container, id);
    };
    scaffold_ = new ui::CollapsingScaffold(options);
}

void WalletDetailScreen::render() {
    if (!strings_ || !body_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    const bool hasData = query_ && query_->data.has_value();
    const bool failed = !hasData && query_ && query_->status == data::QueryStatus::error;
    const bool noId = id_.isEmpty();
    view_.reset();
    if (hasData) {
        const QDateTime now =
            inputs_.services.clock ? inputs_.services.clock->now() : QDateTime::currentDateTimeUtc();
        view_ = std::make_unique<WalletView>(*query_->data, choice_.value_or(WalletRangeChoice{}), me_, now);
        const QString key = walletDetailPageKey(*view_);
        if (key != pageKey_) {
            pageKey_ = key;
            *page_ = WalletTxPage{};
        }
    }
    scaffold_->setLoading(!hasData && !failed && !noId);
    scaffold_->setTitle(view_ ? view_->name() : QString());
    scaffold_->setSubtitle(view_ ? walletDetailSubtitle(*view_, s) : QString());

    std::vector<ui::MenuAction> menu;
    if (view_) {
        for (const WalletDetailMenuEntry& entry : walletDetailMenu(*view_, online(), s)) {
            ui::MenuAction action{.label = entry.label,
                                  .icon = entry.icon,
                                  .hint = entry.hint,
                                  .disabledReason = entry.disabledReason};
            switch (entry.kind) {
                case WalletDetailMenuEntry::Kind::rename:
                    action.onSelected = [this] { return rename(); };
                    break;
                case WalletDetailMenuEntry::Kind::editTarget:
                    action.onSelected = [this] { return editTarget(); };
                    break;
                case WalletDetailMenuEntry::Kind::archive:
                    action.onSelected = [this] { return setArchived(true); };
                    break;
                default:
                    action.onSelected = [this] { return setArchived(false); };
                    break;
            }
            menu.push_back(action);
        }
    }
    more_->setActions(menu);
    more_->setVisible(view_ != nullptr);
    const WalletDetailCommands commands = walletDetailCommands(view_.get());
    // Only a range with transactions has a statement to export.
    pdf_->setVisible(commands.exportPdf && inputs_.exporter);
    exportCommand_->setEnabled(commands.exportPdf && inputs_.exporter);
    newEntryCommand_->setEnabled(commands.newWalletEntry);
    if (ui::AssistantButton* assistant = scaffold_->actions()->assistantButton()) {
        assistant->setAssistantContext(
            ui::AssistantContext{QStringLiteral("wallet"), id_, view_ ? view_->name() : QString()});
    }

    if (content_) {
        content_->setObjectName(QString());
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget(body_);
    content->setObjectName(QStringLiteral("wallet-detail"));
    QVBoxLayout* column = detailColumn(content, kDetailGap);
    if (view_) {
        column->addWidget(hero(content));
        column->addWidget(rangeBar(content));
        if (view_->showViewScope()) {
            column->addWidget(viewScope(content));
        }
        column->addWidget(flows(content));
        column->addWidget(members(content));
        auto* txBlock = new QWidget(content);
        QVBoxLayout* txColumn = detailColumn(txBlock, kTxGap);
        txColumn->addWidget(new ui::SectionHeader(
            walletRangeLabel(s.translator(), view_->choice(), languageCode()), QString(), nullptr, txBlock));
        txColumn->addWidget(transactions(txBlock));
        if (const std::optional<WalletRange> wider = view_->wider()) {
            const WalletRange next = *wider;
            auto* older = new ui::AppButton(
                s.walletShowOlder(view_->hiddenCount()), [this, next] { chooseRange(next); },
                {.variant = ui::AppButtonVariant::secondary,
                 .icon = QStringLiteral("expand_more"),
                 .expand = true},
                txBlock);
            older->setObjectName(QStringLiteral("show-older"));
            txColumn->addWidget(older);
        }
        if (!view_->archivedInPeriod().isEmpty()) {
            txColumn->addWidget(archivedCard(txBlock));
        }
        column->addWidget(txBlock);
    } else if (failed || noId) {
        auto* error = new ui::ErrorState(
            s.commonErrorBody(), s.commonRetry(), [this] { retry(); }, content);
        error->setObjectName(QStringLiteral("wallet-detail-error"));
        column->addWidget(error);
    } else {
        column->addWidget(skeletons(content));
    }
    column->addStretch(1);
    bodyLayout_->addWidget(content);
    content_ = content;

    if (footer_) {
        // Gone from lookups at once; deleted when the loop comes round.
        footer_->setObjectName(QString());
        footer_->hide();
        footer_->deleteLater();
    }
    QWidget* bar = footer();
    if (bar) {
        footerLayout_->addWidget(bar);
        footer_ = bar;
    }
    if (footerBar_) {
        footerBar_->setVisible(bar != nullptr);
    }
    footerHost_->updateGeometry();
    if (QWidget* cap = footerHost_->parentWidget()) {
        cap->updateGeometry();
    }
}

QWidget* WalletDetailScreen::hero(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const WalletView& view = *view_;
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    QVBoxLayout* column = detailColumn(inner, kHeroLineGap);
    column->addWidget(
        detailText(s.walletCurrentBalance(), scale.footnote, &ui::TokenColors::textSecondary, inner));
    auto* balance =
        new ui::Money(view.balanceCents(), view.currency(),
                      {.size = ui::MoneySize::hero, .colorRole = &ui::TokenColors::text, .fit = true}, inner);
    balance->setObjectName(QStringLiteral("wallet-balance"));
    column->addWidget(balance);
    for (const api::CurrencyAmount& other : view.otherBalances()) {
        column->addWidget(new ui::Money(
            other.cents(), other.currency(),
            {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::textSecondary}, inner));
    }
    if (view.choice().range != WalletRange::all) {
        column->addWidget(new DetailRule(inner));
        column->addWidget(detailText(s.walletRangeBalance() + QStringLiteral(" · ") +
                                         walletRangeLabel(s.translator(), view.choice(), languageCode()),
                                     scale.footnote, &ui::TokenColors::textSecondary, inner));
        auto* nets = new QWidget(inner);
        auto* flow = new ui::FlowLayout(nets, kTileGap, kHeroLineGap);
        const QList<api::CurrencyAmount> periodNet = view.periodNet();
        if (periodNet.isEmpty()) {
            flow->addWidget(new ui::Money(0, view.currency(),
                                          {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::text},
                                          nets));
        }
        for (const api::CurrencyAmount& net : periodNet) {
            flow->addWidget(new ui::SignedMoney(
                net.cents(), net.currency(),
                {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::text}, nets));
        }
        nets->setObjectName(QStringLiteral("wallet-period-net"));
        column->addWidget(nets);
    }
    const std::optional<qint64> percent = view.percent();
    const std::optional<qint64> target = view.detail().wallet().targetAmountCents();
    if (percent && target) {
        column->addWidget(new DetailProgress(*percent, inner));
        const QString targetText =
            l10n::stripBidiControls(core::formatMoney(*target, languageCode(), view.currency()));
        auto* progress = detailText(s.walletTargetProgress(*percent, targetText), scale.footnote,
                                    &ui::TokenColors::textSecondary, inner);
        progress->setObjectName(QStringLiteral("wallet-target-progress"));
        column->addWidget(progress);
    }
    if (view.trend().size() >= 2) {
        // The range's balance line, drawn with the dashboard's painter in the text colour.
        auto* trend = new dashboard::TrendCanvas(view.trend(), &ui::TokenColors::text, kTrendHeight, inner);
        trend->setObjectName(QStringLiteral("wallet-trend"));
        trend->setAccessibleName(s.dashboardWalletTrend());
        column->addWidget(trend);
    }
    auto* card =
        new ui::AppCard(inner,
                        {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding),
                         .semanticsLabel = s.walletCurrentBalance()},
                        parent);
    card->setObjectName(QStringLiteral("wallet-detail-hero"));
    return card;
}

QWidget* WalletDetailScreen::rangeBar(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const WalletView& view = *view_;
    static const QList<std::pair<WalletRange, QString>> icons{
        {WalletRange::all, QStringLiteral("all_inclusive")},
        {WalletRange::days30, QStringLiteral("outlined/date_range")},
        {WalletRange::days90, QStringLiteral("date_range")},
        {WalletRange::today, QStringLiteral("outlined/today")},
        {WalletRange::week, QStringLiteral("outlined/view_week")},
        {WalletRange::month, QStringLiteral("outlined/calendar_month")},
        {WalletRange::lastMonth, QStringLiteral("history")},
        {WalletRange::year, QStringLiteral("outlined/calendar_today")},
        {WalletRange::lastYear, QStringLiteral("history_toggle_off")},
        {WalletRange::custom, QStringLiteral("outlined/edit_calendar")}};
    QList<ui::RangeOption<WalletRange>> options;
    for (const auto& [range, icon] : icons) {
        options.append({range, s.translator().t(walletRangeLabelKey(range)), icon});
    }
    auto* bar = new QWidget(parent);
    auto* flow = new ui::FlowLayout(bar, kTileGap, kTileGap);
    auto* picker = new ui::RangePicker<WalletRange>(
        options, view.choice().range,
        [this](const WalletRange& range) {
            QMetaObject::invokeMethod(
                this, [this, range] { chooseRange(range); }, Qt::QueuedConnection);
        },
        s.walletRangeBalance(), bar);
    picker->setObjectName(QStringLiteral("wallet-range"));
    flow->addWidget(picker);
    if (view.choice().range == WalletRange::custom) {
        const QString label = walletRangeLabel(s.translator(), view.choice(), languageCode());
        auto* chip = new ui::PickChip(
            {.label = label,
             .onTap = [this] { core::spawn(editCustomRange(), QStringLiteral("wallet custom range")); },
             .leading = new ui::IconGlyph(QStringLiteral("outlined/edit_calendar"), kCustomChipIcon,
                                          &ui::TokenColors::text),
             .semanticLabel = s.walletRangeCustom() + QStringLiteral(": ") + label},
            bar);
        chip->setMinimumHeight(kCustomChipHeight);
        chip->setObjectName(QStringLiteral("custom-days"));
        flow->addWidget(chip);
    }
    return bar;
}

QWidget* WalletDetailScreen::viewScope(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    auto* control = new ui::Segmented<QString>(
        {{QStringLiteral("all"), s.walletViewAll()}, {QStringLiteral("mine"), s.walletViewMine()}},
        view_->detail().viewScope(), [this](const QString& scope) {
            QMetaObject::invokeMethod(
                this,
                [this, scope] { core::spawn(setViewScope(scope), QStringLiteral("wallet view scope")); },
                Qt::QueuedConnection);
        });
    control->setObjectName(QStringLiteral("wallet-view-scope"));
    auto* field = new ui::AppField(control, nullptr, parent);
    field->setLabel(s.walletViewScope());
    field->setHelp(s.walletViewScopeHint());
    field->setObjectName(QStringLiteral("wallet-view-scope-field"));
    return field;
}

QCoro::Task<> WalletDetailScreen::setViewScope(QString scope) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        // The control shows the scope the server has, not the one tapped.
        render();
        co_return;
    }
    QPointer<WalletDetailScreen> self(this);
    const QString id = id_;
    const bool done = co_await write(scopeChange(id, scope), QString());
    if (!done && self) {
        render();
    }
}

QWidget* WalletDetailScreen::flows(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const WalletView& view = *view_;
    QList<CurrencyFlow> rows = view.flows();
    if (rows.isEmpty()) {
        rows.append({view.currency(), 0, 0});
    }
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-flows"));
    QVBoxLayout* column = detailColumn(box, kTileGap);
    for (const CurrencyFlow& flow : rows) {
        auto* line = new QWidget(box);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kTileGap);
        auto* income = new ui::Money(
            flow.income, flow.currency,
            {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::positive, .fit = true});
        auto* expense =
            new ui::Money(flow.expense, flow.currency,
                          {.size = ui::MoneySize::large, .colorRole = &ui::TokenColors::danger, .fit = true});
        row->addWidget(
            new ui::StatTile(s.walletIncome() + QStringLiteral(" · ") + flow.currency, income, line), 1);
        row->addWidget(
            new ui::StatTile(s.walletExpense() + QStringLiteral(" · ") + flow.currency, expense, line), 1);
        column->addWidget(line);
    }
    return box;
}

QWidget* WalletDetailScreen::txRow(const api::WalletTx& tx, bool divider, QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const bool mine = view_->canEdit(tx);
    std::vector<ui::MenuAction> menu;
    for (const WalletDetailMenuEntry& entry : walletTxMenu(mine, online(), s)) {
        using Kind = WalletDetailMenuEntry::Kind;
        if (entry.kind == Kind::copyAmount) {
            menu.push_back(ui::copyAmountAction(this, tx.amountCents(), tx.currency()));
            continue;
        }
        ui::MenuAction action{
            .label = entry.label, .icon = entry.icon, .disabledReason = entry.disabledReason};
        if (entry.kind == Kind::open) {
            action.onSelected = [this, tx]() -> QCoro::Task<> {
                if (inputs_.openTx) {
                    inputs_.openTx(tx.id());
                }
                return core::ready();
            };
        } else if (entry.kind == Kind::editTx) {
            action.onSelected = [this, tx]() -> QCoro::Task<> {
                editTx(tx);
                return core::ready();
            };
        } else {
            action.onSelected = [this, tx] { return setTxArchived(tx, true); };
        }
        menu.push_back(action);
    }
    ui::ListRow::Options options;
    options.title = walletTxTitle(s.translator(), tx);
    const core::Clock& clock =
        inputs_.services.clock ? *inputs_.services.clock : core::SystemClock::instance();
    options.subtitle = core::formatRelativeDate(core::DateValue(tx.occurredAt()), languageCode(), clock);
    options.semanticsLabel = options.title + QStringLiteral(", ") + options.subtitle + QStringLiteral(", ") +
                             amountSpoken(signedCents(tx), tx.currency(), languageCode());
    options.leading = txLeading(tx, nullptr);
    options.trailing =
        new ui::SignedMoney(signedCents(tx), tx.currency(), {.size = ui::MoneySize::row, .fit = true});
    options.trailing->setMaximumWidth(kTrailingMax);
    options.divider = divider;
    options.menuActions = menu;
    options.onTap = [this, id = tx.id()] {
        if (inputs_.openTx) {
            inputs_.openTx(id);
        }
    };
    if (mine) {
        options.moreLabel = s.l10nMoreButtonTooltip();
        options.onMore = [this, tx, menu] {
            core::spawn(ui::showActionSheet(this, menu, walletTxTitle(strings_->translator(), tx)),
                        QStringLiteral("wallet tx menu"));
        };
        options.actions = {
            {QStringLiteral("outlined/edit"), s.walletEditTransaction(), [this, tx] { editTx(tx); }}};
        options.destructiveActions = {
            {QStringLiteral("outlined/archive"), s.walletArchive(),
             [this, tx] { core::spawn(setTxArchived(tx, true), QStringLiteral("archive wallet tx")); },
             true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("tx-") + tx.id());
    return row;
}

QWidget* WalletDetailScreen::transactions(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const WalletView& view = *view_;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-transactions"));
    QVBoxLayout* column = detailColumn(box, kTxGap);
    // The queued entries come first, in the card of the range when there is one.
    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = detailColumn(rows, 0);
    int count = 0;
    for (const data::GhostEntry& ghost : ghosts_) {
        const bool canEdit = offline::editorFor(inputs_.editors, ghost.item).has_value();
        auto* row = new ui::PendingRow(
            offline::pendingEntryView(s.translator(), ghost.item, canEdit),
            [this] {
                if (inputs_.openOutbox) {
                    inputs_.openOutbox(this);
                }
            },
            new PendingTile(), rows);
        row->setObjectName(QStringLiteral("ghost-") + ghost.item.request.id());
        rowColumn->addWidget(row);
        ++count;
    }
    if (view.hasNoTransactions()) {
        if (count > 0) {
            auto* pending = new ui::AppCard(rows, {.padding = cardInset()}, box);
            pending->setObjectName(QStringLiteral("wallet-pending"));
            column->addWidget(pending);
        } else {
            delete rows;
        }
        auto* empty = view.archived() ? new ui::EmptyState(kDetailWalletIcon, s.walletNoTransactions())
                                      : new ui::EmptyState(kDetailWalletIcon, s.walletNoTransactions(),
                                                           s.walletAddMoney(),
                                                           [this] { addTx(QStringLiteral("income")); });
        auto* card = new ui::AppCard(
            empty, {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding)},
            box);
        card->setObjectName(QStringLiteral("wallet-no-transactions"));
        column->addWidget(card);
        return box;
    }
    const QList<api::WalletTx>& filtered = view.filtered();
    if (filtered.isEmpty()) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
        auto* none = new QWidget(rows);
        none->setObjectName(QStringLiteral("none-in-range"));
        QVBoxLayout* noneColumn = detailColumn(none, 0);
        noneColumn->setContentsMargins(kDetailPadding, kDetailPadding + kCompactGap, kDetailPadding,
                                       kDetailPadding + kCompactGap);
        auto* text = detailText(s.walletNoneInRange(), scale.body, &ui::TokenColors::textSecondary, none);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        noneColumn->addWidget(text);
        rowColumn->addWidget(none);
    }
    const int total = static_cast<int>(filtered.size());
    const int shown = page_->shown(total);
    for (int i = 0; i < shown; ++i) {
        rowColumn->addWidget(txRow(filtered[i], count++ > 0, rows));
    }
    if (page_->hasMore(total)) {
        auto* more = new ui::LoadMoreRow(
            s.commonLoadMore(), [this] { showMore(); }, rows);
        more->setObjectName(QStringLiteral("wallet-load-more"));
        rowColumn->addWidget(more);
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, box);
    card->setObjectName(QStringLiteral("wallet-tx-card"));
    column->addWidget(card);
    return box;
}

QWidget* WalletDetailScreen::archivedCard(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const QList<api::WalletTx>& archived = view_->archivedInPeriod();
    auto* rows = new QWidget();
    QVBoxLayout* column = detailColumn(rows, 0);
    auto* toggle = new DetailToggle(
        s.walletShowArchivedTx(archived.size()), showArchivedTx_, false, [this] { toggleArchivedTx(); },
        rows);
    toggle->setObjectName(QStringLiteral("archived-tx"));
    column->addWidget(toggle);
    if (showArchivedTx_) {
        for (const api::WalletTx& tx : archived) {
            ui::ListRow::Options options;
            options.title = walletTxTitle(s.translator(), tx);
            options.leading = txLeading(tx, nullptr);
            options.divider = true;
            options.muted = true;
            options.strikethrough = true;
            if (view_->canEdit(tx)) {
                options.trailing = restoreButton(s, [this, tx] {
                    core::spawn(setTxArchived(tx, false), QStringLiteral("restore wallet tx"));
                });
            } else {
                options.trailing = new ui::SignedMoney(signedCents(tx), tx.currency(),
                                                       {.size = ui::MoneySize::row, .fit = true});
                options.trailing->setMaximumWidth(kTrailingMax);
            }
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(QStringLiteral("archived-tx-") + tx.id());
            column->addWidget(row);
        }
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, parent);
    card->setObjectName(QStringLiteral("wallet-archived-tx"));
    return card;
}

QWidget* WalletDetailScreen::footer() {
    if (!view_) {
        return nullptr;
    }
    const l10n::Strings& s = *strings_;
    const WalletFooterLayout layout = footerShape(footerHost_->width());
    if (layout == WalletFooterLayout::none) {
        return nullptr;
    }
    auto* bar = new QWidget(footerHost_);
    bar->setObjectName(QStringLiteral("wallet-footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    if (layout == WalletFooterLayout::savings) {
        auto* add = new ui::AppButton(
            s.walletAddTransaction(), [this] { addTx(std::nullopt); },
            {.size = ui::AppButtonSize::lg, .icon = QStringLiteral("add"), .expand = true}, bar);
        add->setObjectName(QStringLiteral("wallet-add"));
        row->addWidget(add);
        return bar;
    }
    const bool pair = layout == WalletFooterLayout::personalPair;
    row->setSpacing(pair ? kWalletFooterPairGap : kCompactGap);
    auto* add = new ui::AppButton(
        s.walletAddMoney(), [this] { addTx(QStringLiteral("income")); },
        {.size = pair ? ui::AppButtonSize::lg : ui::AppButtonSize::md,
         .icon = QStringLiteral("add"),
         .expand = true},
        bar);
    add->setObjectName(QStringLiteral("wallet-add-money"));
    row->addWidget(add, 1);
    if (pair) {
        auto* take = new ui::AppButton(
            s.walletTakeMoney(), [this] { addTx(QStringLiteral("expense")); },
            {.variant = ui::AppButtonVariant::secondary,
             .size = ui::AppButtonSize::lg,
             .icon = QStringLiteral("remove"),
             .expand = true},
            bar);
        take->setObjectName(QStringLiteral("wallet-take-money"));
        row->addWidget(take, 1);
    } else {
        auto* take = new SquareIconButton(
            QStringLiteral("remove"), s.walletTakeMoney(), [this] { addTx(QStringLiteral("expense")); }, bar);
        take->setObjectName(QStringLiteral("wallet-take-money"));
        row->addWidget(take, 0, Qt::AlignVCenter);
    }
    return bar;
}

WalletFooterLayout WalletDetailScreen::footerShape(int width) {
    if (!view_) {
        return WalletFooterLayout::none;
    }
    if (pairButtonWidth_ == 0 && strings_) {
        // The natural width of the wider of the two large buttons, measured once per language.
        const ui::AppButton add(strings_->walletAddMoney(), {},
                                {.size = ui::AppButtonSize::lg, .icon = QStringLiteral("add")});
        const ui::AppButton take(strings_->walletTakeMoney(), {},
                                 {.variant = ui::AppButtonVariant::secondary,
                                  .size = ui::AppButtonSize::lg,
                                  .icon = QStringLiteral("remove")});
        pairButtonWidth_ = std::max(add.sizeHint().width(), take.sizeHint().width());
    }
    return walletFooterLayout(*view_, width, pairButtonWidth_);
}

QWidget* WalletDetailScreen::skeletons(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-detail-skeletons"));
    QVBoxLayout* column = detailColumn(box, kDetailGap);
    column->addWidget(new ui::Skeleton(std::nullopt, 170, 24, box));
    column->addWidget(new ui::Skeleton(std::nullopt, 44, 16, box));
    column->addWidget(new ui::Skeleton(std::nullopt, 92, 24, box));
    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = detailColumn(rows, kSkeletonRowGap);
    for (int i = 0; i < 3; ++i) {
        auto* line = new QWidget(rows);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kTxGap);
        row->addWidget(new ui::Skeleton(kLeadingSize, kLeadingSize, kLeadingSize / 2.0, line));
        row->addWidget(new ui::Skeleton(std::nullopt, 14, 7, line), 1);
        row->addWidget(new ui::Skeleton(kSkeletonShortLine, 14, 7, line));
        rowColumn->addWidget(line);
    }
    column->addWidget(new ui::AppCard(
        rows, {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding)}, box));
    return box;
}

void WalletDetailScreen::addTx(std::optional<QString> direction) {
    if (!view_) {
        return;
    }
    WalletTxSheetOptions options;
    // A savings sheet chooses its own direction.
    options.direction = view_->isSavings() ? std::nullopt : std::move(direction);
    options.scope = view_->amountScope();
    core::spawn(
        showWalletTxSheet(this, inputs_.services, view_->isSavings(), view_->currency(), id_, options),
        QStringLiteral("wallet tx sheet"));
}

void WalletDetailScreen::editTx(const api::WalletTx& tx) {
    if (!view_ || !view_->canEdit(tx)) {
        return;
    }
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        return;
    }
    WalletTxSheetOptions options;
    options.editing = tx;
    options.scope = view_->amountScope();
    core::spawn(
        showWalletTxSheet(this, inputs_.services, view_->isSavings(), view_->currency(), id_, options),
        QStringLiteral("wallet tx edit"));
}

void WalletDetailScreen::chooseRange(WalletRange range) {
    if (range == WalletRange::custom) {
        core::spawn(editCustomRange(), QStringLiteral("wallet custom range"));
        return;
    }
    if (!inputs_.range) {
        return;
    }
    core::spawn(inputs_.range->choose({.range = range}), QStringLiteral("wallet range"));
}

QCoro::Task<> WalletDetailScreen::editCustomRange() {
    if (!inputs_.range) {
        co_return;
    }
    const core::Clock& clock =
        inputs_.services.clock ? *inputs_.services.clock : core::SystemClock::instance();
    const QString today = core::todayISO(clock);
    const WalletRangeChoice current = inputs_.range->choice();
    const QString from = current.from.value_or(today);
    const QString to = current.to.value_or(today);
    WalletRangeController* controller = inputs_.range;
    const std::optional<WalletCustomDays> days = co_await showCustomRangeSheet(this, from, to, today);
    if (!days) {
        co_return;
    }
    WalletRangeChoice choice;
    choice.range = WalletRange::custom;
    choice.from = days->from;
    choice.to = days->to;
    co_await controller->choose(choice);
}

void WalletDetailScreen::showMore() {
    page_->next();
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void WalletDetailScreen::retry() {
    if (inputs_.services.container && !id_.isEmpty()) {
        core::spawn(
            core::ignoringFailure(refreshWallet(*inputs_.services.container, id_), "the screen shows it"),
            QStringLiteral("retry wallet"));
    }
}

QCoro::Task<bool> WalletDetailScreen::write(std::function<QCoro::Task<>(WalletWrites&)> change, QString done,
                                            QString undoLabel, std::function<void()> onUndo) {
    // Taken first: the screen may be gone when the write returns.
    const l10n::Strings strings = *strings_;
    QPointer<ui::ToastController> toasts = ui::Toast::of(this);
    std::shared_ptr<WalletWrites> writes = inputs_.services.writes;
    if (!writes) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        co_await change(*writes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!toasts) {
        co_return !failure;
    }
    ui::ToastMessage message;
    if (failure) {
        message.text = walletWriteFailureText(strings, failure);
        message.kind = ui::ToastKind::error;
        toasts->show(message);
        co_return false;
    }
    if (!done.isEmpty()) {
        message.text = done;
        message.kind = ui::ToastKind::success;
        message.actionLabel = undoLabel;
        message.onAction = onUndo;
        toasts->show(message);
    }
    co_return true;
}

QCoro::Task<> WalletDetailScreen::rename() {
    if (!view_) {
        co_return;
    }
    const QString current = view_->name();
    QPointer<WalletDetailScreen> self(this);
    ui::PromptOptions prompt;
    prompt.initialValue = current;
    prompt.label = strings_->walletWalletName();
    prompt.title = strings_->walletEditWallet();
    prompt.maxLength = 60;
    const std::optional<QString> text = co_await ui::showPromptSheet(this, prompt);
    if (!self || !text || *text == current) {
        co_return;
    }
    const QString id = id_;
    const QString name = *text;
    co_await write(renameChange(id, name), strings_->walletRenamed());
}

QCoro::Task<> WalletDetailScreen::editTarget() {
    if (!view_) {
        co_return;
    }
    const std::optional<qint64> target = view_->detail().wallet().targetAmountCents();
    const QString currency = view_->currency();
    const QString initial = target ? core::formatAmountInput(*target, currency, languageCode()) : QString();
    QPointer<WalletDetailScreen> self(this);
    ui::PromptOptions prompt;
    prompt.initialValue = initial;
    prompt.label = strings_->walletTarget() + QStringLiteral(" (") + core::currencySymbol(currency) +
                   QStringLiteral(")");
    prompt.title = strings_->walletEditTarget();
    prompt.kind = ui::PromptKind::decimal;
    const std::optional<QString> text = co_await ui::showPromptSheet(this, prompt);
    if (!self || !text) {
        co_return;
    }
    const WalletTargetChange change = walletTargetChange(*text, initial);
    if (change.kind == WalletTargetChange::Kind::unchanged) {
        co_return;
    }
    if (change.kind == WalletTargetChange::Kind::unreadable) {
        ui::Toast::show(this, strings_->expensesEnterAmount(), ui::ToastKind::info);
        co_return;
    }
    const QString id = id_;
    const std::optional<qint64> cents = change.cents;
    co_await write(targetChange(id, cents), strings_->walletTargetUpdated());
}

QCoro::Task<> WalletDetailScreen::setArchived(bool archived, bool offerUndo) {
    const QString id = id_;
    QString undoLabel;
    std::function<void()> onUndo;
    if (offerUndo) {
        undoLabel = strings_->assistantUndo();
        QPointer<WalletDetailScreen> self(this);
        onUndo = [self, archived] {
            if (self) {
                core::spawn(self->setArchived(!archived, false), QStringLiteral("undo wallet archive"));
            }
        };
    }
    WalletChange change = [id, archived](WalletWrites& w) { return w.setArchived(id, archived); };
    return core::ignoringFailure(
        write(std::move(change), archived ? strings_->walletArchivedToast() : strings_->walletRestoredToast(),
              undoLabel, onUndo),
        "the toast tells");
}

QCoro::Task<> WalletDetailScreen::setTxArchived(api::WalletTx tx, bool archived, bool offerUndo) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        return core::ready();
    }
    const QString id = id_;
    const QString txId = tx.id();
    QString undoLabel;
    std::function<void()> onUndo;
    if (offerUndo) {
        undoLabel = strings_->assistantUndo();
        QPointer<WalletDetailScreen> self(this);
        onUndo = [self, tx, archived] {
            if (self) {
                core::spawn(self->setTxArchived(tx, !archived, false),
                            QStringLiteral("undo wallet tx archive"));
            }
        };
    }
    WalletChange change = [id, txId, archived](WalletWrites& w) {
        return w.setTxArchived(id, txId, archived);
    };
    return core::ignoringFailure(
        write(std::move(change), archived ? strings_->walletTxArchived() : strings_->walletTxRestored(),
              undoLabel, onUndo),
        "the toast tells");
}

QWidget* WalletDetailScreen::members(QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const WalletView& view = *view_;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("wallet-members"));
    QVBoxLayout* column = detailColumn(block, kTxGap);
    const bool canAdd = view.canAddMember() && inputs_.inviteSheet;
    auto* header = new ui::SectionHeader(s.walletMembers(), canAdd ? s.walletAddMember() : QString(),
                                         canAdd ? std::function<void()>([this] {
                                             core::spawn(addMember(), QStringLiteral("add wallet member"));
                                         })
                                                : std::function<void()>(),
                                         block);
    header->setObjectName(QStringLiteral("wallet-members-header"));
    column->addWidget(header);

    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = detailColumn(rows, 0);
    int count = 0;
    for (const api::WalletMember& member : view.activeMembers()) {
        rowColumn->addWidget(memberRow(member, count++ > 0, rows));
    }
    for (const api::PendingWalletInvite& invite : view.pendingInvites()) {
        rowColumn->addWidget(inviteRow(invite, count++ > 0, rows));
    }
    const QList<api::WalletMember> archived = view.archivedMembers();
    if (!archived.isEmpty()) {
        auto* toggle = new DetailToggle(
            s.walletShowArchivedMembers(archived.size()), showArchivedMembers_, count > 0,
            [this] { toggleArchivedMembers(); }, rows);
        toggle->setObjectName(QStringLiteral("archived-members"));
        rowColumn->addWidget(toggle);
        ++count;
    }
    if (showArchivedMembers_) {
        const bool canRestore = view.meActive() && !view.archived();
        for (const api::WalletMember& member : archived) {
            ui::ListRow::Options options;
            options.title = member.name();
            options.leading = new ui::Avatar(member.name(), kLeadingSize);
            options.divider = count++ > 0;
            options.muted = true;
            if (canRestore) {
                options.trailing = restoreButton(s, [this, member] {
                    core::spawn(restoreMember(member), QStringLiteral("restore wallet member"));
                });
            }
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(QStringLiteral("archived-member-") + member.userId());
            rowColumn->addWidget(row);
        }
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, block);
    card->setObjectName(QStringLiteral("wallet-members-card"));
    column->addWidget(card);
    return block;
}

QWidget* WalletDetailScreen::memberRow(const api::WalletMember& member, bool divider, QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const MemberAction action = view_->memberAction(member);
    ui::ListRow::Options options;
    options.title = member.userId() == me_
                        ? member.name() + QStringLiteral(" (") + s.commonYou() + QStringLiteral(")")
                        : member.name();
    options.leading = new ui::Avatar(member.name(), kLeadingSize);
    if (member.isOwner()) {
        options.trailing = new MemberBadge(s.walletOwnerBadge());
    }
    options.divider = divider;
    if (action != MemberAction::none) {
        options.onTap = [this, member] {
            core::spawn(memberMenu(member), QStringLiteral("wallet member menu"));
        };
        options.moreLabel = s.l10nMoreButtonTooltip();
        options.onMore = options.onTap;
    }
    if (action == MemberAction::archive) {
        options.destructiveActions = {
            {QStringLiteral("outlined/person_off"), s.walletArchiveMember(),
             [this, member] { core::spawn(archiveMember(member), QStringLiteral("archive wallet member")); },
             true}};
    } else if (action == MemberAction::leave) {
        options.destructiveActions = {{QStringLiteral("logout"), s.walletLeaveWallet(),
                                       [this] { core::spawn(leave(), QStringLiteral("leave wallet")); },
                                       true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("member-") + member.userId());
    return row;
}

QWidget* WalletDetailScreen::inviteRow(const api::PendingWalletInvite& invite, bool divider,
                                       QWidget* parent) {
    const l10n::Strings& s = *strings_;
    const QString name = inviteName(s, invite);
    ui::ListRow::Options options;
    options.title = name;
    options.subtitle = s.walletPendingInviteLabel();
    options.leading = new ui::Avatar(name, kLeadingSize);
    options.trailing = new MemberBadge(s.walletPendingBadge());
    options.divider = divider;
    options.muted = true;
    if (view_->meActive()) {
        options.onTap = [this, invite] {
            core::spawn(inviteMenu(invite), QStringLiteral("wallet invite menu"));
        };
        options.moreLabel = s.l10nMoreButtonTooltip();
        options.onMore = options.onTap;
        options.destructiveActions = {
            {QStringLiteral("link_off"), s.walletRevokeInvite(),
             [this, invite] { core::spawn(revokeInvite(invite), QStringLiteral("revoke wallet invite")); },
             true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("invite-") + invite.id());
    return row;
}

void WalletDetailScreen::toggleArchivedTx() {
    showArchivedTx_ = !showArchivedTx_;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

void WalletDetailScreen::toggleArchivedMembers() {
    showArchivedMembers_ = !showArchivedMembers_;
    QMetaObject::invokeMethod(
        this, [this] { render(); }, Qt::QueuedConnection);
}

QCoro::Task<> WalletDetailScreen::memberMenu(api::WalletMember member) {
    const MemberAction action = view_ ? view_->memberAction(member) : MemberAction::none;
    std::vector<ui::MenuAction> menu;
    for (const WalletDetailMenuEntry& entry : walletMemberMenu(action, online(), *strings_)) {
        ui::MenuAction item{.label = entry.label,
                            .icon = entry.icon,
                            .disabledReason = entry.disabledReason,
                            .destructive = true};
        if (entry.kind == WalletDetailMenuEntry::Kind::leave) {
            item.onSelected = [this] { return leave(); };
        } else {
            item.onSelected = [this, member] { return archiveMember(member); };
        }
        menu.push_back(item);
    }
    if (menu.empty()) {
        return core::ready();
    }
    return ui::showActionSheet(this, menu, member.name());
}

QCoro::Task<> WalletDetailScreen::inviteMenu(api::PendingWalletInvite invite) {
    std::vector<ui::MenuAction> menu;
    for (const WalletDetailMenuEntry& entry : walletInviteMenu(online(), *strings_)) {
        menu.push_back({.label = entry.label,
                        .icon = entry.icon,
                        .disabledReason = entry.disabledReason,
                        .destructive = true,
                        .onSelected = [this, invite] { return revokeInvite(invite); }});
    }
    return ui::showActionSheet(this, menu, inviteName(*strings_, invite));
}

QCoro::Task<bool> WalletDetailScreen::confirmMemberChange(QString confirmLabel, QString title) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        co_return false;
    }
    QPointer<WalletDetailScreen> self(this);
    ui::ConfirmOptions options;
    options.title = std::move(title);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = strings_->commonCancel();
    const bool confirmed = co_await ui::showConfirmDialog(this, options);
    co_return confirmed&& self;
}

QCoro::Task<> WalletDetailScreen::archiveMember(api::WalletMember member) {
    QPointer<WalletDetailScreen> self(this);
    const bool go = co_await confirmMemberChange(strings_->walletArchiveMember(),
                                                 strings_->walletArchiveMemberConfirm(member.name()));
    if (!go || !self) {
        co_return;
    }
    co_await write(memberArchivedChange(id_, member.userId(), true), strings_->walletMemberArchived());
}

QCoro::Task<> WalletDetailScreen::restoreMember(api::WalletMember member) {
    if (!online()) {
        ui::Toast::show(this, strings_->commonNeedsInternet(), ui::ToastKind::info);
        co_return;
    }
    co_await write(memberArchivedChange(id_, member.userId(), false), strings_->walletMemberRestored());
}

QCoro::Task<> WalletDetailScreen::revokeInvite(api::PendingWalletInvite invite) {
    QPointer<WalletDetailScreen> self(this);
    const bool go = co_await confirmMemberChange(
        strings_->walletRevokeInvite(), strings_->walletRevokeInviteConfirm(inviteName(*strings_, invite)));
    if (!go || !self) {
        co_return;
    }
    co_await write(revokeChange(id_, invite.id()), strings_->walletInviteRevoked());
}

QCoro::Task<> WalletDetailScreen::leave() {
    QPointer<WalletDetailScreen> self(this);
    // Taken before the write: the screen may be gone when it returns.
    const std::function<void()> goToWallets = embedded_ ? std::function<void()>() : inputs_.goToWallets;
    const bool go =
        co_await confirmMemberChange(strings_->walletLeaveWallet(), strings_->walletLeaveWalletConfirm());
    if (!go || !self) {
        co_return;
    }
    const bool left = co_await write(leaveChange(id_, me_), strings_->walletMemberRemoved());
    if (left && goToWallets) {
        goToWallets();
    }
}

QCoro::Task<> WalletDetailScreen::addMember() {
    if (!view_ || !inputs_.inviteSheet) {
        co_return;
    }
    QPointer<WalletDetailScreen> self(this);
    auto state = std::make_shared<MemberSuggestions>();
    state->members = view_->detail().members();
    auto chosen = std::make_shared<QString>();
    co_await inputs_.inviteSheet(this, strings_->walletAddMember(),
                                 suggestionCallbacks(inputs_.services.container, id_, state, chosen));
    if (!self || chosen->isEmpty()) {
        co_return;
    }
    QString name;
    for (const api::KnownPerson& person : state->known) {
        if (person.userId() == *chosen) {
            name = person.name();
        }
    }
    const std::optional<WalletMemberChoice> choice = co_await showWalletMemberSheet(this, name);
    if (!self || !choice) {
        co_return;
    }
    co_await write(addMemberChange(id_, *chosen, *choice),
                   strings_->walletMemberAdded(choice->displayName.value_or(name)));
}

QCoro::Task<> WalletDetailScreen::exportStatement() {
    if (!view_ || !inputs_.exporter) {
        return core::ready();
    }
    statement::WalletStatementRequest request;
    request.walletId = id_;
    request.title = view_->name();
    request.range = toString(view_->choice().range);
    if (view_->choice().range == WalletRange::custom) {
        request.from = view_->choice().from;
        request.to = view_->choice().to;
    }
    return inputs_.exporter(this, std::move(request));
}

}  // namespace tobrix::wallet
