/*
 * Draws PDF pages through Cairo into a byte array, with Pango laying out the text. The constructor
 * sets up a surface that streams into the canvas's own State and scales the caller's units to PDF
 * points. The drawing calls then share one Cairo context; the font and colour last set apply to
 * the text that follows. drawText positions a line, and showRun writes each run together with the
 * characters it stands for, so that text can be copied from the PDF. finish completes the document
 * and must come after all drawing, while addCanvasFonts belongs before the first canvas.
 */
#include "server/src/statement_canvas.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tobrix::server {

namespace {

// Cairo's write callback. The closure is the byte array inside State, whose address must not
// change while the surface exists; State lives on the heap for that canvas's whole life.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data),
                                              static_cast<qsizetype>(length));
    return CAIRO_STATUS_SUCCESS;
}

// One font map for the process, made after the bundled fonts were added; used under the
// statement lock only.
PangoFontMap* fontMap() {
    // Created on first use and kept until the process ends, so every canvas shares its loaded
    // fonts.
    static PangoFontMap* map = pango_cairo_font_map_new();
    return map;
}

// Keeps the weight in the range Pango accepts: 0 becomes 100 and 1200 becomes 1000.
PangoWeight pangoWeight(int weight) {
    return static_cast<PangoWeight>(std::clamp(weight, 100, 1000));
}

// Length of a UTF-8 character from its first byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
// stray continuation byte counts as 1, so a caller stepping by the result moves forward on
// malformed text too.
std::size_t codePointLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// The characters of a UTF-8 text in reverse, each keeping its bytes in order.
std::string reversedCharacters(const std::string& text) {
    std::string reversed;
    for (std::size_t i = 0; i < text.size();) {
        // Capped at the bytes left, so a character cut off at the end is not read past the text.
        const std::size_t n = std::min(codePointLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // Each character goes in front of those before it: the bytes 61 C3 A9 come out as C3 A9
        // 61.
        reversed.insert(0, text, i, n);
        i += n;
    }
    return reversed;
}

// A cluster of a run: its glyphs as drawn and the bytes of text they show.
struct Cluster {
    int start = 0;  // bytes [start, end) of the layout's text
    int end = 0;
    int glyphs = 0;     // glyphs drawn
    bool mark = false;  // draws without advancing: a mark over the letter before it
};

// Draws one run at its left edge x on baseline y, telling the PDF which text each cluster shows.
// A mark joins the letter it sits on, and in right-to-left runs each cluster's text is written in
// visual order: readers place a cluster's characters left to right and then turn the line around,
// which gives them back as typed.
void showRun(cairo_t* cr, const char* text, const PangoGlyphItem* run, double x, double y) {
    const PangoGlyphString* string = run->glyphs;
    // Odd embedding levels are right to left in the Unicode bidirectional algorithm.
    const bool rtl = (run->item->analysis.level & 1) != 0;
    const int itemEnd = run->item->offset + run->item->length;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<Cluster> visual;
    std::vector<int> starts;
    double pen = x;
    // Each pass takes one cluster, that is, the neighbouring glyphs with the same log_clusters
    // value. The inner loop consumes at least one glyph, so the outer one ends. log_clusters
    // counts from the start of the item, hence the added offset.
    for (int i = 0; i < string->num_glyphs;) {
        Cluster cluster;
        cluster.start = run->item->offset + string->log_clusters[i];
        bool advances = false;
        for (; i < string->num_glyphs && run->item->offset + string->log_clusters[i] == cluster.start; ++i) {
            const PangoGlyphInfo& info = string->glyphs[i];
            advances = advances || info.geometry.width != 0;
            // Empty and unknown glyphs are not drawn, but their width still moves the pen, and
            // their cluster stays with a glyph count of 0 so that its text is kept.
            if (info.glyph != PANGO_GLYPH_EMPTY && (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) {
                glyphs.push_back(
                    cairo_glyph_t{info.glyph, pen + static_cast<double>(info.geometry.x_offset) / PANGO_SCALE,
                                  y + static_cast<double>(info.geometry.y_offset) / PANGO_SCALE});
                ++cluster.glyphs;
            }
            pen += static_cast<double>(info.geometry.width) / PANGO_SCALE;
        }
        // A cluster that drew nothing is not a mark, even with zero width, so it is not merged
        // into its neighbour.
        cluster.mark = !advances && cluster.glyphs > 0;
        visual.push_back(cluster);
        starts.push_back(cluster.start);
    }
    // The glyphs come in visual order, so in right-to-left runs the starts descend. Sorting them
    // lets each cluster end where the next higher start begins: starts 0, 2 and 5 in an item
    // ending at 7 give [0,2), [2,5) and [5,7).
    std::sort(starts.begin(), starts.end());
    for (Cluster& cluster : visual) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), cluster.start);
        cluster.end = next == starts.end() ? itemEnd : *next;
    }

    // Marks join the cluster before them in reading order.
    std::vector<Cluster> logical;
    // Merges only when the mark's bytes directly follow the previous cluster. A letter [0,2) and a
    // mark [2,4) with one glyph each become [0,4) with two glyphs; a mark that opens a run stays a
    // cluster of its own.
    const auto joinMarks = [&logical](const Cluster& cluster) {
        if (cluster.mark && !logical.empty() && logical.back().end == cluster.start) {
            logical.back().end = cluster.end;
            logical.back().glyphs += cluster.glyphs;
        } else {
            logical.push_back(cluster);
        }
    };
    // Right-to-left clusters are walked backwards so that a letter comes before its marks, then
    // turned round again, because Cairo assigns glyphs to clusters in the order of the glyph
    // array.
    if (rtl) {
        std::for_each(visual.rbegin(), visual.rend(), joinMarks);
        std::reverse(logical.begin(), logical.end());
    } else {
        std::for_each(visual.begin(), visual.end(), joinMarks);
    }

    std::string written;
    std::vector<cairo_text_cluster_t> clusters;
    // The byte and glyph counts of the clusters must add up to exactly the whole text and the
    // whole glyph array, or Cairo rejects the call. Reversing the characters keeps the byte count.
    for (const Cluster& cluster : logical) {
        std::string bytes(text + cluster.start, static_cast<std::size_t>(cluster.end - cluster.start));
        if (rtl) {
            bytes = reversedCharacters(bytes);
        }
        written += bytes;
        clusters.push_back(cairo_text_cluster_t{static_cast<int>(bytes.size()), cluster.glyphs});
    }
    // Set for each run, because font fallback can give the runs of one line different fonts.
    cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
    // No backward flag, even for right-to-left runs: their text was put in visual order above, so
    // text and glyphs advance together.
    cairo_show_text_glyphs(cr, written.data(), static_cast<int>(written.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(),
                           static_cast<int>(clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
}

}  // namespace

// What one canvas owns. The surface holds a pointer to bytes, so bytes has to outlive it.
struct StatementCanvas::State {
    QByteArray bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* font = nullptr;
    double scale = 1;
    bool finished = false;
};

StatementCanvas::StatementCanvas(double width, double height, double dpi, bool rtl)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    // PDF surfaces measure in points, 72 to the inch. At 96 dpi the scale is 0.75, so a width of
    // 800 units makes a page 600 points wide.
    s.scale = 72.0 / dpi;
    s.surface = cairo_pdf_surface_create_for_stream(appendBytes, &s.bytes, width * s.scale, height * s.scale);
    s.cr = cairo_create(s.surface);
    // cairo_create passes on an error of the surface, so this one check covers both.
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("could not start the PDF");
    }
    cairo_scale(s.cr, s.scale, s.scale);
    s.context = pango_font_map_create_context(fontMap());
    // Copies the transformation into the Pango context, so it has to follow cairo_scale.
    pango_cairo_update_context(s.cr, s.context);
    // Font sizes in points over units of 1/dpi inch.
    pango_cairo_context_set_resolution(s.context, dpi);
    pango_context_set_base_dir(s.context, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    s.font = pango_font_description_new();
}

// Destroying a surface that was not finished makes Cairo finish it, which still appends to
// State::bytes. That works because state_ is released after this body has run.
StatementCanvas::~StatementCanvas() {
    State& s = *state_;
    pango_font_description_free(s.font);
    g_object_unref(s.context);
    cairo_destroy(s.cr);
    cairo_surface_destroy(s.surface);
}

void StatementCanvas::setInfo(const QString& title, const QString& creator) {
    cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
    cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_CREATOR, creator.toUtf8().constData());
}

// Ends the current page; colour and scale carry over. The last page needs no call, since finishing
// the surface writes it.
void StatementCanvas::newPage() {
    cairo_show_page(state_->cr);
}

void StatementCanvas::drawImage(const QImage& image, const QRectF& target) {
    // An empty target is skipped, and ruling out a null image also keeps the divisions by its
    // width and height below from being by zero.
    if (image.isNull() || target.isEmpty()) {
        return;
    }
    // This format has the same layout as Cairo's ARGB32, 32-bit native-endian with premultiplied
    // alpha, so rows can be copied as they are.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The PDF is written when the page ends: the surface owns a copy of the pixels.
    cairo_surface_t* source =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width(), pixels.height());
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return;
    }
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards.
    cairo_surface_flush(source);
    unsigned char* rows = cairo_image_surface_get_data(source);
    const int stride = cairo_image_surface_get_stride(source);
    // Copied row by row because the two images may pad their rows to different lengths.
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride, pixels.constScanLine(y),
                    static_cast<std::size_t>(pixels.width()) * 4);
    }
    cairo_surface_mark_dirty(source);
    cairo_t* cr = state_->cr;
    // The matching restore undoes the clip, the transformation and the source, so the colour from
    // setColour survives an image.
    cairo_save(cr);
    cairo_rectangle(cr, target.x(), target.y(), target.width(), target.height());
    cairo_clip(cr);
    cairo_translate(cr, target.x(), target.y());
    // Stretches the image to fill the target, each axis by itself: 200 pixels across 50 units
    // scale by 0.25. The proportions are kept only if the target has them.
    cairo_scale(cr, target.width() / pixels.width(), target.height() / pixels.height());
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    // Drops this function's own reference; Cairo holds its own for as long as the page needs the
    // pixels.
    cairo_surface_destroy(source);
}

// The width is in canvas units. Saving and restoring keeps the line's colour from replacing the
// one set for text.
void StatementCanvas::drawLine(const QPointF& from, const QPointF& to, const QColor& colour, double width) {
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, from.x(), from.y());
    cairo_line_to(cr, to.x(), to.y());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Sizes are in points, not canvas units, and are stored in Pango units of 1/1024: 9.5 points
// become 9728. At 96 dpi a 12 point font is 16 canvas units high, which the 0.75 scale turns back
// into 12 points on the page.
void StatementCanvas::setFont(const QString& family, double points, int weight) {
    pango_font_description_set_family(state_->font, family.toUtf8().constData());
    pango_font_description_set_size(state_->font, static_cast<gint>(points * PANGO_SCALE));
    pango_font_description_set_weight(state_->font, pangoWeight(weight));
}

void StatementCanvas::setColour(const QColor& colour) {
    cairo_set_source_rgba(state_->cr, colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
}

// Draws one line, centred vertically in the box. Text that is too wide is shortened with an
// ellipsis; the height is not a limit, so taller text sticks out equally above and below.
void StatementCanvas::drawText(const QRectF& box, const QString& text, bool alignRight) {
    if (text.isEmpty() || box.width() <= 0) {
        return;
    }
    State& s = *state_;
    PangoLayout* layout = pango_layout_new(s.context);
    // Every line takes the document's direction, whatever its first letter.
    pango_layout_set_auto_dir(layout, FALSE);
    pango_layout_set_font_description(layout, s.font);
    // The width, in Pango units, is what both the ellipsis and the alignment work from; without it
    // neither would have an effect on a single line.
    pango_layout_set_width(layout, static_cast<int>(box.width() * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // Line breaks inside the text are shown as a glyph instead of starting a new line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_alignment(layout, alignRight ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    // Pango ends the text at a NUL: one is drawn as the replacement character and the rest follows.
    QString shown = text;
    shown.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    const QByteArray utf8 = shown.toUtf8();
    pango_layout_set_text(layout, utf8.constData(), static_cast<int>(utf8.size()));

    PangoRectangle extent;
    pango_layout_get_extents(layout, nullptr, &extent);
    const double top = box.y() + (box.height() - static_cast<double>(extent.height) / PANGO_SCALE) / 2;

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
        // Pango gives a null run at the end of a line. continue jumps to the loop condition, so
        // the iterator still moves on.
        if (run == nullptr) {
            continue;
        }
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(iter);
        // Takes the layout's own copy of the text, since the byte offsets in the runs refer to it.
        // Run position and baseline are relative to the layout, so the box's left edge and the
        // centred top are added.
        showRun(s.cr, pango_layout_get_text(layout), run,
                box.x() + static_cast<double>(logical.x) / PANGO_SCALE,
                top + static_cast<double>(baseline) / PANGO_SCALE);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    g_object_unref(layout);
}

// Finishing makes Cairo write the last page and the end of the document through appendBytes, so
// the bytes are complete only after it. A repeated call returns the same bytes.
QByteArray StatementCanvas::finish() {
    State& s = *state_;
    if (!s.finished) {
        cairo_surface_finish(s.surface);
        s.finished = true;
    }
    return s.bytes;
}

// Adds the folder's fonts to the process-wide Fontconfig configuration. It has to run before the
// first StatementCanvas is made, because that creates the shared font map.
void addCanvasFonts(const std::string& dir) {
    FcConfigAppFontAddDir(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(dir.c_str()));
}

}  // namespace tobrix::server
