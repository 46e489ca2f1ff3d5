/*
 * Renders pictures of the overlays, each opened over a small sample page in light and dark and in
 * English and Arabic. The test hands renderAll() an opener function for each overlay; renderAll()
 * builds a new Stage for each combination and gives it to the screenshot helper, and the Stage
 * calls the opener once it has been shown. The only check is that the picture file exists, so the
 * look itself has to be judged by eye.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"
#include "ui/tests/sample_messages.h"

namespace tobrix::ui {
namespace {

// The literals are UTF-8 bytes, so they are decoded explicitly; the Arabic would be garbled if
// read as Latin-1.
QString tr2(bool arabic, const char* en, const char* ar) {
    return QString::fromUtf8(arabic ? ar : en);
}

// A page with a heading and a button-like box; once it is in its window it opens an overlay.
class Stage : public AmbientBackground {
  public:
    using Opener = std::function<void(Stage*, bool arabic)>;
    Stage(bool arabic, Opener open) : arabic_(arabic), open_(std::move(open)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new TextLabel(tr2(arabic, "Weekend trip", "رحلة نهاية الأسبوع"),
                                        TobrixTypeScale::build({.rtl = arabic}).title1, this));
        // The control that the anchored menu hangs from. Trailing alignment puts it at the right
        // in English and at the left in Arabic, so the menu is drawn at both edges.
        anchor = new QWidget(this);
        anchor->setFixedSize(44, 44);
        column->addWidget(anchor, 0, Qt::AlignTrailing);
        column->addStretch();
    }
    QWidget* anchor;

  protected:
    // A widget can be shown more than once, so opened_ keeps the overlay from being opened again.
    // The zero timer delays the opener until the event loop runs, after the show has been handled,
    // and with this as its context it is dropped if the stage is destroyed first.
    void showEvent(QShowEvent* event) override {
        AmbientBackground::showEvent(event);
        if (!opened_) {
            opened_ = true;
            QTimer::singleShot(0, this, [this] { open_(this, arabic_); });
        }
    }

  private:
    bool arabic_;
    Opener open_;
    bool opened_ = false;
};

// Two themes times two languages give four pictures per size, so a list of two sizes makes eight.
void renderAll(const QString& name, const Stage::Opener& open, const QList<shots::ShotSize>& sizes) {
    for (const shots::ShotSize& size : sizes) {
        for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
                shots::ShotOptions o{.size = size,
                                     .theme = theme,
                                     .language = language,
                                     .messages = samples::sampleMessages(language)};
                // A new stage for each picture, because a stage opens its overlay only once.
                const QString path = shots::renderShot(new Stage(language == QStringLiteral("ar"), open),
                                                       QStringLiteral("overlays"), name, o);
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            }
        }
    }
}

// The sheet calls the footer and content builders with the parent they are to use. Both capture
// the language by value, so they do not depend on this function's arguments still being there.
void openExpenseSheet(Stage* stage, bool arabic) {
    SheetOptions options;
    options.title = tr2(arabic, "New expense", "مصروف جديد");
    options.footer = [arabic](QWidget* parent) -> QWidget* {
        return new SubmitButton(
            tr2(arabic, "Save expense", "حفظ المصروف"), [] {}, {}, parent);
    };
    openAdaptiveSheet(
        stage,
        [arabic](QWidget* parent) -> QWidget* {
            auto* form = new QWidget(parent);
            auto* column = new QVBoxLayout(form);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(16);
            auto* title = new AppTextField({.label = tr2(arabic, "Title", "العنوان")}, form);
            title->setText(tr2(arabic, "Dinner at the harbour", "عشاء عند الميناء"));
            column->addWidget(title);
            auto* amount = new AmountField(
                {.currency = QStringLiteral("IQD"), .label = tr2(arabic, "Amount", "المبلغ")}, form);
            amount->setText(QStringLiteral("25.000"));
            column->addWidget(amount);
            // A field with help text and room for three lines, so the picture shows a taller field
            // beside the single-line ones.
            column->addWidget(new AppTextField({.label = tr2(arabic, "Note", "ملاحظة"),
                                                .help = tr2(arabic, "Only you see it.", "لا يراها غيرك."),
                                                .maxLines = 3},
                                               form));
            return form;
        },
        options);
}

void openQuestion(Stage* stage, bool arabic) {
    openConfirmDialog(stage, {.title = tr2(arabic, "Delete this expense?", "حذف هذا المصروف؟"),
                              .message = tr2(arabic, "Everyone in the group will see it removed.",
                                             "سيرى الجميع في المجموعة أنه حُذف."),
                              .confirmLabel = tr2(arabic, "Delete", "حذف")});
}

// Shows the prompt in its error state. The value is only blanks, and the message is set directly
// on the field, found by its object name, instead of pressing the save button.
void openPrompt(Stage* stage, bool arabic) {
    AdaptiveSheet* sheet = openPromptSheet(stage, {.initialValue = QStringLiteral("   "),
                                                   .label = tr2(arabic, "Amount", "المبلغ"),
                                                   .title = tr2(arabic, "Set the amount", "حدد المبلغ"),
                                                   .kind = PromptKind::decimal});
    // As after saving a blank value.
    if (auto* field = sheet->findChild<AppTextField*>(QStringLiteral("promptField"))) {
        field->setError(uiText(field, QStringLiteral("common.required")));
    }
}

// Shared by the action sheet and the menu, so both pictures show the same four kinds of row: one
// with a hint, the ready-made copy action, a disabled destructive one with its reason, and an
// enabled destructive one.
std::vector<MenuAction> rowActions(QWidget* place, bool arabic) {
    std::vector<MenuAction> actions;
    actions.push_back({.label = tr2(arabic, "Edit", "تعديل"),
                       .icon = QStringLiteral("settings"),
                       .hint = tr2(arabic, "Change the amount or who paid", "غيّر المبلغ أو من دفع")});
    actions.push_back(copyAmountAction(place, -1'250'000, QStringLiteral("IQD")));
    actions.push_back(
        {.label = tr2(arabic, "Delete", "حذف"),
         .icon = QStringLiteral("cancel"),
         .disabledReason = tr2(arabic, "Settled entries can’t be deleted", "لا يمكن حذف القيود المسددة"),
         .destructive = true});
    actions.push_back({.label = tr2(arabic, "Leave group", "مغادرة المجموعة"),
                       .icon = QStringLiteral("logout"),
                       .destructive = true});
    return actions;
}

void openActions(Stage* stage, bool arabic) {
    openActionSheet(stage, rowActions(stage, arabic),
                    tr2(arabic, "Dinner at the harbour", "عشاء عند الميناء"));
}

void openMenu(Stage* stage, bool arabic) {
    // Hangs from the stage's anchor, while the actions get the stage itself as their place.
    openAnchoredMenu(stage->anchor, rowActions(stage, arabic));
}

// The host is given no controller here, so the toast is shown through the one it offers itself.
void openToast(Stage* stage, bool arabic) {
    auto* host = new ToastHost(stage);
    host->controller()->show({.text = tr2(arabic, "Expense deleted", "حُذف المصروف"),
                              .kind = ToastKind::success,
                              .actionLabel = tr2(arabic, "Undo", "تراجع")});
}

// The form sheet is rendered at all the standard sizes; the other overlays make do with a compact
// and a wide window. The names passed here become part of the output, so two overlays must not
// share one.
TEST(OverlaysScreenshots, EachOverlay) {
    renderAll(QStringLiteral("sheet-form"), openExpenseSheet, shots::standardSizes());
    renderAll(QStringLiteral("confirm"), openQuestion, {shots::compact(), shots::wide()});
    renderAll(QStringLiteral("prompt-required"), openPrompt, {shots::compact(), shots::wide()});
    renderAll(QStringLiteral("action-sheet"), openActions, {shots::compact(), shots::wide()});
    renderAll(QStringLiteral("anchored-menu"), openMenu, {shots::compact(), shots::wide()});
    renderAll(QStringLiteral("toast"), openToast, {shots::compact(), shots::wide()});
}

}  // namespace
}  // namespace tobrix::ui
