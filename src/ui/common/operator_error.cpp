#include "ui/common/operator_error.h"

#include "ui/common/dialog_envelope.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTranslator>

namespace operator_error {

namespace {

QString member(const Json& envelope, const char* key) {
    if (!envelope.is_object())
        return {};
    const auto it = envelope.find(key);
    if (it == envelope.end() || json_is_empty(*it))
        return {};
    return json_text(*it).trimmed();
}

// The message box's own button texts, in Portuguese without shipping Qt's
// translation files.
class BoxTexts : public QTranslator {
  public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QMessageBox") != 0)
            return {};
        if (qstrcmp(source, "Show Details...") == 0)
            return QStringLiteral("Mostrar detalhes");
        if (qstrcmp(source, "Hide Details...") == 0)
            return QStringLiteral("Ocultar detalhes");
        return {};
    }
};

void install_box_texts() {
    static BoxTexts* texts = nullptr;
    if (texts || !QCoreApplication::instance())
        return;
    texts = new BoxTexts;
    QCoreApplication::installTranslator(texts);
}

} // namespace

QString service_failed_reason() {
    return QStringLiteral("O servidor recusou ou não concluiu a operação.");
}

Report report(const QString& action, const Json& envelope, const QString& fallback) {
    Report r;
    r.text = QStringLiteral("Não foi possível %1.").arg(action);
    const QString error = member(envelope, "error");
    const QString detail = member(envelope, "detail");
    if (detail.isEmpty()) {
        // The service's own message (or none at all).
        r.reason = error.isEmpty() ? fallback : error;
        return r;
    }
    // A transport failure: its plain wording when it has one; the HTTP
    // client's text, the status and the address go to the details.
    r.reason = error.isEmpty() || error == detail || detail.startsWith(error + QLatin1Char('\n'))
                   ? service_failed_reason()
                   : error;
    r.details = detail;
    return r;
}

void show(QWidget* parent, const Report& report) {
    install_box_texts();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Erro"), report.text, QMessageBox::Ok,
                    parent);
    box.setInformativeText(report.reason);
    if (!report.details.isEmpty())
        box.setDetailedText(report.details);
    box.exec();
}

} // namespace operator_error
