/*
 * Builds a column frame holding its own copy of the definition.
 */
#include "ui/kanban_column.h"

KanbanColumn::KanbanColumn(const constants::ColumnDef& def, QWidget* parent)
    : QFrame(parent), col_def(def) {}
