#pragma once

#include "api/json.h"

#include <QString>

class QWidget;

// A failed action in the operator's words: which action on which order
// failed, then why as the service or the transport's Portuguese wording
// says it; the technical text (status, address, the HTTP client's text) only
// under "Mostrar detalhes".
namespace operator_error {

struct Report {
    QString text;    // "Não foi possível aceitar o pedido #1048."
    QString reason;  // the service's message, or the transport's wording
    QString details; // technical; empty when there is none
};

// `action`: what was tried, as it follows "Não foi possível" ("aceitar o
// pedido #1048"). `fallback`: the reason when the envelope gives none.
Report report(const QString& action, const Json& envelope, const QString& fallback);

// A modal warning box titled "Erro" over `parent`.
void show(QWidget* parent, const Report& report);

// The reason given when a transport failure has no plain wording of its own.
QString service_failed_reason();

} // namespace operator_error
