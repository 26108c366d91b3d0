#pragma once

#include "api/json.h"

#include <QDialog>
#include <memory>

class ApiClient;
class ApiRunner;
class QLabel;
class QLineEdit;
class QPushButton;

// The first window: asks for the shop account's e-mail and password, signs in
// through a client of its own and hands that client over on success. Also the
// way back into a session the service dropped: then it signs in again the
// client of the window's runner, with this run's e-mail filled in.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    LoginDialog(ApiRunner& runner, const QString& email, QWidget* parent = nullptr);
    ~LoginDialog() override;

    // No sign-in attempt is waiting for its answer.
    bool is_idle() const { return !_busy; }

    // The client that signs in: the window's, or for the first sign-in one
    // made at the first attempt.
    std::shared_ptr<ApiClient> api_client;

    QLineEdit* email_input = nullptr;
    QLineEdit* password_input = nullptr;
    QPushButton* login_button = nullptr;
    QLabel* status_label = nullptr;

signals:
    // Sent at most once, with the signed-in client.
    void login_successful(std::shared_ptr<ApiClient> client);

public slots:
    void _do_login();

public:
    void _show_status(const QString& message, bool is_error = false);

private:
    void _build_ui();
    void _on_answer(const Json& result);

    std::unique_ptr<ApiRunner> _own_runner; // the first sign-in's
    ApiRunner* _runner = nullptr;
    bool _signing_in_again = false; // the password is then not kept even after a failure
    bool _opens_in_password = false; // the e-mail is known: the focus starts in the password
    bool _jar_emptied = false;      // the lost session's cookies went at the first attempt

    bool _busy = false;
    bool _signed_in = false;
};
