#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "api/src/dto/assistant_records.h"

class QVBoxLayout;

namespace tobrix::ui {
class AmountField;
class AppButton;
class AppTextField;
class CategoryPicker;
class DateField;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::assistant {

class AmberUnderline;
class RoundAction;

// What a draft card hands up; it never talks to the service itself.
struct DraftCardActions {
    std::function<void(const api::AssistantDraft&)> onPatch;  // an edited copy of the draft
    std::function<void()> onConfirm;
    std::function<void()> onIgnore;
    std::function<void()> onDetails;  // none: no details link
};

// One draft the assistant proposed: a read-only summary, or (when the assistant is unsure of
// something, or after "edit") the rows that correct it. Amount and description keep what the user
// typed; later copies of the draft do not rewrite them.
class AssistantDraftCard : public QWidget {
    Q_OBJECT

  public:
    AssistantDraftCard(const api::AssistantDraft& draft, DraftCardActions actions, bool busy,
                       std::function<QString()> todayIso, QWidget* parent = nullptr);
    ~AssistantDraftCard() override;

    // A newer copy of the draft from the conversation.
    void setDraft(const api::AssistantDraft& draft, DraftCardActions actions, bool busy);

    const api::AssistantDraft& draft() const { return draft_; }
    bool editing() const { return editing_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& openField() const { return openField_; }

    // The user's intents.
    void startEditing();
    void toggle(const QString& field);
    void pick(const QString& field, const api::AssistantChoice& choice);

    ui::AmountField* amountField() const { return amount_; }
    ui::AppTextField* titleField() const { return title_; }
    RoundAction* confirmAction() const { return confirm_; }
    RoundAction* ignoreAction() const { return ignore_; }

  private:
    void patch(const api::AssistantDraft& next);
    bool flagged(std::initializer_list<const char*> reasons) const;
    void render();
    void renderSummary();
    void renderEdit();
    void ensureEditFields();
    QWidget* whereSection(QWidget* parent);
    QWidget* directionControl(QWidget* parent);
    QString today() const;

    api::AssistantDraft draft_;
    DraftCardActions actions_;
    bool busy_;
    std::function<QString()> todayIso_;
    bool editing_;
    std::optional<QString> openField_;

    QVBoxLayout* layout_;
    QWidget* banner_ = nullptr;
    ui::TextLabel* quote_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* edit_ = nullptr;
    QVBoxLayout* editLayout_ = nullptr;
    // Edit rows that live as long as the card.
    ui::AmountField* amount_ = nullptr;
    AmberUnderline* amountLine_ = nullptr;
    QWidget* currencyHost_ = nullptr;
    QWidget* amountExtras_ = nullptr;
    QWidget* whereHost_ = nullptr;
    QWidget* directionHost_ = nullptr;
    ui::AppTextField* title_ = nullptr;
    ui::CategoryPicker* categories_ = nullptr;
    ui::DateField* date_ = nullptr;
    AmberUnderline* dateLine_ = nullptr;
    QWidget* dateHeard_ = nullptr;
    ui::AppButton* editButton_ = nullptr;
    ui::AppButton* details_ = nullptr;
    RoundAction* ignore_ = nullptr;
    RoundAction* confirm_ = nullptr;
};

}  // namespace tobrix::assistant
