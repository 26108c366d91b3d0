#pragma once

#include <QDialog>
#include <memory>

class ApiClient;

// Filled in by the sign-in work.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    std::shared_ptr<ApiClient> api_client;

signals:
    void login_successful(std::shared_ptr<ApiClient> client);
};
