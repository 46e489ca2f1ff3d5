#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "ui/src/theme/tokens.h"

class QVBoxLayout;

namespace tobrix::ui {

class AppButton;
class TextLabel;

// The glyph of a failed load and of the needs-internet note.
inline const QString kOfflineGlyph = QStringLiteral("cloud_off");

// A centred block: a tinted round badge with an icon, a headline and, only with both a label and
// an action, a primary button. At most 360 wide, centred across and 30 % down the free height.
class CenteredMessage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kPadding = 32;

    CenteredMessage(const QString& icon, const QString& title, QColor TokenColors::*tint,
                    const QString& actionLabel, std::function<void()> onAction, QWidget* parent = nullptr);

    AppButton* actionButton() const { return button_; }
    TextLabel* titleLabel() const { return title_; }
    // The block's place inside this widget.
    QRect blockGeometry() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* block_;
    TextLabel* title_;
    AppButton* button_ = nullptr;
};

// An empty list or a search without hits.
class EmptyState : public CenteredMessage {
    Q_OBJECT

  public:
    EmptyState(const QString& icon, const QString& title, const QString& actionLabel = QString(),
               std::function<void()> onAction = nullptr, QWidget* parent = nullptr);
};

// A screen whose data failed to load, with a retry.
class ErrorState : public CenteredMessage {
    Q_OBJECT

  public:
    ErrorState(const QString& message, const QString& retryLabel = QString(),
               std::function<void()> onRetry = nullptr, QWidget* parent = nullptr);
};

// Builds a control for the online flag and, while offline, adds the note "common.needsInternet"
// under it. The builder decides what the control does offline (usually it disables itself).
class NeedsInternet : public QWidget {
    Q_OBJECT

  public:
    using Builder = std::function<QWidget*(QWidget* parent, bool online)>;

    NeedsInternet(bool online, Builder builder, QWidget* parent = nullptr);
    void setOnline(bool online);
    bool isOnline() const { return online_; }
    QWidget* content() const { return content_; }
    // The note row, or nullptr while online.
    QWidget* note() const { return note_; }

  private:
    void rebuild();

    bool online_;
    Builder builder_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QWidget* note_ = nullptr;
};

}  // namespace tobrix::ui
