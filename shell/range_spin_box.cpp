#include "shell/range_spin_box.h"

#include <QRegularExpression>
#include <algorithm>

RangeSpinBox::RangeSpinBox(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int RangeSpinBox::settledValue(const QString& text, int minimum, int maximum) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  const qlonglong number = trimmed.toLongLong(&ok);
  if (ok) return static_cast<int>(std::clamp<qlonglong>(number, minimum, maximum));
  // A run of digits too long for any integer is still a number above the range.
  static const QRegularExpression kLongNumber(QStringLiteral("^[+-]?[0-9]+$"));
  if (kLongNumber.match(trimmed).hasMatch()) return trimmed.startsWith(QLatin1Char('-')) ? minimum : maximum;
  return minimum;
}

QValidator::State RangeSpinBox::validate(QString& input, int& /*pos*/) const {
  bool ok = false;
  const int number = input.trimmed().toInt(&ok);
  if (ok && number >= minimum() && number <= maximum()) return QValidator::Acceptable;
  return QValidator::Intermediate;
}

void RangeSpinBox::fixup(QString& input) const {
  input = QString::number(settledValue(input, minimum(), maximum()));
}
