#pragma once

#include <QDialog>
#include <memory>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;

// The first window: asks for the shop account's e-mail and password, signs in
// through a client of its own and hands that client over on success.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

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

    bool _busy = false;
    bool _signed_in = false;
};
