#pragma once

#include <QTranslator>

#include "l10n/src/generated/strings.h"

namespace tobrix::l10n {

// Answers the texts Qt's own widgets show (standard dialog buttons, the text-field menu, calendar
// tooltips) from the catalog labels, for languages Qt ships no translation of (Central Kurdish, and
// languages added on the service) and to keep Arabic in step with the catalogs. Texts it has no
// label for are left to the translators installed before it.
class QtTextsTranslator final : public QTranslator {
  public:
    QtTextsTranslator(Strings labels, bool rtl, QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

  private:
    Strings labels_;
    bool rtl_;
};

}  // namespace tobrix::l10n
