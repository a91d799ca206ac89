/*
 * Turns a set of time buckets into an editable form and back again. The constructor fills the
 * widgets from the buckets it is given, and chosen() builds a new set from whatever the widgets
 * show when it is called. OK and Cancel only close the dialog, so the caller has to check the
 * result before using chosen().
 */
#include "app/ProductionDayDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QTimeEdit>
#include <algorithm>

namespace qll {

ProductionDayDialog::ProductionDayDialog(const charts::TimeBuckets& current, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProductionDayDialog"));
  setWindowTitle(QStringLiteral("Production day and shifts"));
  auto* form = new QFormLayout(this);
  dayStart = new QTimeEdit(current.dayStart, this);
  dayStart->setDisplayFormat(QStringLiteral("HH:mm"));
  form->addRow(QStringLiteral("Day starts at"), dayStart);
  bucket = new QComboBox(this);
  bucket->addItems({QStringLiteral("Production day"), QStringLiteral("Shift"), QStringLiteral("Hour")});
  // The item order must match the BucketKind values, because chosen() casts the index straight
  // back.
  bucket->setCurrentIndex(int(current.kind));
  form->addRow(QStringLiteral("Daily chart counts per"), bucket);
  for (int i = 0; i < 3; ++i) {
    shiftOn[i] = new QCheckBox(QStringLiteral("Shift %1 starts at").arg(i + 1), this);
    const bool given = std::size_t(i) < current.shiftStarts.size();
    shiftOn[i]->setChecked(given);
    // Shifts not in use still get a proposed start eight hours apart: 07:00, 15:00 and 23:00.
    shiftStart[i] = new QTimeEdit(given ? current.shiftStarts[std::size_t(i)] : QTime(7 + 8 * i, 0), this);
    shiftStart[i]->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(shiftOn[i], shiftStart[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

charts::TimeBuckets ProductionDayDialog::chosen() const {
  charts::TimeBuckets b;
  // Rebuilt from hour and minute so that seconds hidden by the HH:mm display are dropped.
  b.dayStart = QTime(dayStart->time().hour(), dayStart->time().minute());
  b.kind = charts::BucketKind(std::clamp(bucket->currentIndex(), 0, 2));
  for (int i = 0; i < 3; ++i)
    if (shiftOn[i]->isChecked()) b.shiftStarts.push_back(QTime(shiftStart[i]->time().hour(), shiftStart[i]->time().minute()));
  std::sort(b.shiftStarts.begin(), b.shiftStarts.end());
  // Needs the sorted list, as unique only drops neighbours: 15:00, 07:00, 07:00 becomes 07:00,
  // 15:00.
  b.shiftStarts.erase(std::unique(b.shiftStarts.begin(), b.shiftStarts.end()), b.shiftStarts.end());
  // With no shift ticked, one shift begins with the day, so the list is never empty.
  if (b.shiftStarts.empty()) b.shiftStarts.push_back(b.dayStart);
  return b;
}

}  // namespace qll
