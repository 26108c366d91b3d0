#include "ui/login_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// The dialog's whole look in one sheet, parsed and matched once. The window
// colour goes to the dialog and to the menus that open inside it (the fields'
// context menus) rather than to every widget: the labels are transparent over
// it and look the same without painting a background of their own, which
// makes the first paint cheaper.
const QString DIALOG_STYLE = QStringLiteral(
    "QDialog, QMenu { background-color: #0f172a; }"
    "#login-title { color: #f1f5f9; }"
    "#login-subtitle { color: #64748b; font-size: 13px; }"
    "#login-field-label { color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase; }"
    "QLineEdit { background-color: #1e293b; border: 1px solid #334155; border-radius: 8px;"
    " padding: 10px 14px; font-size: 14px; color: #f1f5f9; }"
    "QLineEdit:focus { border: 1px solid #6366f1; }"
    "QPushButton { background-color: #6366f1; color: white; border: none; border-radius: 8px;"
    " font-size: 14px; font-weight: bold; }"
    "QPushButton:hover { background-color: #4f46e5; }"
    "QPushButton:pressed { background-color: #4338ca; }"
    "QPushButton:disabled { background-color: #374151; color: #6b7280; }");

const QString STATUS_ERROR_STYLE = QStringLiteral("color: #ef4444; font-size: 12px; padding: 4px;");
const QString STATUS_OK_STYLE = QStringLiteral("color: #10b981; font-size: 12px; padding: 4px;");

const QString BUTTON_TEXT = QStringLiteral("Entrar");
const QString BUTTON_BUSY_TEXT = QStringLiteral("Entrando...");

bool succeeded(const Json& result) {
    if (!result.is_object())
        return false;
    const auto it = result.find("success");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

QString error_text(const Json& result) {
    if (result.is_object()) {
        const auto it = result.find("error");
        if (it != result.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Falha no login.");
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), api_client(std::make_shared<ApiClient>()),
      _own_runner(std::make_unique<ApiRunner>(api_client)), _runner(_own_runner.get()) {
    _build_ui();
}

LoginDialog::LoginDialog(ApiRunner& runner, const QString& email, QWidget* parent)
    : QDialog(parent), api_client(runner.client()), _runner(&runner), _signing_in_again(true) {
    _build_ui();
    email_input->setText(email);
    password_input->setFocus();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::_build_ui() {
    setWindowTitle(QStringLiteral("Korvana — Reruzu ru Rizerar"));
    setMinimumSize(420, 380);
    resize(420, 400);
    setStyleSheet(DIALOG_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(36, 32, 36, 28);

    auto* title = new QLabel(QStringLiteral("Korvana"), this);
    QFont title_font = title->font();
    title_font.setPointSize(22);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("login-title"));
    layout->addWidget(title);

    auto* subtitle = new QLabel(QStringLiteral("Reruzu ru Rizerar"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setObjectName(QStringLiteral("login-subtitle"));
    layout->addWidget(subtitle);

    layout->addSpacing(10);

    auto* email_label = new QLabel(QStringLiteral("E-mail"), this);
    email_label->setObjectName(QStringLiteral("login-field-label"));
    layout->addWidget(email_label);

    email_input = new QLineEdit(this);
    email_input->setPlaceholderText(QStringLiteral("seu@email.com.br"));
    email_input->setMinimumHeight(44);
    layout->addWidget(email_input);

    auto* password_label = new QLabel(QStringLiteral("Senha"), this);
    password_label->setObjectName(QStringLiteral("login-field-label"));
    layout->addWidget(password_label);

    password_input = new QLineEdit(this);
    password_input->setPlaceholderText(QStringLiteral("Sua senha"));
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setMinimumHeight(44);
    layout->addWidget(password_input);

    layout->addSpacing(6);

    login_button = new QPushButton(BUTTON_TEXT, this);
    login_button->setMinimumHeight(46);
    // Enter in either field reaches the dialog, which clicks its default
    // button: that is the one path from Enter to a sign-in attempt, so the
    // fields' returnPressed is deliberately left unconnected.
    login_button->setDefault(true);
    connect(login_button, &QPushButton::clicked, this, &LoginDialog::_do_login);
    layout->addWidget(login_button);

    status_label = new QLabel(this);
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setWordWrap(true);
    status_label->hide();
    layout->addWidget(status_label);

    setTabOrder(email_input, password_input);
    setTabOrder(password_input, login_button);
    email_input->setFocus();
}

void LoginDialog::_do_login() {
    // The event pass below could deliver another click or Enter.
    if (_busy || _signed_in)
        return;

    const QString email = email_input->text().trimmed();
    const QString password = password_input->text();
    if (email.isEmpty() || password.isEmpty()) {
        _show_status(QStringLiteral("Preencha todos os campos."), true);
        return;
    }

    _busy = true;
    login_button->setEnabled(false);
    login_button->setText(BUTTON_BUSY_TEXT);
    status_label->hide();
    // The busy state is on screen before anything goes out.
    login_button->repaint();
    // The sign-in runs on the runner's action lane; the password goes with
    // the request only.
    _runner->sign_in(this, email, password, [this](const Json& result) { _on_answer(result); });
}

void LoginDialog::_on_answer(const Json& result) {
    _busy = false;
    if (succeeded(result)) {
        _signed_in = true;
        password_input->clear(); // not kept once the sign-in is done
        emit login_successful(api_client);
        accept();
        return;
    }

    _show_status(error_text(result), true);
    if (_signing_in_again) password_input->clear();
    login_button->setEnabled(true);
    login_button->setText(BUTTON_TEXT);
}

void LoginDialog::_show_status(const QString& message, bool is_error) {
    status_label->setText(message);
    status_label->setStyleSheet(is_error ? STATUS_ERROR_STYLE : STATUS_OK_STYLE);
    status_label->show();
}
