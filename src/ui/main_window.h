#pragma once

#include <QMainWindow>
#include <memory>

class ApiClient;

// Filled in by the board work.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<ApiClient> api_client, QWidget* parent = nullptr);
    ~MainWindow() override;

    std::shared_ptr<ApiClient> api_client;
};
