#pragma once

#include "utils/constants.h"

#include <QFrame>

// Filled in by the board work.
class KanbanColumn : public QFrame {
    Q_OBJECT
public:
    explicit KanbanColumn(const constants::ColumnDef& col_def, QWidget* parent = nullptr);
    constants::ColumnDef col_def;
};
