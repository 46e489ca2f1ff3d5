#pragma once

// The social sign-in area under the sign-in and registration forms.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QWidget>
#include <vector>

#include "features/auth/src/state/social_run.h"
#include "platform/providers/subscription.h"
#include "ui/src/input/clickable.h"

namespace tobrix::ui {
class AppSpinner;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::auth {

class AuthLink;
class OrDivider;

// One filled part of a provider's mark, in the mark's own viewing box.
struct MarkPart {
    QColor color;
    QPainterPath path;
};

// A provider's mark, 18 by 18, painted from its parts scaled from the viewing box; decoration.
class ProviderMark : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSize = 18;

    ProviderMark(qreal viewSize, std::vector<MarkPart> parts, QWidget* parent = nullptr);
    // Paints the parts into a square.
    static void paint(QPainter& painter, const QRectF& square, qreal viewSize,
                      const std::vector<MarkPart>& parts);

    void setParts(std::vector<MarkPart> parts);
    const std::vector<MarkPart>& parts() const { return parts_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal viewSize_;
    std::vector<MarkPart> parts_;
};

// Google's four-colour "G" in a 48-unit box, and Apple's logo in a 24-unit box in one colour.
std::vector<MarkPart> googleMarkParts();
std::vector<MarkPart> appleMarkParts(const QColor& color);
ProviderMark* makeGoogleMark(QWidget* parent = nullptr);
ProviderMark* makeAppleMark(const QColor& color, QWidget* parent = nullptr);

// A provider's large, full-width button in its brand colours: the mark (or progress) and the label.
class SocialButton : public ui::Clickable {
    Q_OBJECT

  public:
    static constexpr int kHeight = 50;

    SocialButton(SocialProvider provider, std::function<void()> action, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setRunning(bool running);
    void setAvailable(bool available);
    bool isRunning() const { return running_; }
    bool isAvailable() const { return available_; }
    SocialProvider provider() const { return provider_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    SocialProvider provider_;
    std::function<void()> action_;
    QString label_;
    bool running_ = false;
    bool available_ = true;
    ui::AppSpinner* spinner_;
};

// One button per provider, in list order, 12 apart.
class SocialButtons : public QWidget {
    Q_OBJECT

  public:
    SocialButtons(const QList<SocialProvider>& providers, std::function<void(SocialProvider)> onPressed,
                  QWidget* parent = nullptr);
    const QList<SocialButton*>& buttons() const { return buttons_; }
    SocialButton* button(SocialProvider provider) const;
    void retranslate(const QString& google, const QString& apple);
    // Progress on the running provider's button; every button disabled while one runs.
    void setRunning(std::optional<SocialProvider> running);

  private:
    QList<SocialButton*> buttons_;
};

// The divider with the screen's label, the buttons, and while the Google flow waits in the browser
// the hint with its cancel link. Shows nothing, and takes no space, without providers.
class SocialAuthArea : public QWidget {
    Q_OBJECT

  public:
    SocialAuthArea(SocialServices services, QWidget* parent = nullptr);

    // The divider's label ("auth.or").
    void setDividerLabel(const QString& label);

    SocialRun& run() const { return *run_; }
    const QList<SocialProvider>& providers() const { return providers_; }
    SocialButtons* buttons() const { return buttons_; }
    OrDivider* divider() const { return divider_; }
    QWidget* browserHint() const { return hint_; }
    AuthLink* cancelLink() const { return cancel_; }

  Q_SIGNALS:
    // Once the providers to offer are known.
    void providersKnown();

  private:
    void showProviders(const QList<SocialProvider>& providers);
    void retranslate();
    void apply();

    SocialRun* run_;
    QList<SocialProvider> providers_;
    OrDivider* divider_;
    QWidget* column_;
    SocialButtons* buttons_ = nullptr;
    QWidget* hint_;
    ui::TextLabel* hintText_;
    AuthLink* cancel_;
    bool announced_ = false;
};

}  // namespace tobrix::auth
