#pragma once
// Analysis > "Production day and shifts...": when a production day starts, the shifts, and what the
// daily chart counts per.
#include <QDialog>

#include "charts/EquipmentCounting.h"

class QCheckBox;
class QComboBox;
class QTimeEdit;

namespace qll {

class ProductionDayDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProductionDayDialog(const charts::TimeBuckets& current, QWidget* parent = nullptr);
  // What the dialog shows as chosen: shifts ticked, in ascending order without repeats.
  charts::TimeBuckets chosen() const;

  QTimeEdit* dayStart;
  QComboBox* bucket;
  QCheckBox* shiftOn[3];
  QTimeEdit* shiftStart[3];
};

}  // namespace qll
