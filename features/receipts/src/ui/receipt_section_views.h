#pragma once

// The pieces the receipt block and the expense sheet's receipt row share: the actions over the
// block's title, the card of a picked receipt, and taking a body out. `AddReceiptButton` and
// `ReceiptJobCard` are public.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/files/picked_file.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
class IconGlyph;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::receipts {

// Takes a widget out now and deletes it once the event that led here is over.
void retire(QWidget* widget);

// One action over the section's title: icon and label in its colour while enabled.
class HeaderAction : public ui::TapTarget {
  public:
    HeaderAction(const QString& icon, QColor ui::TokenColors::*role, std::function<void()> onTap,
                 QWidget* parent);
    void setText(const QString& text);
    void setOnline(bool online, const QString& offlineHint);

  private:
    QColor ui::TokenColors::*role_;
    ui::IconGlyph* icon_;
    ui::TextLabel* label_;
};

// The picked receipt of a new expense, kept in the form until the expense is saved.
class PickedReceiptCard : public QWidget {
  public:
    PickedReceiptCard(const platform::PickedImage& image, std::function<void()> onRemove, QWidget* parent);
    bool hasPreview() const { return !preview_.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage preview_;
};

}  // namespace tobrix::receipts
