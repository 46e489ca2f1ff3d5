// The wallet page itself: the watches that feed its view state, and each render of it.

#include "features/wallet/public/wallet_detail_screen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/statement/public/statement_export.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/src/state/wallet_detail_state.h"
#include "features/wallet/src/ui/wallet_detail_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/assistant_context.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/accents.h"
#include "ui/src/widgets/states.h"

namespace tobrix::wallet {

// Binds the language first, which builds the fixed frame, then sets up the watches. Their
// callbacks keep what they need in members and call render(), which always works from the whole
// set, so the values may arrive in any order. Each source in the inputs is optional: without it,
// its watch is left out and render() uses a default.
WalletDetailScreen::WalletDetailScreen(QString walletId, bool embedded, WalletDetailInputs inputs,
                                       QWidget* parent)
    : QWidget(parent),
      id_(std::move(walletId)),
      embedded_(embedded),
      inputs_(std::move(inputs)),
      page_(std::make_unique<data::PagedList>(walletTxPaging())) {
    // An embedded pane carries the wallet's id in its name, so panes for different wallets can be
    // told apart; the full page has one fixed name.
    setObjectName(embedded_ ? QStringLiteral("pane-wallet-") + id_ : QStringLiteral("screen.wallet-detail"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/wallet")), this);
    // Offered to the desktop commands while the page is shown; enabled once the wallet is known.
    exportCommand_ = new ui::ScreenCommandRegistration(
        ui::ScreenCommand::exportPdf,
        [this] { core::spawn(exportStatement(), QStringLiteral("wallet statement")); }, false, this);
    newEntryCommand_ = new ui::ScreenCommandRegistration(
        ui::ScreenCommand::newWalletEntry, [this] { addTx(std::nullopt); }, false, this);
    auto* layout = detail_views::column(this, 0);
    // Runs again when the language changes. The first call builds the frame and places it; later
    // ones only store the new strings and render.
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        const bool first = !strings_;
        strings_.emplace(s);
        // Zero marks the width as unmeasured. Button labels differ in length between languages, so
        // footerShape must measure again.
        pairButtonWidth_ = 0;
        if (first) {
            // Creates scaffold_ and footerHost_, both of which the next statements use, so it has
            // to come first.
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
    // Without an id there is nothing to ask for, so no query starts; render() then shows the error
    // state instead of loading forever.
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
            // The frame may not be built yet when the first value arrives; build() reads the
            // online state itself, so nothing is lost by skipping it.
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
            render();
        });
    }
    if (inputs_.services.session) {
        sessionWatch_ = inputs_.services.session->sessionValue(this, [this](const api::SessionState& state) {
            const QString me = state.user ? state.user->id() : QString();
            // Only a change of user matters to this page. Session updates that leave the id the
            // same would otherwise rebuild the content for nothing. Without a user the id is
            // empty.
            if (me != me_) {
                me_ = me;
                render();
            }
        });
    }
}

// Defined here, where the types held by the unique pointers are complete, as deleting them
// requires.
WalletDetailScreen::~WalletDetailScreen() = default;

bool WalletDetailScreen::online() const {
    // Without a source for the connection state the page counts as online, so nothing is disabled
    // for lack of information.
    return !inputs_.services.online || inputs_.services.online->value();
}

QString WalletDetailScreen::languageCode() const {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(this)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

int WalletDetailScreen::visibleRows() const {
    // The same minimum that the transaction list uses for its rows, so the two have to change
    // together. It is zero while there is no wallet to show.
    return view_ ? std::min(static_cast<int>(view_->filtered().size()), page_->visibleCount()) : 0;
}

// Makes the parts that stay for the page's whole life: the header actions, the centred body, the
// footer host and the scaffold. render() later fills the body and the host, and must not run
// before these exist.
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
    // The body grows with the page up to this width; beyond it, the row layout leaves the spare
    // space on both sides.
    body_->setMaximumWidth(kMaxWidth);
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bodyLayout_ = detail_views::column(body_, 0);
    row->addWidget(body_, 0, Qt::AlignTop);

    // The host asks footerShape what fits a given width. Its second callback is queued, because
    // render() replaces the bar inside this very host and should do so only after the host's own
    // code has returned. With this as the context, Qt drops the call if the page is destroyed
    // first.
    footerHost_ = new WalletFooterHost([this](int width) { return footerShape(width); },
                                       [this] {
                                           QMetaObject::invokeMethod(
                                               this, [this] { render(); }, Qt::QueuedConnection);
                                       });
    footerLayout_ = detail_views::column(footerHost_, 0);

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
        // Offline, or without a container, a refresh ends at once, so the gesture does not wait
        // for a request that cannot succeed.
        if (!container || !online()) {
            return core::ready();
        }
        return refreshWallet(*container, id);
    };
    scaffold_ = new ui::CollapsingScaffold(options);
}

// Rebuilds everything that depends on the data: view, title, menu, commands, content and footer.
// It can be called at any time and returns early until the strings and the frame are there.
void WalletDetailScreen::render() {
    if (!strings_ || !body_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    const bool hasData = query_ && query_->data.has_value();
    // An error counts only when there is no data at all. If a later fetch fails while the query
    // still holds a wallet, the page keeps showing it.
    const bool failed = !hasData && query_ && query_->status == data::QueryStatus::error;
    const bool noId = id_.isEmpty();
    view_.reset();
    if (hasData) {
        const QDateTime now =
            inputs_.services.clock ? inputs_.services.clock->now() : QDateTime::currentDateTimeUtc();
        view_ = std::make_unique<WalletView>(*query_->data, choice_.value_or(WalletRangeChoice{}), me_, now);
        // How far the user has loaded the list survives renders with the same key. When the key
        // changes, paging starts over, so a long count from one view is not carried into another.
        const QString key = walletDetailPageKey(*view_);
        if (key != pageKey_) {
            pageKey_ = key;
            *page_ = walletTxPaging();
        }
    }
    // Loading, failed and missing id exclude one another here; the content below is chosen by the
    // same three conditions.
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
                // Every other kind brings the wallet back from the archive, so a new menu entry
                // needs its own case above.
                default:
                    action.onSelected = [this] { return setArchived(false); };
                    break;
            }
            menu.push_back(action);
        }
    }
    more_->setActions(menu);
    more_->setVisible(view_ != nullptr);
    // The view may be null here, in which case the pointer passed is null too; this keeps the
    // commands in step with a page that has no wallet.
    const WalletDetailCommands commands = walletDetailCommands(view_.get());
    // Only a range with transactions has a statement to export.
    pdf_->setVisible(commands.exportPdf && inputs_.exporter);
    exportCommand_->setEnabled(commands.exportPdf && inputs_.exporter);
    newEntryCommand_->setEnabled(commands.newWalletEntry);
    if (ui::AssistantButton* assistant = scaffold_->actions()->assistantButton()) {
        assistant->setAssistantContext(
            ui::AssistantContext{QStringLiteral("wallet"), id_, view_ ? view_->name() : QString()});
    }

    // The old content may hold the very button whose tap led here, so it is hidden now and deleted
    // later, once its handler has returned. Clearing its name lets a lookup find the new content
    // and not the old.
    if (content_) {
        content_->setObjectName(QString());
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget(body_);
    content->setObjectName(QStringLiteral("wallet-detail"));
    QVBoxLayout* column = detail_views::column(content, detail_views::kDetailGap);
    QWidget* bar = nullptr;
    if (view_) {
        const WalletDetailPaint paint{
            .strings = s,
            .view = *view_,
            .languageCode = languageCode(),
            .clock = inputs_.services.clock ? *inputs_.services.clock : core::SystemClock::instance(),
            .online = online(),
            .me = me_,
            .ghosts = ghosts_,
            .editors = inputs_.editors,
            .page = *page_,
            .showArchivedTx = showArchivedTx_,
            .showArchivedMembers = showArchivedMembers_,
            .canInvite = static_cast<bool>(inputs_.inviteSheet)};
        // The parts and the paint data last only until the end of this block, while the widgets
        // they make live on; callbacks therefore have to hold the screen or copies.
        const WalletDetailParts parts(*this, paint);
        column->addWidget(parts.hero(content));
        column->addWidget(parts.rangeBar(content));
        if (view_->showViewScope()) {
            column->addWidget(parts.viewScope(content));
        }
        column->addWidget(parts.flows(content));
        column->addWidget(parts.members(content));
        column->addWidget(parts.transactionBlock(content));
        bar = parts.footer(footerShape(footerHost_->width()), footerHost_);
    } else if (failed || noId) {
        auto* error = new ui::ErrorState(
            s.commonErrorBody(), s.commonRetry(), [this] { retry(); }, content);
        error->setObjectName(QStringLiteral("wallet-detail-error"));
        column->addWidget(error);
    } else {
        column->addWidget(walletDetailSkeletons(content));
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
    if (bar) {
        footerLayout_->addWidget(bar);
        footer_ = bar;
    }
    if (footerBar_) {
        footerBar_->setVisible(bar != nullptr);
    }
    // A new bar can need a different height, so the host and its parent both tell their layouts to
    // ask for sizes again.
    footerHost_->updateGeometry();
    if (QWidget* cap = footerHost_->parentWidget()) {
        cap->updateGeometry();
    }
}

// Both the host and render() get the footer's form from here, so they agree for the same width.
// Until there is a wallet the answer is none.
WalletFooterLayout WalletDetailScreen::footerShape(int width) {
    if (!view_) {
        return WalletFooterLayout::none;
    }
    if (pairButtonWidth_ == 0 && strings_) {
        // Measured once per language.
        pairButtonWidth_ = walletFooterPairButtonWidth(*strings_);
    }
    return walletFooterLayout(*view_, width, pairButtonWidth_);
}

}  // namespace tobrix::wallet
