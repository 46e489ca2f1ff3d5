#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

#include "platform/providers/subscription.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::ui {
class AppButton;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::superadmin {

struct ActingAsBannerInputs {
    const api::SessionSource* session = nullptr;
    // Ends the acting session and returns to the administration.
    std::function<QCoro::Task<>()> back;
};

// The strip above the window's content while an administrator acts as another user: whose
// account this is, and the way back to the administrator's own. Hidden otherwise.
class ActingAsBanner : public QWidget {
    Q_OBJECT

  public:
    explicit ActingAsBanner(ActingAsBannerInputs inputs, QWidget* parent = nullptr);
    ~ActingAsBanner() override;

    ui::TextLabel* text() const { return text_; }
    ui::AppButton* backButton() const { return back_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();
    QCoro::Task<> goBack();

    ActingAsBannerInputs inputs_;
    ui::TextLabel* text_;
    ui::AppButton* back_;
    bool busy_ = false;
    platform::Subscription session_;
};

}  // namespace tobrix::superadmin
