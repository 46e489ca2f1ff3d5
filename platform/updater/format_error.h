#pragma once

#include <QString>
#include <stdexcept>

namespace tobrix::updater {

// A value the release rules cannot read or write: a version that breaks the version rule, or a
// JSON value without a canonical form. `source` is the offending text.
class FormatError : public std::runtime_error {
  public:
    FormatError(QString message, QString source)
        : std::runtime_error((message + QStringLiteral(": ") + source).toStdString()),
          message_(std::move(message)),
          source_(std::move(source)) {}

    const QString& message() const { return message_; }
    const QString& source() const { return source_; }

  private:
    QString message_;
    QString source_;
};

}  // namespace tobrix::updater
