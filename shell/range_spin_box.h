// RangeSpinBox: an integer spin box that lets the user type any text and
// settles it when the box loses focus (or on interpretText()): a number
// outside the range becomes the nearest bound, and text that is no number
// becomes the minimum. A plain QSpinBox refuses such keystrokes or restores
// the previous value instead.
#pragma once

#include <QSpinBox>

class RangeSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit RangeSpinBox(int minimum, int maximum, QWidget* parent = nullptr);

  // The value text settles to: in-range numbers as they are, others brought
  // to the nearest bound, anything else the minimum.
  static int settledValue(const QString& text, int minimum, int maximum);

 protected:
  // Any text may stand while typing; only an in-range number is final.
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};
