/*
 * Shows one receipt with its file, amount, date and note, and lets the user open, download or
 * delete it. The free functions do the download, hand-over and deletion for a given widget and
 * work on their own copies of the card and services; the screen wraps them with flags that block a
 * second start. Its data comes from the lookup made in build(), whose changes call render(), which
 * picks a body and leaves the page alone when nothing on it would differ. build() has to come
 * before render(), and the strings binding in the constructor keeps that order.
 */
#include "features/receipts/public/receipt_detail_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/people/public/people_writes.h"
#include "features/receipts/public/receipt_writes.h"
#include "features/receipts/public/thumb_cache.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/receipt_files.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/entry_details.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {

namespace {

constexpr int kFileBox = 52;
constexpr int kFileIcon = 26;
constexpr int kFileBoxRadius = 14;
constexpr int kDetailGap = 16;
constexpr int kDetailLegacyHeight = 240;
constexpr int kNoFilePadding = 28;
constexpr int kFilePadding = 12;

// A 52×52 box on a light tint of the accent with a file icon.
class FileGlyphBox : public QWidget {
  public:
    FileGlyphBox(bool pdf, QWidget* parent) : QWidget(parent) {
        setFixedSize(kFileBox, kFileBox);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ui::IconGlyph(pdf ? QStringLiteral("picture_as_pdf") : QStringLiteral("folder"),
                                            kFileIcon, &ui::TokenColors::accent, this),
                          0, Qt::AlignCenter);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a repaint after a theme change uses the
        // current tint.
        painter.setBrush(ui::TobrixTokens::of(this).accentSoft);
        painter.drawRoundedRect(QRectF(rect()), kFileBoxRadius, kFileBoxRadius);
    }
};

// Returns a card without a parent; the caller must add it to a layout, which then takes it into
// its widget tree.
QWidget* fileCard(const api::ReceiptCard& card, bool pdf, const l10n::Strings& s) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kDetailGap);
    row->addWidget(new FileGlyphBox(pdf, inner));
    auto* texts = new QWidget(inner);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(inner);
    column->addWidget(new ui::TextLabel(receiptTitle(card, s.notesTitle()), scale.headline, texts));
    auto* kind = new ui::TextLabel(pdf ? QStringLiteral("PDF") : s.commonFile(), scale.footnote, texts);
    kind->setColorRole(&ui::TokenColors::textSecondary);
    column->addWidget(kind);
    // The stretch gives the texts all the width that the fixed-size glyph box leaves.
    row->addWidget(texts, 1);
    auto* box =
        new ui::AppCard(inner, {.padding = QMargins(kFilePadding, kFilePadding, kFilePadding, kFilePadding)});
    box->setObjectName(QStringLiteral("receipt-file-card"));
    return box;
}

// A button without an action is shown disabled.
void activate(ui::AppButton* button, bool active, const std::function<void()>& action) {
    button->setOnPressed(active ? action : std::function<void()>());
}

// An exception_ptr can only be examined by throwing it again. Just an API error with the code
// notFound counts; a null pointer or another kind of error gives false, and render() then offers a
// retry.
bool isNotFound(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& apiError) {
        return apiError.code() == QLatin1String("notFound");
    } catch (...) {
        return false;
    }
}

}  // namespace

// For an id of 42 and an extension of pdf the name is receipt-42.pdf.
QString receiptFileName(const api::ReceiptCard& card) {
    return QStringLiteral("receipt-") + card.id() + QLatin1Char('.') + receiptFileExtension(card.fileMime());
}

// The lookup keeps a plain pointer to the container and the refresh one to the query client, so
// both must outlive the returned services. The remove function shares ownership of the writes
// object instead.
ReceiptDetailServices ReceiptDetailServices::from(platform::ProviderContainer& container) {
    ReceiptDetailServices services;
    services.views = ReceiptViewServices::from(container);
    platform::ProviderContainer* place = &container;
    services.lookup = [place](const QString& id, QObject* parent) {
        return lookupReceipt(*place, id, parent);
    };
    data::QueryClient* client = container.read(data::queryClientProvider).get();
    services.refresh = [client](QString id) -> QCoro::Task<> {
        // Both refreshes are created before the first is awaited, so the second does not wait for
        // the first to end. The captured client is not used after a wait, which matters because
        // captures live in the lambda object and not in the coroutine.
        auto list = client->refresh(data::QueryKey{QStringLiteral("receipts"), QString()});
        auto one = client->refresh(data::QueryKey{QStringLiteral("receipts"), QStringLiteral("id:") + id});
        co_await std::move(list);
        co_await std::move(one);
    };
    const std::shared_ptr<ReceiptWrites> writes = container.read(receiptWritesProvider);
    services.remove = [writes](QString id) { return writes->remove(std::move(id)); };
    services.files = container.read(platform::receiptFilesProvider);
    return services;
}

// Fetches the original file, or gives an empty result after showing the error itself. Callers
// therefore need no message of their own for a failed download.
QCoro::Task<std::optional<QByteArray>> downloadReceipt(QWidget* context, ReceiptDetailServices services,
                                                       api::ReceiptCard card) {
    QPointer<QWidget> place(context);
    std::optional<QByteArray> bytes;
    try {
        // The local pointer keeps the source alive until its load has finished. Getting the source
        // is inside the try block too, so a failure there is handled like a failed download.
        std::shared_ptr<ReceiptFileSource> source = services.views.receiptFiles();
        auto load = source->original(card.id());
        api::ApiFile file = co_await std::move(load);
        bytes = std::move(file.bytes);
    } catch (...) {
        bytes.reset();
    }
    if (!bytes && place) {
        ui::Toast::show(place, l10n::StringsScope::of(place).errorsGeneric(), ui::ToastKind::error);
    }
    co_return bytes;
}

namespace {

// Shared body of opening and saving: it downloads the file first, then passes the bytes to the
// platform with a type and a name. The parameters are taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<> handFile(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card, bool save) {
    QPointer<QWidget> place(context);
    // The services are copied and not moved, since their files member is needed after the
    // download.
    auto download = downloadReceipt(context, services, card);
    const std::optional<QByteArray> bytes = co_await std::move(download);
    if (!bytes || !place || !services.files) {
        co_return;
    }
    // A card that names no file type is handed over as a JPEG.
    const QString mime = card.fileMime().value_or(QStringLiteral("image/jpeg"));
    bool failed = false;
    try {
        if (save) {
            auto saving = services.files->save(*bytes, mime, receiptFileName(card));
            co_await std::move(saving);
        } else {
            auto opening = services.files->open(*bytes, mime, receiptFileName(card));
            co_await std::move(opening);
        }
    } catch (...) {
        failed = true;
    }
    // Reports only a failed hand-over; a failed download has already returned above, after its own
    // message.
    if (failed && place) {
        ui::Toast::show(place, l10n::StringsScope::of(place).errorsGeneric(), ui::ToastKind::error);
    }
}

}  // namespace

QCoro::Task<> openReceiptFile(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card) {
    return handFile(context, std::move(services), std::move(card), false);
}

QCoro::Task<> saveReceiptFile(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card) {
    return handFile(context, std::move(services), std::move(card), true);
}

// Asks for confirmation, deletes and reports the outcome. The result is true only when the
// deletion went through; a cancelled dialog and a failed request both give false, so a caller that
// must tell them apart has to note whether onConfirmed ran.
QCoro::Task<bool> deleteReceipt(QWidget* context, ReceiptDetailServices services, api::ReceiptCard card,
                                std::function<void()> onConfirmed) {
    QPointer<QWidget> place(context);
    const l10n::Strings s = l10n::StringsScope::of(context);
    ui::ConfirmOptions options;
    options.title = s.commonDeleteConfirm();
    options.confirmLabel = s.commonDelete();
    options.destructive = true;
    auto ask = ui::showConfirmDialog(context, options);
    const bool confirmed = co_await std::move(ask);
    if (!confirmed) {
        co_return false;
    }
    // Runs after the confirmation and before the request, so the caller can lock its controls for
    // exactly the time the deletion takes.
    if (onConfirmed) {
        onConfirmed();
    }
    // Kept past the handler because it serves twice: the error text is derived from it, and its
    // being null means success.
    std::exception_ptr failure;
    try {
        auto remove = services.remove(card.id());
        co_await std::move(remove);
    } catch (...) {
        failure = std::current_exception();
    }
    if (place) {
        if (failure) {
            ui::Toast::show(place, people::writeErrorText(s.translator(), failure, s.commonDeleteFailed()),
                            ui::ToastKind::error);
        } else {
            ui::Toast::show(place, s.notesDeleted(), ui::ToastKind::success);
        }
    }
    // The result does not depend on the widget: it is reported even when no toast could be shown.
    co_return !failure;
}

// ---------------------------------------------------------------------------------------------
// Screen

ReceiptDetailScreen::ReceiptDetailScreen(QString id, bool embedded, std::function<void()> onLeave,
                                         ReceiptDetailServices services, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      embedded_(embedded),
      onLeave_(std::move(onLeave)),
      services_(std::move(services)) {
    // Uses id_, because the parameter id has been moved from by now. An embedded pane for id 42 is
    // named pane-receipt-42, which keeps several panes apart.
    setObjectName(embedded_ ? QStringLiteral("pane-receipt-") + id_
                            : QStringLiteral("screen.receipt-detail"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // The parts are built on the first call, once strings are available. Later calls come with new
    // strings and only render again.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) {
        if (!scaffold_) {
            build();
        }
        // Forgetting the card makes render() rebuild a content body it would otherwise keep, since
        // the card itself has not changed but its texts have.
        shownCard_.reset();
        render();
    });
}

ReceiptDetailScreen::~ReceiptDetailScreen() = default;

// Creates the lasting parts of the screen: the footer, the scaffold, the host for the changing
// body, and the watches. The body itself is left to render().
void ReceiptDetailScreen::build() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    footer_ = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer_);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    // The actions are kept in members because activate() takes a button's action away to disable
    // it and needs the same one to enable it again.
    deleteAction_ = [this] { core::spawn(remove(), QStringLiteral("delete receipt")); };
    openAction_ = [this] { core::spawn(openFile(), QStringLiteral("open receipt")); };
    saveAction_ = [this] { core::spawn(saveFile(), QStringLiteral("save receipt")); };
    deleteButton_ = new ui::AppButton(s.commonDelete(), deleteAction_,
                                      {.variant = ui::AppButtonVariant::danger,
                                       .size = ui::AppButtonSize::lg,
                                       .icon = QStringLiteral("delete"),
                                       .expand = true},
                                      footer_);
    deleteButton_->setObjectName(QStringLiteral("receipt-delete"));
    footerLayout->addWidget(deleteButton_);

    ui::CollapsingScaffold::Options options;
    options.title = s.notesTitle();
    // An embedded pane has no back control of its own; it is left through leave() and the onLeave_
    // callback.
    options.showBack = !embedded_;
    options.backTo = embedded_ ? QString() : QStringLiteral("/receipts");
    options.onRefresh = [this]() -> QCoro::Task<> {
        // Without a refresh function a finished task is returned, so the scaffold has something to
        // await in either case.
        return services_.refresh ? services_.refresh(id_) : core::ready();
    };
    options.loading = true;
    options.footer = footer_;
    scaffold_ = new ui::CollapsingScaffold(std::move(options));
    layout()->addWidget(scaffold_);

    // At most 760 wide and centred, laid out by boxes so the body's own height is kept.
    auto* centre = new QWidget;
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    host_ = new QWidget(centre);
    host_->setMaximumWidth(kMaxWidth);
    hostLayout_ = new QVBoxLayout(host_);
    hostLayout_->setContentsMargins(0, 0, 0, 0);
    centreLayout->addWidget(host_, 1);
    scaffold_->addChild(centre);

    // The delete button follows the connection, but coming back online must not enable it while a
    // deletion is under way.
    if (services_.views.online) {
        onlineWatch_ = services_.views.online->value(this, [this](const bool& online) {
            online_ = online;
            scaffold_->setOnline(online);
            if (deleteButton_) {
                activate(deleteButton_, online_ && !deleting_, deleteAction_);
            }
        });
    }
    // Set up last, because the watcher calls render(), which uses the scaffold, footer and host
    // layout created above.
    if (services_.lookup) {
        lookup_ = services_.lookup(id_, this);
        lookupWatch_ = lookup_->result().value(this, [this](const auto&) { render(); });
    }
}

// Derives the title, footer and body from the current lookup result. It can be called at any time
// and returns at once while the screen is not built or has no strings scope.
void ReceiptDetailScreen::render() {
    if (!scaffold_ || !l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const std::optional<ReceiptLookupResult> result = lookup_ ? lookup_->result().value() : std::nullopt;
    const std::optional<api::ReceiptCard> card = result ? result->card : std::nullopt;
    Body next = Body::skeleton;
    // A card wins over an error, so a receipt that is already known stays visible when a later
    // fetch fails. Without a card, only an error of the fetch by id leaves the skeleton; a lookup
    // with no answer yet, or no lookup at all, keeps it.
    if (card) {
        next = Body::content;
    } else if (result && result->byId && result->byId->status == data::QueryStatus::error) {
        next = isNotFound(result->byId->error) ? Body::notFound : Body::error;
    }
    scaffold_->setTitle(card ? receiptTitle(*card, s.notesTitle()) : s.notesTitle());
    scaffold_->setLoading(next == Body::skeleton);
    footer_->setVisible(next == Body::content);
    activate(deleteButton_, online_ && !deleting_, deleteAction_);
    // Keeps the present widgets when the same body would be shown again, and for content only when
    // the card is equal too. The count test lets the very first call through, when body_ may
    // already match but nothing has been added.
    if (next == body_ && (next != Body::content || card == shownCard_) && hostLayout_->count() > 0) {
        return;
    }
    body_ = next;
    shownCard_ = card;
    // Taking an item out of the layout does not remove its widget, so the widget is hidden and
    // detached by hand. It is deleted later from the event loop, since a handler inside the old
    // body may still be running. The item itself has to be deleted here.
    while (QLayoutItem* item = hostLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // Both buttons were part of the removed body. content() sets them again if the card has a
    // file, and setBusy() relies on null meaning absent.
    openButton_ = nullptr;
    saveButton_ = nullptr;
    QWidget* shown = nullptr;
    switch (next) {
        case Body::content:
            shown = content(*card);
            break;
        case Body::notFound:
            shown = new ui::EmptyState(QStringLiteral("receipt"), s.errorsNotFound(), s.notesTitle(),
                                       [this] { leave(); });
            shown->setObjectName(QStringLiteral("receipt-not-found"));
            break;
        case Body::error:
            shown = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
                // Only starts the refresh; the error stays on screen until the lookup reports
                // something else.
                if (services_.refresh) {
                    core::spawn(services_.refresh(id_), QStringLiteral("receipt retry"));
                }
            });
            shown->setObjectName(QStringLiteral("receipt-error"));
            break;
        case Body::skeleton:
            shown = new ui::EntrySkeleton;
            shown->setObjectName(QStringLiteral("receipt-skeleton"));
            break;
    }
    hostLayout_->addWidget(shown);
    if (host_->isVisible()) {
        shown->show();  // now, not at the layout's queued show
    }
}

// Builds a fresh page for the card and sets openButton_ and saveButton_ as it goes. The page has
// no parent until render() adds it to the host layout.
QWidget* ReceiptDetailScreen::content(const api::ReceiptCard& card) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const QString locale = s.translator().code();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("receipt-content"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kDetailGap);

    const ReceiptFileKind kind = receiptFileKind(card);
    // An image with a stored file is loaded through the view services, and one without falls back
    // to its older web address. No file gives a short note, and what remains, PDF or another type,
    // gets the file card.
    if (kind == ReceiptFileKind::image && card.hasFile()) {
        column->addWidget(new FullImage(card, services_.views, page));
    } else if (kind == ReceiptFileKind::image) {
        column->addWidget(new LegacyReceiptImage(card.legacyImageUrl().value_or(QString()),
                                                 kDetailLegacyHeight, services_.views.fetchWeb, page));
    } else if (kind == ReceiptFileKind::none) {
        auto* text = new ui::TextLabel(s.notesNoFile(), ui::TobrixTypeScale::of(this).body);
        text->setColorRole(&ui::TokenColors::textSecondary);
        text->setAlignment(Qt::AlignCenter);
        auto* box = new ui::AppCard(
            text, {.padding = QMargins(kNoFilePadding, kNoFilePadding, kNoFilePadding, kNoFilePadding)},
            page);
        box->setObjectName(QStringLiteral("receipt-no-file"));
        column->addWidget(box);
    } else {
        column->addWidget(fileCard(card, kind == ReceiptFileKind::pdf, s));
    }

    // Tied to the stored file and not to the kind, so an image known only by its web address gets
    // no buttons.
    if (card.hasFile()) {
        auto* buttons = new QWidget(page);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kDetailGap / 2);
        // The page can be rebuilt while a download is running, so the new buttons take their state
        // from busy_ instead of starting out enabled.
        openButton_ = new ui::AppButton(s.notesOpenFile(), openAction_,
                                        {.variant = ui::AppButtonVariant::secondary,
                                         .loading = busy_,
                                         .icon = QStringLiteral("open_in_new"),
                                         .expand = true},
                                        buttons);
        openButton_->setObjectName(QStringLiteral("receipt-open"));
        activate(openButton_, !busy_, openAction_);
        row->addWidget(openButton_, 1);
        if (services_.files) {
            saveButton_ = new ui::AppButton(s.notesDownload(), saveAction_,
                                            {.variant = ui::AppButtonVariant::secondary,
                                             .icon = QStringLiteral("download"),
                                             .expand = true},
                                            buttons);
            saveButton_->setObjectName(QStringLiteral("receipt-download"));
            activate(saveButton_, !busy_, saveAction_);
            row->addWidget(saveButton_, 1);
        }
        column->addWidget(buttons);
    }

    std::vector<ui::DetailRow*> rows;
    if (card.amountCents()) {
        QString amount;
        // If the formatter throws, for instance over a currency it does not accept, the amount is
        // written plainly: 1234 cents in EUR becomes 12.34 EUR.
        try {
            amount = core::formatMoney(*card.amountCents(), locale, card.currency());
        } catch (...) {
            amount =
                QString::number(*card.amountCents() / 100.0, 'f', 2) + QLatin1Char(' ') + card.currency();
        }
        rows.push_back(new ui::DetailRow(s.commonAmount(), amount));
        rows.back()->setObjectName(QStringLiteral("detail-amount"));
    }
    rows.push_back(new ui::DetailRow(s.commonDate(), core::formatDate(card.date(), locale)));
    rows.back()->setObjectName(QStringLiteral("detail-date"));
    // A note made of blanks only is treated like no note and gets no row.
    const QString note = card.note().value_or(QString()).trimmed();
    if (!note.isEmpty()) {
        rows.push_back(new ui::DetailRow(s.notesNote(), note));
        rows.back()->setObjectName(QStringLiteral("detail-note"));
    }
    column->addWidget(new ui::DetailsCard(s.txdetailDetails(), std::move(rows), page));
    // Takes up spare height at the bottom, so the parts above stay together at the top.
    column->addStretch(1);
    return page;
}

// An embedded pane has no page of its own to go back from, so it asks its owner to close it. The
// full screen goes back, or to the receipt list.
void ReceiptDetailScreen::leave() {
    if (embedded_) {
        if (onLeave_) {
            onLeave_();
        }
        return;
    }
    ui::popOrGo(this, QStringLiteral("/receipts"));
}

// The flag is set even when there are no buttons, because a page built later reads it. Only the
// open button shows the spinner; the download button is merely disabled, whichever of the two was
// pressed.
void ReceiptDetailScreen::setBusy(bool busy) {
    busy_ = busy;
    if (openButton_) {
        openButton_->setLoading(busy);
        activate(openButton_, !busy, openAction_);
    }
    if (saveButton_) {
        activate(saveButton_, !busy, saveAction_);
    }
}

QCoro::Task<> ReceiptDetailScreen::openFile() {
    return handOver(false);
}

QCoro::Task<> ReceiptDetailScreen::saveFile() {
    return handOver(true);
}

// Runs opening or saving, one at a time: a call while busy, or with no card shown, does nothing.
// Failures are reported by the free functions, so the busy state is cleared in the same way after
// success and failure.
QCoro::Task<> ReceiptDetailScreen::handOver(bool save) {
    if (!shownCard_ || busy_) {
        co_return;
    }
    QPointer<ReceiptDetailScreen> self(this);
    // A copy, since render() may replace or clear shownCard_ while the transfer is running.
    const api::ReceiptCard card = *shownCard_;
    setBusy(true);
    auto run = save ? saveReceiptFile(this, services_, card) : openReceiptFile(this, services_, card);
    co_await std::move(run);
    // The screen may have been closed during the wait, in which case its members must not be
    // touched.
    if (self) {
        self->setBusy(false);
    }
}

// Deletes the shown receipt and leaves the screen on success. Before the confirmation nothing is
// locked, so cancelling the dialog leaves no state to undo.
QCoro::Task<> ReceiptDetailScreen::remove() {
    if (!shownCard_ || deleting_) {
        co_return;
    }
    QPointer<ReceiptDetailScreen> self(this);
    const api::ReceiptCard card = *shownCard_;
    // The callback holds the guarded pointer and not this, because it runs after the dialog, when
    // the screen may already be gone.
    auto run = deleteReceipt(this, services_, card, [self] {
        if (self) {
            self->deleting_ = true;
            self->deleteButton_->setLoading(true);
            activate(self->deleteButton_, false, self->deleteAction_);
        }
    });
    const bool removed = co_await std::move(run);
    if (!self) {
        co_return;
    }
    // On success deleting_ stays set, so the button cannot be used again while the screen is being
    // left.
    if (removed) {
        leave();
        co_return;
    }
    // True only if the request was sent and failed; after a cancelled dialog it was never set. The
    // button is enabled by the current online_ value, as the connection may have changed during
    // the request.
    if (deleting_) {
        deleting_ = false;
        deleteButton_->setLoading(false);
        activate(deleteButton_, online_, deleteAction_);
    }
}

}  // namespace tobrix::receipts
