#pragma once

// The statement preview: a full-window page that asks the statement service for the PDF, shows
// it, prints and saves it, and can open the letterhead panel to render it again. Also the PDF pill
// of the detail headers and the three exporters the detail screens call.

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/statement/public/statement_service.h"
#include "features/statement/src/state/statement_preview_state.h"
#include "platform/providers/provider.h"
#include "ui/src/widgets/small_components.h"

class QStackedLayout;
class QVBoxLayout;

namespace tobrix::l10n {
class Translator;
}
namespace tobrix::ui {
class AppButton;
class TGlassButton;
}  // namespace tobrix::ui

namespace tobrix::statement {

// What the preview calls; from(container) binds them to the app's services.
struct StatementPreviewInputs {
    std::function<QCoro::Task<StatementResult>(StatementJob job,
                                               std::shared_ptr<const l10n::Translator> translator)>
        build;
    // The system print dialog: false when cancelled.
    std::function<QCoro::Task<bool>(QByteArray pdf, QString name)> print;
    // The save dialog, proposing the name: false when cancelled.
    std::function<QCoro::Task<bool>(QByteArray pdf, QString name)> save;
    // The viewer over the bytes; printingViewer unless a caller needs another.
    std::function<QWidget*(QWidget* parent, const QByteArray& pdf, const QString& fileName)> viewer;
    // The letterhead panel; its argument is called after each saved change. None: no panel button.
    std::function<QWidget*(QWidget* parent, std::function<void()> onChanged)> panel;

    static StatementPreviewInputs from(platform::ProviderContainer& container);
};

class StatementPreviewScreen : public QWidget {
    Q_OBJECT

  public:
    StatementPreviewScreen(StatementJob job, StatementPreviewInputs inputs, bool openLetterhead,
                           std::function<void()> onClose, QWidget* parent = nullptr);

    const StatementPreviewState& state() const { return state_; }
    // Starts a new load (Retry and the letterhead panel).
    void reload();
    void print();
    void save();
    void togglePanel();
    void close();

    static constexpr int kMaxWidth = 760;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void start();
    void apply();
    void applyTexts();
    void runAction(bool printing);
    void takeBackFocus();
    void placeReloadCover();

    StatementJob job_;
    StatementPreviewInputs inputs_;
    bool openLetterhead_;
    std::function<void()> onClose_;
    StatementPreviewState state_;

    ui::TGlassButton* closeButton_ = nullptr;
    ui::TGlassButton* panelButton_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* chip_ = nullptr;
    QWidget* panelArea_ = nullptr;
    QWidget* panel_ = nullptr;
    QStackedLayout* body_ = nullptr;
    QWidget* preparing_ = nullptr;
    QWidget* error_ = nullptr;
    QWidget* viewerHolder_ = nullptr;
    QWidget* viewer_ = nullptr;
    QWidget* reloadCover_ = nullptr;
    const char* viewerBytes_ = nullptr;
    qsizetype viewerSize_ = -1;
    ui::AppButton* printButton_ = nullptr;
    ui::AppButton* saveButton_ = nullptr;
};

// Opens the preview of the job over context's window; completes when it closes.
QCoro::Task<> showStatementPreview(QWidget* context, StatementJob job, StatementPreviewInputs inputs);

// The PDF viewer: every page, at most 720 wide, the app spinner while the document opens.
QWidget* printingViewer(QWidget* parent, const QByteArray& pdf, const QString& fileName);

// The "PDF" capsule of the detail headers, in a tap target of at least 44 × 44.
class PdfPill : public ui::TapTarget {
    Q_OBJECT

  public:
    PdfPill(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
};

// The capsule that marks a statement rendered on the device.
class OfflineChip : public QWidget {
    Q_OBJECT

  public:
    explicit OfflineChip(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The exporters the friend, group and wallet screens call: they open the preview of the request's
// statement and complete when it closes.
template <typename Request>
using StatementExporter = std::function<QCoro::Task<>(QWidget* context, Request request)>;

extern const platform::Provider<StatementExporter<FriendStatementRequest>> friendStatementExporterProvider;
extern const platform::Provider<StatementExporter<GroupStatementRequest>> groupStatementExporterProvider;
extern const platform::Provider<StatementExporter<WalletStatementRequest>> walletStatementExporterProvider;

}  // namespace tobrix::statement
