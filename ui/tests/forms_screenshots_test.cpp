/*
 * Builds one long form page from the real form widgets and renders it once for each combination of
 * size, theme and language. The page builder takes only the text direction as its input and
 * returns a new page on each call, so no state passes from one render to the next. The assertion
 * covers only the existence of the image file; how the page looks has to be judged by looking at
 * the image.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/text_label.h"
#include "ui/testing/screenshot.h"
#include "ui/tests/sample_messages.h"

namespace tobrix::ui {
namespace {

// A sign-up-like form after the service refused it: errors on two fields, help on one, a preview
// and a separator offer under the amount, a disabled submit with its reason.
QWidget* formWithErrors(bool arabic) {
    // Both literals are UTF-8 source text, so the choice is made before the one fromUtf8 call.
    const auto t = [arabic](const char* en, const char* ar) { return QString::fromUtf8(arabic ? ar : en); };
    // The root has no parent here: whoever receives the returned pointer has to deal with its
    // lifetime.
    auto* page = new AmbientBackground;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(page);
    area->setFocusPolicy(Qt::NoFocus);  // as the app's scroll areas: no Tab stop of their own
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Without this the viewport would paint its own plain fill over the page's background.
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setMaximumWidth(560);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    const TobrixTypeScale scale = TobrixTypeScale::build({.rtl = arabic});
    column->addWidget(new TextLabel(t("Create your account", "أنشئ حسابك"), scale.title2, content));
    column->addWidget(new SearchField({.placeholder = t("Search", "بحث")}, content));
    auto* name = new AppTextField({.label = t("Name", "الاسم"), .hint = t("Your name", "اسمك")}, content);
    name->setText(t("Sara Ahmed", "سارا أحمد"));
    column->addWidget(name);
    auto* email =
        new AppTextField({.kind = FieldKind::email,
                          .label = t("E-mail", "البريد الإلكتروني"),
                          .error = t("This address is already registered.", "هذا العنوان مسجل بالفعل.")},
                         content);
    email->setText(QStringLiteral("sara@example.com"));
    column->addWidget(email);
    // The one field with both a help text and an error, which compete for the place under the box.
    auto* password = new PasswordField({.label = t("Password", "كلمة المرور"),
                                        .help = t("At least 8 characters.", "8 أحرف على الأقل."),
                                        .error = t("Too short.", "قصيرة جدًا.")},
                                       content);
    password->setText(QStringLiteral("abc"));
    column->addWidget(password);
    auto* amount =
        new AmountField({.currency = QStringLiteral("IQD"), .label = t("Amount", "المبلغ")}, content);
    // With IQD this reads as 25, but three digits after the dot may mean 25,000, so the separator
    // offer appears.
    amount->setText(QStringLiteral("25.000"));
    column->addWidget(amount);
    auto* notes = new AppTextField({.label = t("Notes", "ملاحظات"),
                                    .help = t("Only you see your notes.", "ملاحظاتك لك وحدك."),
                                    .maxLines = 4},
                                   content);
    notes->setText(t("Dinner at the harbour", "عشاء عند الميناء"));
    column->addWidget(notes);
    // A null action is what disables the button, and the reason is shown only in that state.
    column->addWidget(new SubmitButton(
        t("Create account", "إنشاء الحساب"), nullptr,
        {.disabledReason = t("Fix the fields above first.", "صحّح الحقول أعلاه أولًا.")}, content));
    column->addStretch();
    // The content's layout has to be set before setWidget, which also makes the scroll area its
    // owner.
    area->setWidget(content);
    outer->addWidget(area);
    return page;
}

TEST(FormsScreenshots, AFormWithErrors) {
    for (const shots::ShotSize& size : shots::standardSizes()) {
        for (shots::ShotTheme theme : {shots::ShotTheme::light, shots::ShotTheme::dark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
                // The language goes in twice, here for the catalog and below as the flag for the
                // page's own texts, and the two must agree.
                shots::ShotOptions o{.size = size,
                                     .theme = theme,
                                     .language = language,
                                     .messages = samples::sampleMessages(language)};
                EXPECT_TRUE(QFileInfo::exists(
                    shots::renderShot(formWithErrors(language == QStringLiteral("ar")),
                                      QStringLiteral("forms"), QStringLiteral("form-with-errors"), o)));
            }
        }
    }
}

}  // namespace
}  // namespace tobrix::ui
