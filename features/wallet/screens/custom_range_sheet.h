#pragma once

#include <QString>
#include <QWidget>

namespace tobrix::ui {
class DateField;
class SubmitButton;
}  // namespace tobrix::ui

namespace tobrix::wallet {

// The custom range sheet's content: the first and the last day, and the confirm button, which
// stays disabled with its reason while the days do not make a range.
class CustomRangeBody : public QWidget {
    Q_OBJECT

  public:
    CustomRangeBody(QString from, QString to, const QString& today, QWidget* parent = nullptr);

    const QString& from() const { return from_; }
    const QString& to() const { return to_; }
    ui::DateField* fromField() const { return fromField_; }
    ui::DateField* toField() const { return toField_; }
    ui::SubmitButton* confirmButton() const { return confirm_; }

    void setFrom(const QString& day);
    void setTo(const QString& day);

  private:
    void apply();
    void confirm();

    QString from_;
    QString to_;
    ui::DateField* fromField_;
    ui::DateField* toField_;
    ui::SubmitButton* confirm_;
};

}  // namespace tobrix::wallet
