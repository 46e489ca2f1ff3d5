/*
 * Draws and drives a list whose rows are painted instead of built from child widgets. The model
 * holds the items, the delegate paints one row at a time, and the view turns pointer, keyboard and
 * menu events into callbacks. Inline controls appear on one highlighted row, chosen by hover or
 * keyboard focus; the view hands that row and its actions to the delegate before repainting.
 * Painting and hit testing take the control boxes from the same function, so both have to count
 * and order the controls alike. In fit mode the list is as tall as its rows and leaves scrolling
 * to the page around it.
 */
#include "ui/src/widgets/row_list.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "core/src/util/async.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

namespace {

constexpr int kPadX = 16;
constexpr int kRowListGap = 12;
constexpr int kLeading = 40;
constexpr int kTintGlyph = 18;
constexpr qreal kTintAlpha = 0.14;
constexpr qreal kTintRadius = 12;

// The language code that amounts are formatted in; without a scope or translator for the widget it
// falls back to English.
QString languageOf(const QWidget* widget) {
    const l10n::StringsScope* scope = l10n::StringsScope::find(widget);
    return scope != nullptr && scope->translator() ? scope->translator()->code() : QStringLiteral("en");
}

// One line of text elided into `area`, in its own direction, aligned to the interface's start.
void drawLine(QPainter& p, const QRectF& area, const QString& text, const QFont& font, const QColor& color,
              Qt::LayoutDirection interface, bool strikeOut = false) {
    QFont f = font;
    f.setStrikeOut(strikeOut);
    const QFontMetricsF metrics(f);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, area.width());
    p.setFont(f);
    p.setPen(color);
    // Text for which detection finds no direction takes the interface's.
    const Qt::LayoutDirection own = detectTextDirection(text).value_or(interface);
    p.setLayoutDirection(own);
    // AlignAbsolute stops Qt from mirroring the alignment with the painter's direction. Without it
    // an Arabic title in an English list would jump to the right edge.
    const Qt::Alignment align = (interface == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignAbsolute | Qt::AlignVCenter;
    p.drawText(area, align | Qt::TextSingleLine, shown);
}

struct MoneyRuns {
    QString main;
    QString decimals;
    QString tail;
    QFont mainFont;
    QFont decimalsFont;
    qreal width = 0;
};

// Measures the runs at full size. Sign, head and tail share the integer font and the decimals have
// their own, so the width is a sum over two sets of metrics.
MoneyRuns moneyRuns(const MoneyText& text, const MoneyTextSpec& spec) {
    MoneyRuns r;
    r.main = text.sign + text.head;
    r.decimals = text.decimals;
    r.tail = text.tail;
    r.mainFont = spec.integerStyle.font();
    r.decimalsFont = spec.decimalsStyle.font();
    const QFontMetricsF mm(r.mainFont);
    const QFontMetricsF dm(r.decimalsFont);
    r.width = mm.horizontalAdvance(r.main) + dm.horizontalAdvance(r.decimals) + mm.horizontalAdvance(r.tail);
    return r;
}

// One left-to-right run, ending at the end edge of `area`, scaled down when it does not fit.
void drawMoney(QPainter& p, const QRectF& area, const MoneyRuns& r, const QColor& color,
               Qt::LayoutDirection dir) {
    // Shrinks but never enlarges: runs 120 wide in an area of 90 get 0.75, and an amount that fits
    // stays at 1.
    const qreal scale = r.width > area.width() && r.width > 0 ? area.width() / r.width : 1;
    const qreal total = r.width * scale;
    const qreal x = dir == Qt::RightToLeft ? area.left() : area.right() - total;
    const QFontMetricsF mm(r.mainFont);
    p.save();
    // As the Money widget draws its runs: one left-to-right run, or a leading sign would follow
    // the digits in a right-to-left paragraph.
    p.setLayoutDirection(Qt::LeftToRight);
    p.translate(x, area.center().y());
    p.scale(scale, scale);
    // The origin is now the vertical centre of the area, so the baseline goes below it to centre
    // the line: ascent 14 and descent 4 give 5, and the text spans from 9 above to 9 below.
    const qreal baseline = (mm.ascent() - mm.descent()) / 2;
    qreal pen = 0;
    p.setPen(color);
    p.setFont(r.mainFont);
    p.drawText(QPointF(pen, baseline), r.main);
    pen += mm.horizontalAdvance(r.main);
    if (!r.decimals.isEmpty()) {
        p.setFont(r.decimalsFont);
        p.setPen(fade(color, 0.7));
        p.drawText(QPointF(pen, baseline), r.decimals);
        pen += QFontMetricsF(r.decimalsFont).horizontalAdvance(r.decimals);
        p.setPen(color);
    }
    if (!r.tail.isEmpty()) {
        p.setFont(r.mainFont);
        p.drawText(QPointF(pen, baseline), r.tail);
    }
    p.restore();
}

// Rows are coloured by sign only when signedAmount asks for it. Zero is tested before the sign,
// since the last line would count it as positive.
QColor amountColor(const RowItem& item, const TobrixTokens& t) {
    if (!item.signedAmount || !item.amount) {
        return t.text;
    }
    if (item.amount->cents == 0) {
        return t.neutral;
    }
    return item.amount->cents < 0 ? t.danger : t.positive;
}

}  // namespace

// Takes the first that applies: the row's own spoken text, then the pending entry with its status,
// then title and subtitle, where "Lunch" and "Today" become "Lunch, Today".
QString RowItem::spokenLabel(const l10n::Strings& strings) const {
    if (!spoken.isEmpty()) {
        return spoken;
    }
    if (pending) {
        return pending->shownTitle() + QStringLiteral(", ") + pending->statusText(strings);
    }
    return subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle;
}

void RowListModel::setRows(std::vector<RowItem> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Changes the rows in place, matched by position and not by key. There is no reset, so the view
// keeps its current row, as long as that row remains, where setRows() would drop it. A new row at
// the front therefore shows up as changes along the list plus one insertion at the end.
void RowListModel::updateRows(std::vector<RowItem> rows) {
    const std::size_t kept = std::min(rows_.size(), rows.size());
    std::optional<std::pair<std::size_t, std::size_t>> changed;
    for (std::size_t i = 0; i < kept; ++i) {
        if (!(rows_[i] == rows[i])) {
            rows_[i] = std::move(rows[i]);
            // Widens one span instead of signalling row by row: changes in rows 1 and 3 are
            // announced as 1 to 3, row 2 included.
            changed = std::pair{changed ? changed->first : i, i};
        }
    }
    if (changed) {
        Q_EMIT dataChanged(index(static_cast<int>(changed->first)), index(static_cast<int>(changed->second)));
    }
    if (rows.size() > rows_.size()) {
        // The begin call has to come before the vector grows. With 3 old and 5 new rows it
        // announces 3 to 4 and takes just those two from the new vector; the first 3 were dealt
        // with in the loop above.
        beginInsertRows(QModelIndex(), static_cast<int>(rows_.size()), static_cast<int>(rows.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(kept)),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
    } else if (rows.size() < rows_.size()) {
        beginRemoveRows(QModelIndex(), static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
}

// A linear search: the first match wins, and -1 means that no row has the key.
int RowListModel::rowOf(const QString& key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: with a valid parent Qt asks for the children of a row, and there are none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const RowItem& item = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return item.pending ? item.pending->shownTitle() : item.title;
        case Qt::AccessibleTextRole: {
            if (!item.spoken.isEmpty()) {
                return item.spoken;
            }
            // The model is no widget, so the search for a translator starts at its parent. The
            // row's own spoken text needs no translator, which is why it is answered before this.
            const l10n::StringsScope* scope = l10n::StringsScope::find(parent());
            if (scope && scope->translator()) {
                return item.spokenLabel(l10n::Strings(scope->translator()));
            }
            return item.title;
        }
        default:
            return {};
    }
}

// Places the boxes side by side in left-to-right terms, then mirrors each one for right to left.
// The last box reaches 8 into the side padding of 16, so in a row 400 wide it ends at 392. Index 0
// is the box farthest from the end edge, and both painting and hit testing rely on that order.
std::vector<QRect> RowDelegate::actionRects(const QRect& rect, int count, Qt::LayoutDirection direction) {
    std::vector<QRect> out;
    const int y = rect.top() + (rect.height() - kActionSize) / 2;
    int x = rect.width() - kPadX + 8 - count * kActionSize;
    for (int i = 0; i < count; ++i) {
        const QRect logical(x + i * kActionSize, 0, kActionSize, kActionSize);
        QRect visual = rtl::rect(direction, rect.width(), logical);
        visual.translate(rect.left(), y);
        out.push_back(visual);
    }
    return out;
}

// Only stores the state; the caller has to repaint the viewport afterwards.
void RowDelegate::setHighlight(int row, std::vector<RowAction> actions, bool pressed) {
    highlighted_ = row;
    actions_ = std::move(actions);
    pressed_ = pressed;
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // As a list row: 12 above and below two lines of text, at least 64; larger text grows it.
    const TobrixTypeScale& scale = TobrixTypeScale::of(option.widget);
    // Lines of 26.4 and 20.2 plus 24 give 70.6, rounded up to 71 so that the text is not cut.
    const qreal text = scale.callout.shownLineHeight() + scale.footnote.shownLineHeight() + 24;
    return {option.rect.width(), std::max(kRowHeight, static_cast<int>(std::ceil(text)))};
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    // The cast relies on the view using a RowListModel directly; a proxy model in between would
    // break it.
    const auto* model = static_cast<const RowListModel*>(index.model());
    const RowItem& item = model->row(index.row());
    const QWidget* widget = option.widget;
    const TobrixTokens& t = TobrixTokens::of(widget);
    const TobrixTypeScale& scale = TobrixTypeScale::of(widget);
    const Qt::LayoutDirection dir = option.direction;
    const QRect r = option.rect;
    const qreal w = r.width();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool highlighted = index.row() == highlighted_;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    // A pending row gets no highlight fill. With fillsRest_ off, a row at rest is left unpainted
    // and whatever lies under the list shows through.
    if (highlighted && !item.pending) {
        p.fillRect(r, t.surfaceStrong);
    } else if (fillsRest_) {
        p.fillRect(r, t.surface);
    }
    const bool leading = !item.avatarName.isEmpty() || !item.icon.isEmpty() || !item.category.isEmpty() ||
                         !item.tintIcon.isEmpty();
    if (index.row() > 0 || item.dividerAbove) {
        // The line starts where the title does after a standard leading element: 16 + 40 + 12 =
        // 68, or 16 without one. It uses the fixed 40 and not leadingSize, so the dividers of such
        // rows line up.
        const int indent = leading ? kPadX + kLeading + kRowListGap : kPadX;
        QRectF line = rtl::rect(dir, w, QRectF(indent, 0, w - indent, 0.5));
        line.translate(r.topLeft());
        p.fillRect(line, t.hairline);
    }
    // The layout below is written left to right, from 0 to w; this mirrors a box when needed and
    // moves it to the row's place. Boxes from actionRects() have had both done and must not pass
    // through it again.
    auto visual = [&](const QRectF& logical) { return rtl::rect(dir, w, logical).translated(r.topLeft()); };

    // The two edges close in on the title: each element takes its width and gap off one side, and
    // the title gets what is left. The order of the blocks below therefore matters, above all for
    // the amount, whose limit depends on the room remaining.
    qreal start = kPadX;
    qreal end = w - kPadX;
    const qreal midY = r.height() / 2.0;

    // End controls first: the status of a pending row, else inline actions or the chevron.
    if (item.pending) {
        const l10n::StringsScope* scope = l10n::StringsScope::find(widget);
        const QString status = scope && scope->translator()
                                   ? item.pending->statusText(l10n::Strings(scope->translator()))
                                   : QString();
        const QColor statusColor = t.*item.pending->statusRole();
        const QFont font = scale.caption.withSize(12).font();
        // One unit of slack, so that rounding does not make drawLine() elide a status that just
        // fits.
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(status) + 1;
        drawLine(p, visual(QRectF(end - textWidth, 0, textWidth, r.height())), status, font, statusColor,
                 dir);
        // In a row 400 wide with a textWidth of 50, the text runs from 334 to 384, the icon from
        // 314 to 330, and the edge lands on 302.
        end -= textWidth + 4;
        paintIcon(p, item.pending->statusIcon(), visual(QRectF(end - 16, midY - 8, 16, 16)), statusColor,
                  dir);
        end -= 16 + kRowListGap;
        // Set after the status is drawn, so that status and icon keep full strength while the rest
        // of the row is dimmed. The restore() near the end lifts it.
        p.setOpacity(PendingRow::kMainOpacity);
    } else if (highlighted && (!actions_.empty() || showsMore_)) {
        const int more = showsMore_ ? 1 : 0;
        const int count = static_cast<int>(actions_.size()) + more;
        const std::vector<QRect> rects = actionRects(r, count, dir);
        if (showsMore_) {
            const QRectF box = rects[0];
            const qreal g = kMoreGlyph / 2.0;
            paintIcon(p, QStringLiteral("more_horiz"),
                      QRectF(box.center().x() - g, box.center().y() - g, kMoreGlyph, kMoreGlyph),
                      t.textTertiary, dir);
        }
        for (std::size_t i = 0; i < actions_.size(); ++i) {
            // The more box, when shown, is index 0 and shifts the actions by one;
            // mousePressEvent() counts the same way.
            const QRectF box = rects[i + static_cast<std::size_t>(more)];
            const QRectF glyph(box.center().x() - 9, box.center().y() - 9, 18, 18);
            paintIcon(p, actions_[i].icon, glyph, actions_[i].destructive ? t.danger : t.textSecondary, dir);
        }
        // The start of the first box as actionRects() computes it, less a gap of 4 before the
        // text.
        end = w - kPadX + 8 - static_cast<qreal>(count) * kActionSize - 4;
    } else if (item.showChevron) {
        paintIcon(p, QStringLiteral("chevron_right"), visual(QRectF(end - 13, midY - 6.5, 13, 13)),
                  t.textTertiary, dir);
        end -= 13 + 6;
    }

    // Leading avatar or glyph.
    if (!item.avatarName.isEmpty()) {
        paintAvatar(p, visual(QRectF(start, midY - kLeading / 2.0, kLeading, kLeading)), item.avatarName);
        start += kLeading + kRowListGap;
    } else if (!item.icon.isEmpty()) {
        const QRectF box = visual(QRectF(start, midY - kLeading / 2.0, kLeading, kLeading));
        p.setPen(Qt::NoPen);
        p.setBrush(t.surfaceRaised);
        p.drawRoundedRect(box, 12, 12);
        paintIcon(p, item.icon, box.adjusted(8, 8, -8, -8), t.textSecondary, dir);
        start += kLeading + kRowListGap;
    } else if (!item.category.isEmpty() || !item.tintIcon.isEmpty()) {
        // Category badges and tinted glyphs take the size set on the row; avatars and plain icons
        // use the fixed 40.
        const qreal size = item.leadingSize;
        const QRectF box = visual(QRectF(start, midY - size / 2.0, size, size));
        p.setPen(Qt::NoPen);
        if (!item.category.isEmpty()) {
            // As CategoryIcon: a round badge in the category's tint, its glyph at half the size.
            const CategoryStyle& style = CategoryStyles::of(item.category);
            p.setBrush(style.tintFor(t.isDark()));
            p.drawEllipse(box);
            const qreal glyph = size / 2.0;
            paintIcon(p, style.icon,
                      QRectF(box.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                      style.color);
        } else {
            // The role points to a colour member of the tokens, so the colour comes from the theme
            // in use. A null role falls back to the secondary text colour.
            const QColor color = item.tintRole ? t.*item.tintRole : t.textSecondary;
            p.setBrush(withAlphaF(color, kTintAlpha));
            p.drawRoundedRect(box, kTintRadius, kTintRadius);
            const qreal g = kTintGlyph / 2.0;
            paintIcon(p, item.tintIcon, QRectF(box.center() - QPointF(g, g), QSizeF(kTintGlyph, kTintGlyph)),
                      color, dir);
        }
        start += size + kRowListGap;
    }

    // The amount at the end of the text.
    const std::optional<PendingAmount> amount = item.pending ? item.pending->amount : item.amount;
    if (amount) {
        const MoneyText text = buildMoneyText(amount->cents, amount->currency, languageOf(widget), false,
                                              MoneySignStyle::signed_);
        const MoneyRuns runs =
            moneyRuns(text, item.pending ? MoneyTextSpec{scale.subhead, scale.footnote, scale.subhead}
                                         : scale.moneyRow);
        const qreal room = end - start;
        // The amount may take 60% of the room, or all but 40 of it in a pending row, with a floor
        // of 24 for narrow rows. With a room of 297 the limit is 178.2, and an amount measuring
        // 200 is then scaled by 0.891 in drawMoney(). A row's own amountMaxWidth can lower the
        // limit further.
        qreal maxWidth = item.pending ? std::max<qreal>(24, room - 40) : std::max<qreal>(24, room * 0.6);
        if (item.amountMaxWidth > 0) {
            maxWidth = std::min<qreal>(maxWidth, item.amountMaxWidth);
        }
        const qreal width = std::min(runs.width, maxWidth);
        // A pending amount keeps the plain text colour; otherwise an explicit role wins over the
        // colour by sign.
        const QColor color =
            item.pending ? t.text : (item.amountRole ? t.*item.amountRole : amountColor(item, t));
        drawMoney(p, visual(QRectF(end - width, 0, width, r.height())), runs, color, dir);
        end -= width + kRowListGap;
    }

    // Title and subtitle.
    const QString title = item.pending ? item.pending->shownTitle() : item.title;
    const QColor titleColor = item.muted ? t.textSecondary : t.text;
    const qreal textWidth = std::max<qreal>(0, end - start);
    if (item.pending) {
        drawLine(p, visual(QRectF(start, 0, textWidth, r.height())), title, scale.subhead.font(), titleColor,
                 dir);
    } else {
        const QFont titleFont = scale.callout.withWeight(600).font();
        if (item.muted) {
            // The leading element and the amount are already painted, so this fades just the title
            // and subtitle.
            p.setOpacity(0.75);
        }
        if (item.subtitle.isEmpty()) {
            drawLine(p, visual(QRectF(start, 0, textWidth, r.height())), title, titleFont, titleColor, dir,
                     item.strikethrough);
        } else {
            const qreal titleH = scale.callout.shownLineHeight();
            const qreal subH = scale.footnote.shownLineHeight();
            // Centres the two lines as one block: heights of 22 and 18 in a row of 64 start at 12.
            const qreal top = (r.height() - titleH - subH) / 2;
            drawLine(p, visual(QRectF(start, top, textWidth, titleH)), title, titleFont, titleColor, dir,
                     item.strikethrough);
            drawLine(p, visual(QRectF(start, top + titleH, textWidth, subH)), item.subtitle,
                     scale.footnote.font(), t.textSecondary, dir);
        }
    }
    // Restored before the focus frame, so that a dimmed row still gets the frame at full opacity.
    // The pen is 2 wide and centred on its path, so the inset of 1 keeps the stroke inside the
    // row.
    p.restore();
    if (focused) {
        painter->save();
        painter->setPen(QPen(t.accent, 2));
        painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

// ---------------------------------------------------------------------------------------------
// RowListView

RowListView::RowListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("rowList"));
    model_ = new RowListModel(this);
    delegate_ = new RowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    // Lets Qt measure one row and use its size for the others. fitHeight() depends on the same
    // rule when it multiplies the height of row 0.
    setUniformItemSizes(true);
    // Without tracking, move events arrive only while a button is down, and hovering would not
    // highlight a row.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (onActivated && index.isValid()) {
            HapticsScope::play(this);
            onActivated(index.row());
        }
    });
    // After a reset the old row numbers mean nothing, so the highlight is dropped before the
    // height is fitted.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        setHighlight(-1);
        fitHeight();
    });
    // The highlight can stay here: updateRows() adds rows at the end, so the numbers of the
    // existing ones still hold. A removal may take the highlighted row away, so the next handler
    // clears it.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { fitHeight(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
        setHighlight(-1);
        fitHeight();
    });
}

void RowListView::setMore(QString label, std::function<void(int)> onMore) {
    moreLabel_ = std::move(label);
    onMore_ = std::move(onMore);
    // The delegate has to know, because the more box takes room and shifts the other boxes. An
    // empty function turns it off.
    delegate_->setShowsMore(static_cast<bool>(onMore_));
    viewport()->update();
}

// Has to yield the boxes that paint() uses for a highlighted row that is not pending: the more
// control first, if there is one, then the actions.
std::vector<QRect> RowListView::controlRects(const QRect& rect, int row) const {
    const int more = onMore_ ? 1 : 0;
    return RowDelegate::actionRects(rect, static_cast<int>(actionsOf(row).size()) + more, layoutDirection());
}

void RowListView::setOnCard(bool onCard) {
    delegate_->setFillsRest(!onCard);
    viewport()->update();
}

void RowListView::setFitToRows(bool fit) {
    fit_ = fit;
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, fit ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    fitHeight();
}

void RowListView::fitHeight() {
    if (!fit_) {
        return;
    }
    const int rows = model_->rowCount();
    // Five rows of 64 give 320. The empty list is handled apart because sizeHintForRow(0) returns
    // -1 when there is no row 0.
    setFixedHeight(rows > 0 ? rows * sizeHintForRow(0) : 0);
    updateGeometry();
}

QSize RowListView::sizeHint() const {
    if (!fit_) {
        return QListView::sizeHint();
    }
    const int rows = model_->rowCount();
    // The height matches what fitHeight() sets; the width is a nominal four row heights.
    return {RowDelegate::kRowHeight * 4, rows > 0 ? rows * sizeHintForRow(0) : 0};
}

QSize RowListView::minimumSizeHint() const {
    return fit_ ? sizeHint() : QListView::minimumSizeHint();
}

void RowListView::wheelEvent(QWheelEvent* event) {
    if (fit_) {
        // As tall as its rows: the page scrolls, not the list.
        event->ignore();
        return;
    }
    QListView::wheelEvent(event);
}

// Empty for a row out of range, for a pending row and when actionsFor is not set, so callers may
// pass -1.
std::vector<RowAction> RowListView::actionsOf(int row) const {
    if (row < 0 || row >= model_->rowCount() || !actionsFor || model_->row(row).pending) {
        return {};
    }
    return actionsFor(row);
}

// The first destructive action is the one the Delete key runs. It is returned as a copy, which
// stays usable even if its callback replaces the rows.
std::optional<RowAction> RowListView::deleteActionFor(int row) const {
    for (const RowAction& action : actionsOf(row)) {
        if (action.destructive) {
            return action;
        }
    }
    return std::nullopt;
}

// Hands the delegate a copy of the row's actions, so painting does not call actionsFor. A press
// asks for them again, so actionsFor has to give the same answer for an unchanged row, or the
// icons drawn and the actions run would differ.
void RowListView::setHighlight(int row) {
    if (row == highlighted_ && pressed_ == (pressedRow_ == row)) {
        return;
    }
    highlighted_ = row;
    delegate_->setHighlight(row, actionsOf(row), pressedRow_ == row);
    viewport()->update();
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
    // Where there is no row, indexAt() gives an invalid index whose row is -1, and that clears the
    // highlight.
    setHighlight(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void RowListView::leaveEvent(QEvent* event) {
    // With focus, the highlight goes back to the current row, so the keyboard user still sees its
    // controls. focusOutEvent() is the counterpart that spares a hovered row.
    if (!hasFocus()) {
        setHighlight(-1);
    } else {
        setHighlight(currentIndex().row());
    }
    QListView::leaveEvent(event);
}

void RowListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Controls answer only on the highlighted row, since no other row shows them.
    if (event->button() == Qt::LeftButton && index.isValid() && index.row() == highlighted_) {
        // actionsFor is asked here and again inside controlRects(). Both answers must have the
        // same length, because boxes and actions are matched by index below.
        const std::vector<RowAction> actions = actionsOf(index.row());
        const std::vector<QRect> rects = controlRects(visualRect(index), index.row());
        const std::size_t more = onMore_ ? 1 : 0;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(pos)) {
                HapticsScope::play(this);
                // With a more control and two actions, box 0 is more, and boxes 1 and 2 stand for
                // actions[0] and actions[1].
                if (i < more) {
                    onMore_(index.row());
                } else if (actions[i - more].onTap) {
                    actions[i - more].onTap();
                }
                // Returns without calling the base class, so pressing a control does not itself
                // move the current row or set pressedRow_.
                event->accept();
                return;
            }
        }
    }
    // Skipping the base class keeps a right press from moving the current row.
    if (event->button() == Qt::RightButton) {
        // The menu opens from the context-menu event.
        event->accept();
        return;
    }
    pressedRow_ = index.row();
    QListView::mousePressEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared first, because the base class emits clicked from its release handler and onActivated
    // then runs with no row marked as pressed.
    pressedRow_ = -1;
    QListView::mouseReleaseEvent(event);
}

void RowListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().row();
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        event->modifiers() == Qt::NoModifier && row >= 0) {
        // Without a destructive action the key is not consumed and goes on to the base class
        // below.
        if (const auto action = deleteActionFor(row)) {
            HapticsScope::play(this);
            if (action->onTap) {
                action->onTap();
            }
            event->accept();
            return;
        }
    }
    if ((event->key() == Qt::Key_Menu ||
         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) &&
        row >= 0) {
        // A key press has no pointer position, so the menu opens at the centre of the current row.
        openMenu(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        event->accept();
        return;
    }
    const bool activation =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Taken over only with a current row and a callback; otherwise the base class gets the key.
    if (activation && row >= 0 && onActivated) {
        HapticsScope::play(this);
        onActivated(row);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // A request from the keyboard, or from a spot without a row, goes to the current row instead.
    // The event is accepted even when there is no current row, so it does not travel on to the
    // parent.
    if (index.isValid() && event->reason() == QContextMenuEvent::Mouse) {
        openMenu(index.row(), event->globalPos());
    } else if (currentIndex().isValid()) {
        openMenu(currentIndex().row(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
    }
    event->accept();
}

void RowListView::openMenu(int row, QPoint global) {
    // An unset menuFor and one that returns nothing are treated alike.
    std::vector<MenuAction> actions = menuFor ? menuFor(row) : std::vector<MenuAction>{};
    if (actions.empty()) {
        // As a list row: without menu entries the more action stands in.
        if (onMore_ && row >= 0 && row < model_->rowCount()) {
            onMore_(row);
        }
        return;
    }
    core::spawn(showAnchoredMenu(this, std::move(actions), global), QStringLiteral("list menu"));
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The current row can also change while the list has no focus, for instance from code, and
    // must not take the highlight from a hovered row then.
    if (hasFocus()) {
        setHighlight(current.row());
        if (fit_ && current.isValid()) {
            // The page scrolls, so it brings the focused row into view.
            for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    const QRect rect = visualRect(current);
                    const QPoint at = viewport()->mapTo(area->widget(), rect.center());
                    // The margin counts from the row's centre: for a row of 64, 32 + 8 = 40 covers
                    // the whole row and 8 beyond it. The loop stops at the nearest scroll area, so
                    // areas further out do not move.
                    area->ensureVisible(at.x(), at.y(), 0, rect.height() / 2 + 8);
                    break;
                }
            }
        }
    }
}

void RowListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // A pointer still over the list keeps its highlight when the focus goes.
    if (!underMouse()) {
        setHighlight(-1);
    }
}

}  // namespace tobrix::ui
