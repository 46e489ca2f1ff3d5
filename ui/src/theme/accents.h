#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tobrix::ui {

// A section's pair of related hues.
struct SectionAccent {
    QColor deep;
    QColor bright;
    QColor solid;
    bool operator==(const SectionAccent&) const = default;

    static const SectionAccent& teal();
    static const SectionAccent& orange();
    static const SectionAccent& emerald();
    static const SectionAccent& violet();
    static const SectionAccent& indigo();
};

struct SectionAccents {
    // The accent of the first segment that names a section; teal when none does.
    static const SectionAccent& forSegments(const QStringList& segments);
    // The accent of a location such as "/groups/42"; teal when it does not parse.
    static const SectionAccent& forLocation(const QString& location);
};

// Carries the current section's accent to everything below its host.
class AccentScope : public QObject {
    Q_OBJECT

  public:
    AccentScope(const SectionAccent& accent, QObject* host);
    const SectionAccent& accent() const { return accent_; }
    // Notifies only when the accent differs by value.
    void setAccent(const SectionAccent& accent);
    // The nearest scope's accent; teal without one.
    static SectionAccent of(const QObject* place);

  Q_SIGNALS:
    void changed();

  private:
    SectionAccent accent_;
};

// The colour and glyph of an expense or income category.
struct CategoryStyle {
    QString id;
    QColor color;
    QString icon;      // glyph name in the outlined icon set
    QString iconName;  // a second name carried with the style
    // The badge tint: the colour at 0.22 on dark sets, 0.14 on light ones.
    QColor tintFor(bool dark) const;
};

struct CategoryStyles {
    static const QList<CategoryStyle>& all();
    // The style of `id` (matched exactly); "general" for anything else.
    static const CategoryStyle& of(const QString& id);
};

}  // namespace tobrix::ui
