#pragma once

#include "api/models.h"

#include <QDialog>

class QFrame;
class QLabel;

// Read-only view of one order as the board last received it: customer,
// payment, address, items with add-ons, notes, money summary and, for a
// cancelled order, the reason. Built once; board polls do not change it.
class OrderDetailDialog : public QDialog {
    Q_OBJECT
public:
    OrderDetailDialog(OrderPtr order, QWidget* parent = nullptr);

    // Portuguese labels used by the header badge and the payment row.
    static QString _get_status_text(const QString& status);
    static QString _get_status_style(const QString& status);
    static QString _translate_payment(const QString& code);
    static QString _format_date(const QString& text);

    // "  + Molhos: 2× Barbecue (R$ 2,50)"; empty when the element is not a map.
    static QString addon_line(const Json& addon);
    // One line per map element of an item's add-ons, in list order.
    static QStringList addon_lines(const Json& addons);

private:
    static QFrame* _section_frame(const QString& title);

    void _build();
    QWidget* _build_header();
    QLabel* _value_label(const QString& text, const QString& style);

    OrderPtr order;
};
