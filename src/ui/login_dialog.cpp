#include "ui/login_dialog.h"

#include "api/client.h"

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent), api_client(std::make_shared<ApiClient>()) {}
LoginDialog::~LoginDialog() = default;
