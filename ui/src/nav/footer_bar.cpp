/*
 * Puts the content in a row between two stretches and paints the backing itself, reading the
 * theme's tokens at each paint so that no colour is kept here.
 */
#include "ui/src/nav/footer_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/src/nav/scaffold.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

namespace {

constexpr int kFooterBarGap = 12;
constexpr qreal kFooterBarHairline = 0.5;

}  // namespace

FooterBar::FooterBar(QWidget* content, int maxWidth, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(CollapsingScaffold::kBodyPadding, kFooterBarGap, CollapsingScaffold::kBodyPadding,
                            kFooterBarGap);
    content->setParent(this);
    content->setMaximumWidth(maxWidth);
    // The content's stretch of 1 wins over the two zero stretches, so it grows first; only the
    // width beyond its maximum goes to the sides.
    row->addStretch(0);
    row->addWidget(content, 1);
    row->addStretch(0);
}

void FooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TobrixTokens& tokens = TobrixTokens::of(this);
    painter.fillRect(rect(), tokens.surface);
    painter.fillRect(QRectF(0, 0, width(), kFooterBarHairline), tokens.hairline);
}

}  // namespace tobrix::ui
