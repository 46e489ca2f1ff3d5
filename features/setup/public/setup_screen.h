#pragma once

// The first-run setup wizard ("/setup"): language, currencies, name, and how to start.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/setup/src/state/setup_actions.h"
#include "l10n/src/catalog/locale_meta.h"
#include "ui/src/theme/animation.h"

class QVBoxLayout;

namespace tobrix::ui {
class AppButton;
class AppTextField;
class SubmitButton;
}  // namespace tobrix::ui

namespace tobrix::setup {

// What the wizard reads and calls. The currency sheets are the settings' own; while one is
// missing its row is not offered.
struct SetupScreenInputs {
    SetupFlow::Services flow;
    std::optional<QString> region;
    std::function<QList<l10n::LocaleMeta>()> offeredLocales;
    std::function<QString()> currentLocale;
    std::function<QCoro::Task<bool>(QString code)> setLocale;
    // The settings' main-currency sheet: the chosen code, or none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString main)> showMainCurrencySheet;
    // The settings' currency sheet: `done` gets the saved list and answers whether to close.
    std::function<QCoro::Task<>(QWidget* context, std::function<QCoro::Task<bool>(QStringList codes)> done,
                                QStringList start)>
        showCurrencySheet;
    // Replaces the wizard's location.
    std::function<void(QString location)> leave;

    // Over the container's services; the caller adds the sheets and the way out.
    static SetupScreenInputs from(platform::ProviderContainer& container);
};

// The four progress dots; the current one is wide.
class SetupDots : public QWidget {
    Q_OBJECT

  public:
    explicit SetupDots(QWidget* parent = nullptr);
    void setStep(int index, const QString& spokenLabel);
    int step() const { return step_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int step_ = 0;
    std::vector<std::unique_ptr<ui::AnimatedValue>> widths_;
    std::vector<std::unique_ptr<ui::AnimatedValue>> lit_;
};

class SetupScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 480;

    SetupScreen(SetupScreenInputs inputs, SetupStep initialStep = SetupStep::language,
                QWidget* parent = nullptr);

    SetupFlow& flow() const { return *flow_; }
    SetupDots* dots() const { return dots_; }
    // The content of the current step ("setup-step-<name>").
    QWidget* stepContent() const { return content_; }
    ui::AppButton* backButton() const { return back_; }
    // The footer's buttons; each is null on the steps that do not show it.
    ui::SubmitButton* continueButton() const { return continue_; }
    ui::AppButton* skipButton() const { return skip_; }
    ui::AppButton* laterButton() const { return later_; }
    ui::AppTextField* nameField() const { return name_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void render();
    void renderFooter();
    void applyBusy();
    QWidget* languageStep(QWidget* parent);
    QWidget* currencyStep(QWidget* parent);
    QWidget* profileStep(QWidget* parent);
    QWidget* startStep(QWidget* parent);
    void openMainSheet();
    void openCurrencySheet();

    SetupScreenInputs inputs_;
    SetupFlow* flow_;
    SetupDots* dots_;
    ui::AppButton* back_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* content_ = nullptr;
    QWidget* footer_;
    QVBoxLayout* footerLayout_;
    ui::SubmitButton* continue_ = nullptr;
    ui::AppButton* skip_ = nullptr;
    ui::AppButton* later_ = nullptr;
    ui::AppTextField* name_ = nullptr;
    std::optional<SetupStep> shownStep_;
    ui::AnimatedValue fade_;
};

}  // namespace tobrix::setup
