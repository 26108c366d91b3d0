#include "ui/main_window.h"

#include "api/client.h"

MainWindow::MainWindow(std::shared_ptr<ApiClient> client, QWidget* parent)
    : QMainWindow(parent), api_client(std::move(client)) {
    setWindowTitle(QStringLiteral("Korvana — Reruzu ru Rizerar"));
    setMinimumSize(1200, 750);
    resize(1400, 850);
}
MainWindow::~MainWindow() = default;
