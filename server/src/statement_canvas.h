#pragma once

// A PDF drawn with cairo and pango: text is shaped by HarfBuzz and written with the text it came
// from, so readers that extract or search the PDF get the letters as typed, in every script.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <string>

namespace tobrix::server {

class StatementCanvas {
  public:
    // Pages of width × height units, `dpi` units to the inch; text runs in the document's direction.
    StatementCanvas(double width, double height, double dpi, bool rtl);
    ~StatementCanvas();
    StatementCanvas(const StatementCanvas&) = delete;
    StatementCanvas& operator=(const StatementCanvas&) = delete;

    void setInfo(const QString& title, const QString& creator);
    void newPage();
    void drawImage(const QImage& image, const QRectF& target);
    void drawLine(const QPointF& from, const QPointF& to, const QColor& colour, double width);
    void setFont(const QString& family, double points, int weight);
    void setColour(const QColor& colour);
    // One line in `box`, vertically centred, at its left or right edge, cut with an ellipsis when
    // wider than the box.
    void drawText(const QRectF& box, const QString& text, bool alignRight);
    // Ends the document and gives its bytes.
    QByteArray finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes the fonts in `dir` known to the canvases drawn after this call.
void addCanvasFonts(const std::string& dir);

}  // namespace tobrix::server
