/*
 * Draws, measures and handles input for the rows of friends, groups and queued creations, and
 * paints the rounded card around them. The view owns a model with the rows and a delegate that
 * paints them; new rows clear the delegate's caches, reset the model and fix the view's height to
 * the sum of its rows, since the page does the scrolling. While painting, the delegate records
 * where each invite chip landed, and the mouse handler tests clicks against that record. Opening,
 * inviting and menus leave the view through callbacks.
 */
#include "features/people/src/ui/people_rows.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/src/util/async.h"
#include "features/people/public/balance_widgets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::people {

namespace {

constexpr int kPeoplePad = 16;
constexpr int kPeopleGap = 12;
constexpr int kPeopleLeading = 40;
constexpr qreal kGroupTileCorner = 12;
constexpr int kChevron = 13;
constexpr int kChipHeight = 20;
constexpr int kChipPad = 8;
constexpr int kChipIcon = 12;
constexpr qreal kArchivedFade = 0.6;
// Alpha of the accent colour, used over a selected row and also for the tile behind a group's
// icon.
constexpr qreal kSelectedTint = 0.12;
constexpr qreal kGhostFade = 0.55;

// One line of text elided into `area`, in its own direction, aligned to the interface's start;
// returns the text as shown.
QString peopleLine(QPainter& p, const QRectF& area, const QString& text, QFont font, const QColor& color,
                   Qt::LayoutDirection interface, bool strikeOut = false) {
    font.setStrikeOut(strikeOut);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, area.width());
    p.setFont(font);
    p.setPen(color);
    // The text's own direction orders its characters, while the interface's direction picks the
    // side it sits on. AlignAbsolute is needed because Qt would otherwise swap left and right for
    // a right-to-left painter.
    p.setLayoutDirection(ui::detectTextDirection(text).value_or(interface));
    const Qt::Alignment align = (interface == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignAbsolute | Qt::AlignVCenter;
    p.drawText(area, align | Qt::TextSingleLine, shown);
    return shown;
}

// Gives an empty string when the widget has no strings scope or the scope has no translator, so
// measuring and painting can go on without the label.
QString peopleTexts(const QWidget* widget, const std::function<QString(const l10n::Strings&)>& pick) {
    const l10n::StringsScope* scope = l10n::StringsScope::find(widget);
    return scope && scope->translator() ? pick(l10n::Strings(scope->translator())) : QString();
}

}  // namespace

// The prefix keeps entries of different kinds apart when their ids are equal: id 7 gives friend-7
// for a person and group-7 for a group.
QString peopleRowKey(const PeopleRow& row) {
    switch (row.kind) {
        case PeopleRowKind::person:
            return QStringLiteral("friend-") + row.id;
        case PeopleRowKind::group:
            return QStringLiteral("group-") + row.id;
        case PeopleRowKind::ghost:
            break;
    }
    return QStringLiteral("ghost-") + row.id;
}

// -------------------------------------------------------------------------------------------------
// Model

void PeopleRowModel::setRows(QList<PeopleRow> rows) {
    // The reset makes attached views drop their current index, so no row is current after new rows
    // arrive.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int PeopleRowModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PeopleRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const PeopleRow& item = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return item.title;
        case Qt::AccessibleTextRole: {
            QStringList spoken{item.title, item.subtitle};
            // The callback is set by the view, because the balance text comes from the pills
            // widgets that the delegate keeps.
            if (item.kind != PeopleRowKind::ghost && spokenBalances) {
                spoken << spokenBalances(index.row());
            }
            // Empty parts go before joining, or a row without a subtitle would be read with a
            // stray comma.
            spoken.removeAll(QString());
            return spoken.join(QStringLiteral(", "));
        }
        default:
            return {};
    }
}

// -------------------------------------------------------------------------------------------------
// Delegate

PeopleRowDelegate::PeopleRowDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

QSize PeopleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const PeopleRowModel*>(index.model());
    // The height is worked out from the view's width, as in fitRows, so the laid out rows add up
    // to the fixed height of the view.
    return {option.rect.width(), rowHeight(model->row(index.row()), view_->width())};
}

bool PeopleRowDelegate::subtitleWraps(const PeopleRow& item, int width) const {
    if (item.kind == PeopleRowKind::ghost || item.subtitle.isEmpty()) {
        return false;
    }
    // The room the subtitle has on a line of its own, the pills beside the title.
    qreal room = width - 2 * kPeoplePad - kPeopleLeading - kPeopleGap;
    // Takes off the same 13 + 6 that paint reserves for the chevron. At a width of 360 a person
    // has 360 - 32 - 40 - 12 = 276 for the subtitle and a group 257. If the two places differ,
    // rows get a height that does not suit their text.
    if (item.kind == PeopleRowKind::group) {
        room -= kChevron + 6;
    }
    const QFont font = ui::TobrixTypeScale::of(view_).footnote.font();
    return QFontMetricsF(font).horizontalAdvance(item.subtitle) + 1 > room;
}

int PeopleRowDelegate::rowHeight(const PeopleRow& item, int width) const {
    const int one = rowHeight();
    if (!subtitleWraps(item, width)) {
        return one;
    }
    // Adds one footnote line, rounded up so the second line is not cut by a fraction of a pixel.
    return one + static_cast<int>(std::ceil(ui::TobrixTypeScale::of(view_).footnote.shownLineHeight()));
}

int PeopleRowDelegate::rowHeight() const {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(view_);
    // Both line heights follow the type scale, so larger text grows the row, while kRowHeight
    // stays the minimum.
    const qreal text = scale.callout.shownLineHeight() + scale.footnote.shownLineHeight() + 24;
    return std::max(kRowHeight, static_cast<int>(std::ceil(text)));
}

// Creates the pills of a row on first use and keeps them under the row number. They are children
// of the view but stay hidden, since paint renders them by hand; they are sized here because no
// layout does it. The cache knows nothing of row contents, so forget() has to run whenever the
// rows change.
BalancePills* PeopleRowDelegate::pillsFor(int row, const PeopleRow& item) const {
    const auto found = pills_.find(row);
    if (found != pills_.end()) {
        return found->second;
    }
    const QString settled = peopleTexts(view_, [](const l10n::Strings& s) { return s.friendsSettled(); });
    auto* pills = new BalancePills(item.pills, settled, item.fallbackCurrency, view_);
    pills->hide();
    pills->resize(pills->sizeHint());
    pills_.emplace(row, pills);
    return pills;
}

// Drops what is stored by row number: the pills, the chip areas and the subtitle notes. The pills
// are deleted later from the event loop, but the map lets go of them at once, so the next request
// builds new ones.
void PeopleRowDelegate::forget() {
    for (auto& [row, pills] : pills_) {
        const QByteArray slot = "subtitle-" + QByteArray::number(row);
        ui::noteTextFit(view_, slot.constData(), QString(), QString());
        pills->deleteLater();
    }
    pills_.clear();
    chips_.clear();
}

QRect PeopleRowDelegate::chipRect(int row) const {
    const auto found = chips_.find(row);
    // A row that has no chip, or was not painted yet, gives an empty rectangle, which contains no
    // point.
    return found == chips_.end() ? QRect() : found->second;
}

// Shared by paint and the mouse handler, so the icon and its click area coincide. The square ends
// 8 pixels from the row's end edge, is mirrored for right-to-left and is then centred vertically.
QRect PeopleRowDelegate::actionRect(const QRect& rowRect, Qt::LayoutDirection direction) {
    const QRect logical(rowRect.width() - kPeoplePad + 8 - kActionSize, 0, kActionSize, kActionSize);
    QRect visual = ui::rtl::rect(direction, rowRect.width(), logical);
    visual.translate(rowRect.left(), rowRect.top() + (rowRect.height() - kActionSize) / 2);
    return visual;
}

// Lays the row out in logical coordinates: start moves inwards from the leading edge and end from
// the trailing one as parts are placed, and the title and subtitle get what is left. The visual
// helper mirrors each rectangle for right-to-left and moves it to the row's place, so the
// arithmetic is written once for both directions.
void PeopleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = static_cast<const PeopleRowModel*>(index.model());
    const PeopleRow& item = model->row(index.row());
    const QWidget* widget = option.widget;
    const ui::TobrixTokens& t = ui::TobrixTokens::of(widget);
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(widget);
    const Qt::LayoutDirection dir = option.direction;
    const QRect r = option.rect;
    const qreal w = r.width();
    QPainter& p = *painter;
    // The clip and the opacity set below must not leak into the next row, so both ways out of this
    // function restore the painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool highlighted = index.row() == highlightedRow && item.kind != PeopleRowKind::ghost;
    // The rows stay inside the rounded card that holds them: no square corner over its rim.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        for (const QWidget* up = view->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (const auto* card = qobject_cast<const PeopleListCard*>(up)) {
                // The card's area is mapped into the viewport because the painter works in
                // viewport coordinates. mapFrom needs an ancestor, which the walk up the parents
                // guarantees. The inset of 1 keeps the card's outline visible.
                const QRectF inView(view->viewport()->mapFrom(card, QPoint(0, 0)), card->size());
                QPainterPath rim;
                rim.addRoundedRect(inView.adjusted(1, 1, -1, -1), ui::AppCard::kRadius - 1,
                                   ui::AppCard::kRadius - 1);
                // Intersecting keeps a clip the painter already has, such as the area being
                // repainted.
                p.setClipPath(rim, Qt::IntersectClip);
                break;
            }
        }
    }
    p.fillRect(r, highlighted ? t.surfaceStrong : t.surface);
    if (item.selected) {
        p.fillRect(r, ui::withAlphaF(ui::AccentScope::of(widget).solid, kSelectedTint));
    }
    // The hairline belongs to the top of a row, so the first has none. It starts at 16 + 40 + 12 =
    // 68, in line with the titles.
    if (index.row() > 0) {
        QRectF line = ui::rtl::rect(dir, w,
                                    QRectF(kPeoplePad + kPeopleLeading + kPeopleGap, 0,
                                           w - kPeoplePad - kPeopleLeading - kPeopleGap, 0.5));
        line.translate(r.topLeft());
        p.fillRect(line, t.hairline);
    }
    const auto visual = [&](const QRectF& logical) {
        return ui::rtl::rect(dir, w, logical).translated(r.topLeft());
    };
    const qreal midY = r.height() / 2.0;
    qreal start = kPeoplePad;
    qreal end = w - kPeoplePad;

    if (item.kind == PeopleRowKind::ghost) {
        // A ghost row must carry its entry, because it is dereferenced without a test; ghostRow
        // sets it.
        const ui::PendingEntryView& ghost = *item.ghost;
        const QString status =
            peopleTexts(widget, [&ghost](const l10n::Strings& s) { return ghost.statusText(s); });
        const QColor statusColor = t.*ghost.statusRole();
        const QFont font = scale.caption.font();
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(status) + 1;
        peopleLine(p, visual(QRectF(end - textWidth, 0, textWidth, r.height())), status, font, statusColor,
                   dir);
        // The status is placed from the end inwards. In a row 400 wide with a status 60 wide, the
        // text takes 324 to 384, the icon 304 to 320, and the title may run up to 292.
        end -= textWidth + 4;
        ui::paintIcon(p, ghost.statusIcon(), visual(QRectF(end - 16, midY - 8, 16, 16)), statusColor, dir);
        end -= 16 + kPeopleGap;
        // Set after the status is drawn, so the avatar and title fade while the status keeps its
        // full colour.
        p.setOpacity(kGhostFade);
        // The avatar is given a question mark when there is no title; the text beside it uses
        // shownTitle instead.
        const QString title = ghost.title.isEmpty() ? QStringLiteral("?") : ghost.title;
        ui::paintAvatar(p, visual(QRectF(start, midY - kPeopleLeading / 2.0, kPeopleLeading, kPeopleLeading)),
                        title);
        start += kPeopleLeading + kPeopleGap;
        peopleLine(p, visual(QRectF(start, 0, std::max<qreal>(0, end - start), r.height())),
                   ghost.shownTitle(), scale.subhead.font(), t.text, dir);
        p.restore();
        return;
    }

    // Follows the background fills, so the fade acts on the content and not on the surface beneath
    // it.
    if (item.archived) {
        p.setOpacity(kArchivedFade);
    }
    // The end: the inline invite action while highlighted, or a group's chevron.
    if (highlighted && item.placeholder) {
        const QRectF box = actionRect(r, dir);
        ui::paintIcon(p, QStringLiteral("person_add_alt"),
                      QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18), t.textSecondary, dir);
        // Leaves 4 pixels before the action square, whose logical left edge is w - kPeoplePad + 8
        // - kActionSize.
        end = w - kPeoplePad + 8 - kActionSize - 4;
    } else if (item.kind == PeopleRowKind::group) {
        ui::paintIcon(p, QStringLiteral("chevron_right"),
                      visual(QRectF(end - kChevron, midY - kChevron / 2.0, kChevron, kChevron)),
                      t.textTertiary, dir);
        end -= kChevron + 6;
    }
    // The pills: beside both lines, or beside the title when the subtitle needs the room under them.
    BalancePills* pills = pillsFor(index.row(), item);
    const QSize pillSize = pills->size();
    const QFont titleFont = scale.callout.withWeight(600).font();
    const QFont subtitleFont = scale.footnote.font();
    const qreal titleH = scale.callout.shownLineHeight();
    const qreal subH = scale.footnote.shownLineHeight();
    // The same test decided the row's height, so the drawn lines and the reserved room agree as
    // long as the view and its rows are equally wide.
    const bool twoLines = subtitleWraps(item, r.width());
    const qreal subtitleH = twoLines ? 2 * subH : subH;
    const qreal top = (r.height() - titleH - subtitleH) / 2;
    const qreal textStart = start + kPeopleLeading + kPeopleGap;
    // Kept from before the pills are taken off: a subtitle running under the pills may use the
    // full width.
    const qreal subtitleEnd = end;
    // Pills move up to the title line when the subtitle would not fit next to them. With end 384,
    // textStart 68 and pills 120 wide, 384 - 120 - 12 - 68 = 184 is left; a subtitle 200 wide
    // therefore moves the pills up and gets all 316.
    const bool pillsBesideTitle =
        twoLines ||
        (!item.subtitle.isEmpty() && QFontMetricsF(subtitleFont).horizontalAdvance(item.subtitle) + 1 >
                                         end - pillSize.width() - kPeopleGap - textStart);
    // Never above the row's top, even when the pills are taller than the title line.
    const qreal pillTop = pillsBesideTitle ? std::max<qreal>(0, top + (titleH - pillSize.height()) / 2.0)
                                           : midY - pillSize.height() / 2.0;
    const QRectF pillBox =
        visual(QRectF(end - pillSize.width(), pillTop, pillSize.width(), pillSize.height()));
    p.save();
    p.translate(pillBox.topLeft());
    // The flags leave out the window background, so the highlight or selection tint stays visible
    // around the pills.
    pills->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();
    end -= pillSize.width() + kPeopleGap;

    // The leading avatar or group tile.
    const QRectF lead = visual(QRectF(start, midY - kPeopleLeading / 2.0, kPeopleLeading, kPeopleLeading));
    if (item.kind == PeopleRowKind::person) {
        ui::paintAvatar(p, lead, item.title);
    } else {
        QPainterPath tile;
        tile.addRoundedRect(lead, kGroupTileCorner, kGroupTileCorner);
        p.fillPath(tile, ui::withAlphaF(ui::AccentScope::of(widget).solid, kSelectedTint));
        ui::paintIcon(p, QStringLiteral("people"), lead.adjusted(10, 10, -10, -10),
                      ui::AccentScope::of(widget).solid, dir);
    }
    start += kPeopleLeading + kPeopleGap;

    // Title (with the invite chip) and subtitle.
    qreal titleEnd = end;
    // Forgets the area of the previous paint first, so a row that no longer has a chip does not
    // keep a clickable spot.
    chips_.erase(index.row());
    if (item.placeholder) {
        const QString chip =
            peopleTexts(widget, [](const l10n::Strings& s) { return s.friendsInviteChip(); });
        const QFont chipFont = scale.caption.withWeight(600).font();
        const qreal chipWidth =
            QFontMetricsF(chipFont).horizontalAdvance(chip) + 2 * kChipPad + kChipIcon + 4;
        // The title gives way so that the chip stays visible. With 196 pixels of room and a chip
        // 80 wide, 110 remain: a title of 150 is elided to 110, while one of 60 keeps its width
        // and the chip follows 6 pixels after it.
        const qreal titleWidth = std::min(QFontMetricsF(titleFont).horizontalAdvance(item.title) + 1,
                                          std::max<qreal>(0, end - start - chipWidth - 6));
        const QRectF chipBox =
            visual(QRectF(start + titleWidth + 6, top + (titleH - kChipHeight) / 2, chipWidth, kChipHeight));
        QPainterPath capsule;
        capsule.addRoundedRect(chipBox, kChipHeight / 2.0, kChipHeight / 2.0);
        p.fillPath(capsule, t.accentSoft);
        // chipBox is already mirrored, so the sides for the icon and the text are chosen by
        // direction here and not passed through visual again.
        const QRectF iconBox(
            dir == Qt::RightToLeft ? chipBox.right() - kChipPad - kChipIcon : chipBox.left() + kChipPad,
            chipBox.center().y() - kChipIcon / 2.0, kChipIcon, kChipIcon);
        ui::paintIcon(p, QStringLiteral("person_add_alt"), iconBox, t.accent, dir);
        const QRectF textBox = dir == Qt::RightToLeft
                                   ? chipBox.adjusted(kChipPad, 0, -(kChipPad + kChipIcon + 4), 0)
                                   : chipBox.adjusted(kChipPad + kChipIcon + 4, 0, -kChipPad, 0);
        peopleLine(p, textBox, chip, chipFont, t.accent, dir);
        // Stored in viewport coordinates, rounded outwards to whole pixels, for the mouse handler
        // to test.
        chips_[index.row()] = chipBox.toAlignedRect();
        titleEnd = start + titleWidth;
    }
    const QColor titleColor = item.archived ? t.textSecondary : t.text;
    peopleLine(p, visual(QRectF(start, top, std::max<qreal>(0, titleEnd - start), titleH)), item.title,
               titleFont, titleColor, dir, item.archived);
    const qreal subtitleRoom = std::max<qreal>(0, (pillsBesideTitle ? subtitleEnd : end) - start);
    QString subtitle;
    if (twoLines) {
        // Too long for one line even on its own: it wraps onto a second, the row taller by one.
        const QRectF box = visual(QRectF(start, top + titleH, subtitleRoom, subtitleH));
        const QFontMetricsF metrics(subtitleFont);
        // Measures the wrapped text in a box of practically unlimited height, to learn how many
        // lines it really needs.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, subtitleRoom, 1e6),
                                                   Qt::TextWordWrap | Qt::AlignLeft, item.subtitle);
        p.setFont(subtitleFont);
        p.setPen(t.textSecondary);
        p.setLayoutDirection(ui::detectTextDirection(item.subtitle).value_or(dir));
        const Qt::Alignment align =
            (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop;
        p.drawText(box, align | Qt::TextWordWrap, item.subtitle);
        // With a line spacing of 17, a height of 34 makes 2 lines and fits, while 51 makes 3 and
        // does not. In that case an empty text is noted as shown, which differs from the full
        // subtitle.
        const bool fits = qRound(needed.height() / metrics.lineSpacing()) <= 2;
        subtitle = fits ? item.subtitle : QString();
    } else {
        subtitle = peopleLine(p, visual(QRectF(start, top + titleH, subtitleRoom, subH)), item.subtitle,
                              subtitleFont, t.textSecondary, dir);
    }
    // The view's own widget: the text-fit check reads what its rows had to shorten.
    auto* view = const_cast<QWidget*>(widget);
    if (view != nullptr) {
        // The slot name has to match the one in forget(), which overwrites these notes when the
        // rows change.
        const QByteArray slot = "subtitle-" + QByteArray::number(index.row());
        ui::noteTextFit(view, slot.constData(), item.subtitle, subtitle);
    }
    p.restore();
    // Drawn after the restore, so neither the fade of an archived row nor the card's clip affects
    // the focus frame. The inset of 1 keeps the 2 pixel pen inside the row.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setPen(QPen(t.accent, 2));
        painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

// -------------------------------------------------------------------------------------------------
// Card

PeopleListCard::PeopleListCard(QWidget* content, QWidget* parent) : QWidget(parent) {
    // The area outside the rounded corners is left unpainted and shows what lies behind the card.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(0);
    // The layout makes the content a child of this card, which owns it from then on. The delegate
    // also relies on that parent chain to find the card and clip its rows.
    layout->addWidget(content);
}

void PeopleListCard::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, ui::AppCard::kRadius, ui::AppCard::kRadius);
    p.fillPath(path, t.surface);
    p.setPen(QPen(t.hairline, 1));
    p.drawPath(path);
}

// -------------------------------------------------------------------------------------------------
// View

PeopleListView::PeopleListView(QWidget* parent) : QListView(parent) {
    model_ = new PeopleRowModel(this);
    delegate_ = new PeopleRowDelegate(this);
    // Reading a row aloud may create its pills before it was ever painted; paint then uses the
    // same widget.
    model_->spokenBalances = [this](int row) {
        return delegate_->pillsFor(row, model_->row(row))->accessibleName();
    };
    setModel(model_);
    setItemDelegate(delegate_);
    // A row whose subtitle wraps is one line taller.
    setUniformItemSizes(false);
    setMouseTracking(true);
    // Without tracking, moves arrive only while a button is held, and hovering would not highlight
    // rows.
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // The selected look comes from the row data. The current index still works and serves the
    // keyboard.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
}

void PeopleListView::setRows(QList<PeopleRow> rows) {
    // Has to come before the new rows are measured or painted, because the caches go by row number
    // and would put old balances on new entries. The highlight is cleared for the same reason.
    delegate_->forget();
    delegate_->highlightedRow = -1;
    model_->setRows(std::move(rows));
    fitRows();
}

// Fixes the height to the sum of the row heights, each with its own wrapping; without rows it is
// 0. The view never scrolls, so a sum that is too small would cut off the last rows.
void PeopleListView::fitRows() {
    int height = 0;
    for (int row = 0; row < model_->rowCount(); ++row) {
        height += delegate_->rowHeight(model_->row(row), width());
    }
    setFixedHeight(height);
    updateGeometry();
}

void PeopleListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A subtitle may wrap at the new width, or no longer.
    if (event->size().width() != event->oldSize().width()) {
        fitRows();
        scheduleDelayedItemsLayout();
    }
}

void PeopleListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // Large desktop text makes the rows taller.
    if (event->type() == QEvent::FontChange) {
        fitRows();
        // The new height is not enough: the row positions inside the view must be laid out again
        // from fresh size hints.
        scheduleDelayedItemsLayout();
    }
}

QSize PeopleListView::sizeHint() const {
    // Counts every row as unwrapped. The height in effect is the fixed one from fitRows, so this
    // is just a hint.
    return {PeopleRowDelegate::kRowHeight * 4, model_->rowCount() * delegate_->rowHeight()};
}

// Finds a row by the key that peopleRowKey builds, searching from the top, and gives -1 when none
// matches.
int PeopleListView::rowOf(const QString& key) const {
    for (int i = 0; i < model_->rowCount(); ++i) {
        if (peopleRowKey(model_->row(i)) == key) {
            return i;
        }
    }
    return -1;
}

void PeopleListView::activate(int row) {
    // Also covers the row -1 of an invalid index, and a view whose onOpen was not set.
    if (row < 0 || row >= model_->rowCount() || !onOpen) {
        return;
    }
    onOpen(model_->row(row));
}

void PeopleListView::setHighlight(int row) {
    // Mouse moves arrive constantly, so an unchanged row ends here without a repaint. A change
    // repaints the viewport, which covers both the old and the new row.
    if (row == delegate_->highlightedRow) {
        return;
    }
    delegate_->highlightedRow = row;
    viewport()->update();
}

void PeopleListView::mouseMoveEvent(QMouseEvent* event) {
    // Off the rows the index is invalid and its row is -1, which clears the highlight.
    setHighlight(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void PeopleListView::leaveEvent(QEvent* event) {
    // With keyboard focus the highlight goes back to the current row, so the keyboard user keeps
    // their place.
    setHighlight(hasFocus() ? currentIndex().row() : -1);
    QListView::leaveEvent(event);
}

void PeopleListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Other buttons and presses beside the rows are consumed without moving the current row; the
    // menu is handled in contextMenuEvent.
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    setCurrentIndex(index);
    const PeopleRow& row = model_->row(index.row());
    // The action icon is drawn on the highlighted row alone, so its area counts as a target there
    // and nowhere else.
    const bool onAction = index.row() == delegate_->highlightedRow &&
                          PeopleRowDelegate::actionRect(visualRect(index), layoutDirection()).contains(pos);
    // The invite targets come before opening the row. A press on one is used up even without an
    // onInvite callback, so it never opens the row instead.
    if (row.placeholder && (onAction || delegate_->chipRect(index.row()).contains(pos))) {
        if (onInvite) {
            onInvite(row);
        }
        event->accept();
        return;
    }
    activate(index.row());
    event->accept();
}

void PeopleListView::keyPressEvent(QKeyEvent* event) {
    // Is -1 when no row is current; the keys below then fall through to the base class.
    const int row = currentIndex().row();
    if ((event->key() == Qt::Key_Menu ||
         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) &&
        row >= 0) {
        openMenu(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        row >= 0) {
        activate(row);
        event->accept();
        return;
    }
    // The base class moves the current index for keys such as the arrows, so the highlight can
    // follow only after it has run.
    QListView::keyPressEvent(event);
    setHighlight(currentIndex().row());
}

void PeopleListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // A right click on a row opens its menu at the pointer. Otherwise, as with a request from the
    // keyboard, the menu opens at the centre of the current row, if there is one.
    if (index.isValid() && event->reason() == QContextMenuEvent::Mouse) {
        openMenu(index.row(), event->globalPos());
    } else if (currentIndex().isValid()) {
        openMenu(currentIndex().row(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
    }
    event->accept();
}

void PeopleListView::wheelEvent(QWheelEvent* event) {
    // The list is as tall as its rows: the page scrolls, not the list.
    event->ignore();
}

void PeopleListView::openMenu(int row, QPoint global) {
    if (!menuFor || row < 0 || row >= model_->rowCount()) {
        return;
    }
    std::vector<ui::MenuAction> actions = menuFor(model_->row(row));
    // A row whose menu has no entries opens nothing, rather than an empty popup.
    if (actions.empty()) {
        return;
    }
    // The menu runs as a spawned coroutine, so the event handler returns while it is still open.
    // The actions are moved in because nothing here needs them afterwards.
    core::spawn(ui::showAnchoredMenu(this, std::move(actions), global), QStringLiteral("people menu"));
}

}  // namespace tobrix::people
