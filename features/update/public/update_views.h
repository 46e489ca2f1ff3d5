#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/update/public/update_texts.h"
#include "platform/providers/subscription.h"
#include "platform/updater/update_state.h"

namespace tobrix::ui {
class AppButton;
class AppSpinner;
class IconGlyph;
class ListRow;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::updater {
class DismissedUpdate;
class Updater;
}  // namespace tobrix::updater

namespace tobrix::update {

// A circle with the update icon, or in its warning form the error icon. Decoration only.
class IconDisc : public QWidget {
    Q_OBJECT
  public:
    IconDisc(int diameter, QWidget* parent = nullptr);
    void setWarning(bool warning);
    bool isWarning() const { return warning_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int diameter_;
    bool warning_ = false;
    ui::IconGlyph* icon_;
};

// A bar filling from the start edge while downloading; a spinner in the other busy phases.
class ProgressLine : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressLine(QWidget* parent = nullptr);
    void setState(const updater::UpdateState& state);
    bool showsBar() const { return bar_; }
    std::optional<double> fraction() const { return fraction_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool bar_ = false;
    std::optional<double> fraction_;
    ui::AppSpinner* spinner_;
};

// What the banner and the page are given.
struct UpdateViewModel {
    updater::UpdateState state;
    QString localeCode;
    std::function<void()> onInstall;
    std::function<void()> onDismiss;  // the banner's "later"; none while busy or required
};

// The card that offers a release and follows its install.
class UpdateBanner : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateBanner(QWidget* parent = nullptr);
    void setModel(UpdateViewModel model);

    QString title() const;
    QString body() const;
    int bodyMaxLines() const;
    bool hasIssue() const { return issue_; }
    ui::AppButton* laterButton() const { return later_; }
    ui::AppButton* nowButton() const { return now_; }
    ProgressLine* progressLine() const { return progress_; }
    IconDisc* disc() const { return disc_; }
    // The card inside the shadow margins.
    QRect cardRect() const;
    int cardHeightFor(int cardWidth) const;
    static int shadowMargin();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void apply();

    UpdateViewModel model_;
    bool issue_ = false;
    int bodyLines_ = 4;
    IconDisc* disc_;
    ui::TextLabel* title_;
    ui::TextLabel* body_;
    ProgressLine* progress_;
    QWidget* buttons_;
    ui::AppButton* later_;
    ui::AppButton* now_;
};

// Places the banner over its host by the host's width (see updateBannerRect).
class UpdateBannerPlacement : public QObject {
    Q_OBJECT
  public:
    UpdateBannerPlacement(UpdateBanner* banner, QWidget* host);
    void place();
    void setBottomInset(int inset);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    UpdateBanner* banner_;
    QPointer<QWidget> host_;
    int bottomInset_ = 0;
};

// Covers the window while a required release is offered or installing; only installing leads on.
class UpdateRequiredPage : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateRequiredPage(QWidget* parent = nullptr);
    void setModel(UpdateViewModel model);

    ui::AppButton* nowButton() const { return now_; }
    ui::TextLabel* issueLabel() const { return issue_; }
    QWidget* notesCard() const { return notesCard_; }
    ui::TextLabel* progressLabel() const { return progressText_; }
    ProgressLine* progressLine() const { return progress_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void apply();

    UpdateViewModel model_;
    QWidget* column_;
    IconDisc* disc_;
    ui::TextLabel* title_;
    ui::TextLabel* body_;
    QWidget* notesCard_;
    ui::TextLabel* notesHeading_;
    ui::TextLabel* notes_;
    QWidget* notesScroll_;
    ui::TextLabel* issue_;
    ui::TextLabel* progressText_;
    ProgressLine* progress_;
    ui::AppButton* now_;
};

// The topmost layer of the app: the required page, the banner, or nothing, following the updater
// (none on platforms without one) and the dismissed version.
class AppUpdateLayer : public QObject {
    Q_OBJECT
  public:
    AppUpdateLayer(std::shared_ptr<updater::Updater> updater,
                   std::shared_ptr<updater::DismissedUpdate> dismissed, QWidget* overlayParent);

    UpdateLayerModel model() const { return model_; }
    UpdateBanner* banner() const { return banner_; }
    UpdateRequiredPage* page() const { return page_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();
    void raiseAll();

    std::shared_ptr<updater::Updater> updater_;
    std::shared_ptr<updater::DismissedUpdate> dismissed_;
    QPointer<QWidget> host_;
    UpdateLayerModel model_;
    QPointer<UpdateBanner> banner_;
    UpdateBannerPlacement* placement_ = nullptr;
    QPointer<UpdateRequiredPage> page_;
    platform::Subscription stateSubscription_;
    platform::Subscription dismissedSubscription_;
};

// The settings block with the updater's status row; hidden, taking no space, without an updater.
class UpdateSettingsSection : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateSettingsSection(std::shared_ptr<updater::Updater> updater, QWidget* parent = nullptr);
    ui::ListRow* row() const { return row_; }
    ui::AppButton* nowButton() const { return now_; }
    QString subtitle() const { return subtitle_; }

  private:
    void apply();

    std::shared_ptr<updater::Updater> updater_;
    QWidget* card_ = nullptr;
    ui::ListRow* row_ = nullptr;
    ui::AppButton* now_ = nullptr;
    QString subtitle_;
    platform::Subscription stateSubscription_;
};

}  // namespace tobrix::update
