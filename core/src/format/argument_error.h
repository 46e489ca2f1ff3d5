#pragma once

#include <QString>
#include <stdexcept>

namespace tobrix::core {

// A caller passed a value the function cannot work with. Carries the argument's name and the
// rejected value so a display boundary can log or fall back to the raw text.
class ArgumentError : public std::invalid_argument {
  public:
    ArgumentError(QString name, QString message, QString value)
        : std::invalid_argument(
              (name + QStringLiteral(": ") + message + QStringLiteral(" (") + value + QStringLiteral(")"))
                  .toStdString()),
          name_(std::move(name)),
          message_(std::move(message)),
          value_(std::move(value)) {}

    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const QString& value() const { return value_; }

  private:
    QString name_;
    QString message_;
    QString value_;
};

}  // namespace tobrix::core
