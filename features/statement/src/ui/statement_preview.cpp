/*
 * Shows a statement PDF inside a modal layer and lets the user print or save it. An exporter turns
 * a request into a job, opens the layer, and completes when the layer yields its result. Inside,
 * the screen keeps its condition in state_: loads and actions change that state first and then
 * call apply(), which copies it into the widgets. Work that leaves the page, such as building,
 * printing and saving, goes through the functions in StatementPreviewInputs, so the screen itself
 * names no service. Texts take a separate path, applyTexts(), bound to the strings scope.
 */
#include "features/statement/src/ui/statement_preview.h"

#include <QAccessible>
#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/statement/src/ui/letterhead_panel.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/receipt_files.h"
#include "platform/pdf/pdf_platform.h"
#include "ui/src/overlays/modal_layer.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::statement {

namespace {

constexpr int kPreviewPadding = 16;
constexpr int kPreviewGap = 12;
constexpr int kPreviewSpinner = 32;
constexpr int kViewerMaxPageWidth = 720;
constexpr int kViewerPageGap = 12;
// Below 1, so the old pages stay faintly visible under the cover.
constexpr qreal kReloadCoverOpacity = 0.6;
constexpr int kPillHeight = 40;
constexpr int kPillPadding = 14;
constexpr int kPillIcon = 18;
constexpr int kPillGap = 6;
constexpr int kChipHeight = 28;
constexpr int kChipPadding = 10;
constexpr int kChipIcon = 16;
constexpr int kChipGap = 6;
// PDF page sizes are given in points, 72 to the inch; fit() needs this to turn them into screen
// pixels.
constexpr qreal kPointsPerInch = 72.0;
const char* const kPdfMime = "application/pdf";

// The page background over the old pages while a reload runs.
class ReloadCover : public QWidget {
  public:
    // The cover is in no layout, so its owner must size and raise it; placeReloadCover() does
    // both. While it is visible, mouse events over the pages land on it and not on the viewer
    // beneath.
    explicit ReloadCover(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        auto* spinner = new ui::AppSpinner(kPreviewSpinner, this);
        spinner->setFixedSize(kPreviewSpinner, kPreviewSpinner);
        spinner->setObjectName(QStringLiteral("preview-reload-spinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        l10n::StringsScope::bind(
            this, [spinner](const l10n::Strings& s) { spinner->setSemanticLabel(s.commonLoading()); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::withAlphaF(ui::TobrixTokens::of(this).background, kReloadCoverOpacity));
    }
};

// The first load's spinner above "export.preparing".
QWidget* preparingView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("preview-preparing"));
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* spinner = new ui::AppSpinner(kPreviewSpinner, view);
    spinner->setFixedSize(kPreviewSpinner, kPreviewSpinner);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(view).subhead, view);
    text->setColorRole(&ui::TokenColors::textSecondary);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Both captured widgets are children of view, the object the callback is bound to, so they
    // share its lifetime.
    l10n::StringsScope::bind(view, [spinner, text](const l10n::Strings& s) {
        spinner->setSemanticLabel(s.exportPreparing());
        text->setText(s.exportPreparing());
    });
    return view;
}

// Every page of the document, one under the other, at most 720 wide.
class StatementPdfView : public QPdfView {
  public:
    // QPdfDocument reads from the device it is given, so the buffer has to live as long as the
    // document. Both are members, and document_ is declared after buffer_, so it is destroyed
    // first; keep that order.
    StatementPdfView(QWidget* parent, const QByteArray& pdf) : QPdfView(parent), bytes_(pdf) {
        setObjectName(QStringLiteral("statement-viewer"));
        setFrameShape(QFrame::NoFrame);
        setPageMode(QPdfView::PageMode::MultiPage);
        setPageSpacing(kViewerPageGap);
        setDocumentMargins(QMargins(kViewerPageGap, kViewerPageGap, kViewerPageGap, kViewerPageGap));
        buffer_.setData(bytes_);
        buffer_.open(QIODevice::ReadOnly);
        document_.load(&buffer_);
        setDocument(&document_);
        // The design system's thin bar, as on every other page.
        ui::OverlayScrollBar::attach(this);
        // Must exist before the first fit(), which uses spinner_ without a null check.
        spinner_ = new ui::AppSpinner(kPreviewSpinner, this);
        spinner_->setFixedSize(kPreviewSpinner, kPreviewSpinner);
        connect(&document_, &QPdfDocument::statusChanged, this, [this] { fit(); });
        // A direct call as well as the signal: the load began before the connection was made, so a
        // status change up to that point would have gone unnoticed.
        fit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPdfView::resizeEvent(event);
        fit();
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), ui::TobrixTokens::of(this).surfaceRaised);
        // Qt allows one active painter per paint device, and the base class opens its own on this
        // same viewport.
        p.end();
        QPdfView::paintEvent(event);
    }

  private:
    // Pages as wide as the view allows, never wider than 720.
    void fit() {
        const bool ready = document_.status() == QPdfDocument::Status::Ready && document_.pageCount() > 0;
        spinner_->setVisible(!ready);
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
        if (!ready) {
            return;
        }
        const qreal pointWidth = document_.pagePointSize(0).width();
        // Zoom 1.0 shows a page at its physical size for the screen's resolution, so at 96 dpi one
        // point takes 96 / 72 = 1.333 pixels.
        const qreal screenFactor = logicalDpiX() / kPointsPerInch;
        // Either value is a divisor below; a page without a width keeps the zoom it had.
        if (pointWidth <= 0 || screenFactor <= 0) {
            return;
        }
        const int available = viewport()->width() - 2 * kViewerPageGap;
        // The lower bound of 1 keeps the zoom positive when the viewport is narrower than its two
        // margins. Example: a 1000 pixel viewport leaves 1000 - 24 = 976, clamped to 720; a page
        // 595 points wide at 96 dpi is 793.3 pixels, so the zoom is 720 / 793.3 = 0.908. A 400
        // pixel viewport leaves 376, and the zoom is 0.474.
        const qreal target = std::clamp(available, 1, kViewerMaxPageWidth);
        setZoomMode(QPdfView::ZoomMode::Custom);
        setZoomFactor(target / (pointWidth * screenFactor));
    }

    QByteArray bytes_;
    QBuffer buffer_;
    QPdfDocument document_;
    ui::AppSpinner* spinner_ = nullptr;
};

// The bordered capsule inside the pill: a download icon and "PDF", hidden from assistive
// technology (the pill speaks for it).
class PdfCapsule : public QWidget {
  public:
    // Made without a parent, because PdfPill creates it inside the argument list of its base class
    // constructor, before the pill itself exists.
    PdfCapsule() {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kPillPadding, 0, kPillPadding, 0);
        layout->setSpacing(kPillGap);
        auto* icon =
            new ui::IconGlyph(QStringLiteral("file_download"), kPillIcon, &ui::TokenColors::text, this);
        icon->setFixedSize(kPillIcon, kPillIcon);
        layout->addWidget(icon);
        auto* text =
            new ui::TextLabel(QStringLiteral("PDF"), ui::TobrixTypeScale::of(this).footnoteStrong, this);
        // Fixed to left to right, so a right-to-left language does not change how the Latin
        // letters are laid out.
        text->setTextDirection(Qt::LeftToRight);
        layout->addWidget(text);
        setFixedHeight(kPillHeight);
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 pixel pen is centred on its path, so half a pixel of inset keeps the whole stroke
        // inside the widget and on full pixels. At a height of 40 the body is 39 high and the
        // radius 19.5, which makes the ends half circles.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(tokens.hairline, 1));
        p.setBrush(tokens.surface);
        p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    }
};

// The full-window layer of the preview.
class StatementPreviewLayer : public ui::ModalLayer {
  public:
    // The screen gets its closing action as a callback, so it knows nothing of the layer. Closing
    // finishes the layer with an empty result, since the preview has no value to hand back.
    StatementPreviewLayer(QWidget* context, StatementJob job, StatementPreviewInputs inputs)
        : ui::ModalLayer(context) {
        setObjectName(QStringLiteral("statement-preview"));
        screen_ = new StatementPreviewScreen(
            std::move(job), std::move(inputs), false, [this] { finish(std::nullopt); }, this);
        // Has to follow the creation of screen_, which place() uses unchecked.
        place();
    }

    void place() override {
        // A layer that is its own window has nothing to fill and keeps its geometry; otherwise it
        // covers the whole window.
        if (QWidget* w = window(); w != nullptr && w != this) {
            setGeometry(w->rect());
        }
        screen_->setGeometry(rect());
    }

  protected:
    // Goes through the screen and not straight to finish(), so the back request, the close button
    // and Escape share one path that runs at most once.
    void backRequested() override { screen_->close(); }
    QRect surfaceRect() const override { return rect(); }
    void resizeEvent(QResizeEvent* event) override {
        ui::ModalLayer::resizeEvent(event);
        screen_->setGeometry(rect());
    }
    // A full page: nothing of the screen below shows through.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::TobrixTokens::of(this).background);
    }

  private:
    StatementPreviewScreen* screen_;
};

// Waits for the layer and drops its value. The result is taken by value, so it lives in the
// coroutine's frame for as long as the wait lasts.
QCoro::Task<> awaitLayer(ui::OverlayResult result) {
    co_await result;
}

// Takes the job and the inputs by value, so they are held in this frame and the caller may return
// at once. QCoro tasks start running when called, so the layer is already open when this first
// suspends, and context is not used after that.
QCoro::Task<> previewOf(QWidget* context, StatementJob job, StatementPreviewInputs inputs) {
    auto opening = showStatementPreview(context, std::move(job), std::move(inputs));
    co_await std::move(opening);
}

// Joins a request type to the function that makes its job. The returned lambda is no coroutine: it
// builds the job and the inputs completely before previewOf can suspend, so no suspended code
// refers to the lambda's captures. It holds the container by reference, so the container must
// outlive the exporter.
template <typename Request>
StatementExporter<Request> exporterOf(platform::ProviderContainer& container,
                                      StatementJob (*jobOf)(platform::ProviderContainer&, Request)) {
    return [&container, jobOf](QWidget* context, Request request) {
        return previewOf(context, jobOf(container, std::move(request)),
                         StatementPreviewInputs::from(container));
    };
}

}  // namespace

// Reads the providers once, here. The closures keep copies of what read() returned, so calling
// them later does not go through the container again.
StatementPreviewInputs StatementPreviewInputs::from(platform::ProviderContainer& container) {
    StatementPreviewInputs inputs;
    auto service = container.read(statementServiceProvider);
    inputs.build = [service](StatementJob job, std::shared_ptr<const l10n::Translator> translator) {
        return service->build(std::move(job), std::move(translator));
    };
    auto pdf = container.read(platform::pdfPlatformProvider);
    inputs.print = [pdf](QByteArray bytes, QString name) {
        return pdf->printPdf(std::move(bytes), std::move(name));
    };
    auto files = container.read(platform::receiptFilesProvider);
    inputs.save = [files](QByteArray bytes, QString name) {
        return files->save(std::move(bytes), QString::fromLatin1(kPdfMime), std::move(name));
    };
    inputs.viewer = printingViewer;
    const LetterheadPanelInputs panelInputs = LetterheadPanelInputs::from(container);
    // Called by apply() when the panel is first opened. onChanged is the screen's reload, handed
    // on to the panel.
    inputs.panel = [panelInputs](QWidget* parent, std::function<void()> onChanged) -> QWidget* {
        return new LetterheadPanel(panelInputs, std::move(onChanged), parent);
    };
    return inputs;
}

// Builds all widgets once and leaves the loading to event(). The pages of body_ are added in the
// order preparing, error, viewer; applyTexts() keeps that order when it replaces the error page.
StatementPreviewScreen::StatementPreviewScreen(StatementJob job, StatementPreviewInputs inputs,
                                               bool openLetterhead, std::function<void()> onClose,
                                               QWidget* parent)
    : QWidget(parent),
      job_(std::move(job)),
      inputs_(std::move(inputs)),
      openLetterhead_(openLetterhead),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("statement-preview-screen"));
    // It holds the focus for Escape but is no Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    // A caller that fills in the inputs by hand may leave the viewer empty; apply() calls it
    // without a check, so it gets its default here.
    if (!inputs_.viewer) {
        inputs_.viewer = printingViewer;
    }

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kPreviewPadding, kPreviewPadding, kPreviewPadding, kPreviewPadding);
    auto* column = new QWidget(this);
    // In a window 500 wide the column gets 500 - 32 = 468; in a wide one it stops at 760.
    column->setMaximumWidth(kMaxWidth);
    outer->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPreviewGap);

    auto* header = new QHBoxLayout();
    header->setSpacing(kPreviewGap);
    closeButton_ = new ui::TGlassButton(
        QString(), [this] { close(); }, {.icon = QStringLiteral("close")}, column);
    closeButton_->setObjectName(QStringLiteral("preview-close"));
    header->addWidget(closeButton_);
    auto* title = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).headline, column);
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleDescription(QStringLiteral("header"));
    title_ = title;
    header->addWidget(title, 1);
    panelButton_ = new ui::TGlassButton(
        QString(), [this] { togglePanel(); }, {.icon = QStringLiteral("tune")}, column);
    panelButton_->setObjectName(QStringLiteral("preview-letterhead"));
    panelButton_->setVisible(static_cast<bool>(inputs_.panel));
    header->addWidget(panelButton_);
    if (!inputs_.panel) {
        // Keeps the title centred.
        auto* balance = new QWidget(column);
        balance->setFixedSize(closeButton_->sizeHint());
        header->addWidget(balance);
    }
    layout->addLayout(header);

    auto* chipRow = new QHBoxLayout();
    chip_ = new OfflineChip(QString(), column);
    chip_->setObjectName(QStringLiteral("preview-offline-chip"));
    chipRow->addWidget(chip_);
    chipRow->addStretch();
    layout->addLayout(chipRow);

    panelArea_ = new QScrollArea(column);
    // Not a tab stop of its own: the controls inside are.
    panelArea_->setFocusPolicy(Qt::NoFocus);
    panelArea_->setObjectName(QStringLiteral("preview-panel"));
    static_cast<QScrollArea*>(panelArea_)->setWidgetResizable(true);
    static_cast<QScrollArea*>(panelArea_)->setFrameShape(QFrame::NoFrame);
    ui::OverlayScrollBar::attach(static_cast<QScrollArea*>(panelArea_));
    panelArea_->setVisible(false);
    layout->addWidget(panelArea_);

    auto* bodyHost = new QWidget(column);
    body_ = new QStackedLayout(bodyHost);
    body_->setStackingMode(QStackedLayout::StackOne);
    preparing_ = preparingView(bodyHost);
    body_->addWidget(preparing_);
    error_ = new QWidget(bodyHost);  // made with its texts
    body_->addWidget(error_);
    viewerHolder_ = new QWidget(bodyHost);
    auto* holderLayout = new QVBoxLayout(viewerHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(viewerHolder_);
    // A child of the holder but outside its layout, so that it can lie over the viewer instead of
    // taking a place beside it.
    reloadCover_ = new ReloadCover(viewerHolder_);
    reloadCover_->hide();
    layout->addWidget(bodyHost, 1);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(kPreviewGap);
    printButton_ = new ui::AppButton(
        QString(), [this] { print(); },
        {.variant = ui::AppButtonVariant::secondary, .icon = QStringLiteral("print"), .expand = true},
        column);
    printButton_->setObjectName(QStringLiteral("preview-print"));
    saveButton_ = new ui::AppButton(
        QString(), [this] { save(); },
        {.variant = ui::AppButtonVariant::primary, .icon = QStringLiteral("share"), .expand = true}, column);
    saveButton_->setObjectName(QStringLiteral("preview-save"));
    actions->addWidget(printButton_, 1);
    actions->addWidget(saveButton_, 1);
    layout->addLayout(actions);

    // Comes after all widgets are made, because applyTexts() uses the buttons, the title, the chip
    // and the stack without null checks.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { applyTexts(); });
    apply();
}

bool StatementPreviewScreen::event(QEvent* event) {
    // The first load needs the strings scope, which the screen reaches once it has a parent.
    if (!state_.started && (event->type() == QEvent::Show || event->type() == QEvent::Polish) &&
        l10n::StringsScope::find(this) != nullptr) {
        start();
    }
    return QWidget::event(event);
}

void StatementPreviewScreen::start() {
    // Set before anything else: Show and Polish can both arrive, and event() tests this flag so
    // that the first load is begun once.
    state_.started = true;
    state_.panelOpen = openLetterhead_ && static_cast<bool>(inputs_.panel);
    setFocus(Qt::OtherFocusReason);
    reload();
}

// Each load carries the number beginLoad() gave it, and both callbacks hand that number back to
// finishLoad(), whose answer decides whether the page is redrawn. Two quick letterhead changes
// start two loads, and their numbers tell the results apart in whatever order they arrive.
void StatementPreviewScreen::reload() {
    const int generation = state_.beginLoad();
    apply();
    auto translator = l10n::StringsScope::translatorOf(this);
    // job_ is copied into the call, not moved, since a retry or a letterhead change builds from it
    // again. The translator is fetched for each load, so a reload uses the language of that
    // moment.
    core::runFor(
        this, inputs_.build(job_, std::move(translator)),
        [this, generation](StatementResult result) {
            if (state_.finishLoad(generation, std::move(result), nullptr)) {
                apply();
            }
        },
        [this, generation](std::exception_ptr failure) {
            if (state_.finishLoad(generation, std::nullopt, failure)) {
                apply();
            }
        },
        QStringLiteral("statement preview"));
}

void StatementPreviewScreen::print() {
    runAction(true);
}

void StatementPreviewScreen::save() {
    runAction(false);
}

// Shared by print and save, which differ in the function called and in the success toast. If
// beginAction() refuses, nothing happens. The dereference of state_.result below relies on it
// refusing while there is no result.
void StatementPreviewScreen::runAction(bool printing) {
    if (!state_.beginAction()) {
        return;
    }
    apply();
    const StatementResult& result = *state_.result;
    // Both functions take the bytes and the name by value, so a reload that replaces the result
    // while the dialog is open does not change what is printed or saved.
    auto task =
        printing ? inputs_.print(result.bytes, result.fileName) : inputs_.save(result.bytes, result.fileName);
    core::runFor(
        this, std::move(task),
        [this, printing](bool done) {
            // The order counts: apply() renews the buttons once busy is cleared, and
            // takeBackFocus() then looks at whether the save button is enabled.
            state_.busy = false;
            apply();
            takeBackFocus();
            // done is false when the user cancelled, which calls for no message. A finished print
            // shows none either.
            if (done && !printing) {
                ui::Toast::show(this, l10n::StringsScope::of(this).settingsSaved(), ui::ToastKind::success);
            }
        },
        [this](std::exception_ptr) {
            ui::Toast::show(this, l10n::StringsScope::of(this).commonErrorTitle(), ui::ToastKind::error);
            state_.busy = false;
            apply();
            takeBackFocus();
        },
        QStringLiteral("statement print or save"));
}

// Leaves the focus alone if it is already on the page or on something inside it. Otherwise it goes
// to the save button if that is enabled, and to the page itself if not; either way key events
// reach keyPressEvent() again.
void StatementPreviewScreen::takeBackFocus() {
    // The system's dialog hands the keyboard back to the window, not to this page: without it,
    // Escape and Return would reach the page behind the preview.
    QWidget* focused = window()->focusWidget();
    if (focused == nullptr || (focused != this && !isAncestorOf(focused))) {
        QWidget* button = this;
        if (saveButton_ != nullptr && saveButton_->isEnabled()) {
            button = saveButton_;
        }
        button->setFocus(Qt::OtherFocusReason);
    }
}

// Opening and closing just flips the flag. The panel widget is kept while hidden, so what it holds
// is still there when it is opened again.
void StatementPreviewScreen::togglePanel() {
    if (!inputs_.panel) {
        return;
    }
    state_.panelOpen = !state_.panelOpen;
    apply();
}

void StatementPreviewScreen::close() {
    if (onClose_) {
        // The callback is moved out before it is called, so a second close, such as Escape after
        // the button, finds nothing to run. The local copy also stays valid if the callback
        // destroys this screen, which is why no member is touched after the call.
        auto onClose = std::move(onClose_);
        onClose_ = nullptr;
        onClose();
    }
}

void StatementPreviewScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatementPreviewScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeReloadCover();
    if (panelArea_ != nullptr) {
        // The panel may take at most half the window, so the PDF keeps room: in a window 900 high
        // it stops at 450 and scrolls.
        panelArea_->setMaximumHeight(std::max(0, window()->height() / 2));
    }
}

void StatementPreviewScreen::placeReloadCover() {
    if (reloadCover_ != nullptr && viewerHolder_ != nullptr) {
        reloadCover_->setGeometry(viewerHolder_->rect());
        reloadCover_->raise();
    }
}

// Runs again whenever the bound strings change, so it must work at any stage of the page, with or
// without a viewer.
void StatementPreviewScreen::applyTexts() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    closeButton_->setAccessibleName(s.commonClose());
    closeButton_->setToolTip(s.commonClose());
    panelButton_->setAccessibleName(s.settingsPdf());
    panelButton_->setToolTip(s.settingsPdf());
    static_cast<ui::TextLabel*>(title_)->setText(s.exportTitle());
    title_->setAccessibleName(s.exportTitle());
    static_cast<OfflineChip*>(chip_)->setText(s.exportOfflineCopy());
    // The error state has its button only with a label, so it is made again with each language.
    const bool showingError = body_->currentWidget() == error_;
    auto* error = new ui::ErrorState(
        s.commonErrorBody(), s.commonRetry(), [this] { reload(); }, error_->parentWidget());
    error->setObjectName(QStringLiteral("preview-error"));
    // The new page goes in at the old index, so the order of the stack stays the same. The old
    // page's parent was read above, before the delete.
    const int index = body_->indexOf(error_);
    body_->removeWidget(error_);
    delete error_;
    body_->insertWidget(index, error);
    error_ = error;
    if (showingError) {
        body_->setCurrentWidget(error_);
    }
    printButton_->setLabel(s.exportPrint());
    saveButton_->setLabel(s.exportSave());
    if (viewer_ != nullptr) {
        viewer_->setAccessibleName(s.exportTitle());
    }
}

// Brings the widgets in line with state_ and can be called at any time; repeated calls without a
// change build nothing new. Code that changes state_ has to call it for the change to show.
void StatementPreviewScreen::apply() {
    chip_->setVisible(state_.showsOfflineChip());
    panelButton_->setSelected(state_.panelOpen);
    // The panel is made on first opening and then kept. The scroll area takes ownership of it in
    // setWidget().
    if (state_.panelOpen && panel_ == nullptr && inputs_.panel) {
        panel_ = inputs_.panel(panelArea_, [this] { reload(); });
        static_cast<QScrollArea*>(panelArea_)->setWidget(panel_);
    }
    panelArea_->setVisible(state_.panelOpen);

    // A new PDF starts a fresh viewer.
    if (state_.result &&
        (state_.result->bytes.constData() != viewerBytes_ || state_.result->bytes.size() != viewerSize_)) {
        // Harmless on the first result, when viewer_ is still null. A deleted widget also leaves
        // its parent's layout.
        delete viewer_;
        viewer_ = inputs_.viewer(viewerHolder_, state_.result->bytes, state_.result->fileName);
        viewer_->setAccessibleName(l10n::StringsScope::find(this) ? l10n::StringsScope::of(this).exportTitle()
                                                                  : QString());
        viewerHolder_->layout()->addWidget(viewer_);
        viewerBytes_ = state_.result->bytes.constData();
        viewerSize_ = state_.result->bytes.size();
    }

    switch (state_.body()) {
        case PreviewBody::preparing:
            body_->setCurrentWidget(preparing_);
            break;
        case PreviewBody::error:
            body_->setCurrentWidget(error_);
            break;
        // Both show the same page; a reload differs by the cover laid over it.
        case PreviewBody::viewer:
        case PreviewBody::reloading:
            body_->setCurrentWidget(viewerHolder_);
            break;
    }
    reloadCover_->setVisible(state_.body() == PreviewBody::reloading);
    // Needed after a new viewer too: a later child is stacked above its older siblings, so the
    // cover has to be raised again.
    placeReloadCover();

    const bool enabled = state_.actionsEnabled();
    // With actions disabled the buttons get no handler at all. print() and save() are public and
    // can be called without them, which is why runAction() still asks beginAction().
    printButton_->setOnPressed(enabled ? std::function<void()>([this] { print(); }) : nullptr);
    saveButton_->setOnPressed(enabled ? std::function<void()>([this] { save(); }) : nullptr);
    saveButton_->setLoading(state_.busy);
}

// The layer is laid over the window of context, not over context itself, and context is not needed
// once it is open.
QCoro::Task<> showStatementPreview(QWidget* context, StatementJob job, StatementPreviewInputs inputs) {
    auto* layer = new StatementPreviewLayer(context->window(), std::move(job), std::move(inputs));
    layer->open();
    co_await awaitLayer(layer->result());
}

// Matches the signature of the viewer input; this viewer has no use for the file name.
QWidget* printingViewer(QWidget* parent, const QByteArray& pdf, const QString&) {
    return new StatementPdfView(parent, pdf);
}

// The label serves as the tap target's name and as the tooltip; the capsule inside draws its own
// fixed text.
PdfPill::PdfPill(const QString& label, std::function<void()> onTap, QWidget* parent)
    : ui::TapTarget(label, new PdfCapsule(), std::move(onTap), parent) {
    setObjectName(QStringLiteral("pdf-pill"));
    setTooltip(label);
}

OfflineChip::OfflineChip(const QString& text, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kChipPadding, 0, kChipPadding, 0);
    layout->setSpacing(kChipGap);
    auto* icon = new ui::IconGlyph(ui::kOfflineGlyph, kChipIcon, &ui::TokenColors::textSecondary, this);
    icon->setFixedSize(kChipIcon, kChipIcon);
    layout->addWidget(icon);
    auto* label = new ui::TextLabel(text, ui::TobrixTypeScale::of(this).footnoteStrong, this);
    label->setColorRole(&ui::TokenColors::textSecondary);
    layout->addWidget(label);
    setFixedHeight(kChipHeight);
}

// Looks the label up among the children, relying on the constructor having made one TextLabel;
// with a second one this could change the wrong text.
void OfflineChip::setText(const QString& text) {
    findChild<ui::TextLabel*>()->setText(text);
}

void OfflineChip::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same half pixel inset as in PdfCapsule: at a height of 28 the body is 27 high with a
    // radius of 13.5.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(tokens.hairline, 1));
    p.setBrush(tokens.surfaceRaised);
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
}

// Creating the exporter reads no service; the job and the inputs are made from the container on
// each call. The group and wallet providers below work the same way, each with its own job
// function.
const platform::Provider<StatementExporter<FriendStatementRequest>> friendStatementExporterProvider(
    QStringLiteral("friendStatementExporterProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<StatementExporter<FriendStatementRequest>>(
            exporterOf<FriendStatementRequest>(container, &friendStatementJob));
    });
const platform::Provider<StatementExporter<GroupStatementRequest>> groupStatementExporterProvider(
    QStringLiteral("groupStatementExporterProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<StatementExporter<GroupStatementRequest>>(
            exporterOf<GroupStatementRequest>(container, &groupStatementJob));
    });
const platform::Provider<StatementExporter<WalletStatementRequest>> walletStatementExporterProvider(
    QStringLiteral("walletStatementExporterProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<StatementExporter<WalletStatementRequest>>(
            exporterOf<WalletStatementRequest>(container, &walletStatementJob));
    });

}  // namespace tobrix::statement
