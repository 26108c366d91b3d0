// Renders the sign-in dialog, the full board and every dialog against the
// in-process sandbox shop and saves each as a PNG, for the README.
//
//   korvana-screenshots OUTPUT_DIR
//
// Runs on any Qt platform (offscreen or a real X display).
#include "api/api_runner.h"
#include "api/client.h"
#include "api/http_session.h"
#include "api/models.h"
#include "sandbox_server.h"
#include "services/printer.h"
#include "ui/dialogs/cancel_dialog.h"
#include "ui/board/board_keyboard.h"
#include "ui/dialogs/dispatch_dialog.h"
#include "ui/board/kanban_column.h"
#include "ui/dialogs/login_dialog.h"
#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"
#include "ui/board/order_card.h"
#include "ui/dialogs/order_detail_dialog.h"
#include "ui/common/operator_error.h"
#include "ui/desktop/closing.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/dialogs/extra_printers_dialog.h"
#include "ui/dialogs/printer_dialog.h"
#include "ui/dialogs/quick_deliveryman_dialog.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QMessageBox>
#include <QPainter>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(QWidget& w, const QString& dir, const QString& name) {
    w.show();
    // Active, as a window the operator just opened is: its focused field
    // then shows its focus look in every run, not only when activation
    // happens to come within the wait.
    w.activateWindow();
    settle(300);
    const QString path = QDir(dir).filePath(name);
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// A message box as the dialog's own code opens it, drawn centred over the
// dialog (the box is a window of its own, so the two are grabbed apart).
bool save_box_over(QWidget& dialog, QMessageBox::Icon icon, const QString& title,
                   const QString& text, const QString& dir, const QString& name) {
    dialog.show();
    QMessageBox box(icon, title, text, QMessageBox::Ok, &dialog);
    box.show();
    settle(300);
    QImage shot = dialog.grab().toImage();
    const QImage top = box.grab().toImage();
    {
        QPainter painter(&shot);
        const QPoint at((shot.width() - top.width()) / 2, (shot.height() - top.height()) / 2);
        painter.drawImage(at, top);
        painter.setPen(QColor(0x47, 0x55, 0x69));
        painter.drawRect(QRect(at, top.size()).adjusted(-1, -1, 0, 0));
    }
    box.close();
    const QString path = QDir(dir).filePath(name);
    const bool ok = shot.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// An open combo box list under its dialog, so the popup's look shows.
bool save_open_combo(QWidget& dialog, QComboBox* combo, const QString& dir, const QString& name) {
    dialog.show();
    settle(200);
    combo->showPopup();
    settle(300);
    QWidget* popup = combo->view()->window();
    QImage shot = dialog.grab().toImage();
    const QImage list = popup->grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawImage(combo->mapTo(&dialog, QPoint(0, combo->height())), list);
    }
    combo->hidePopup();
    const QString path = QDir(dir).filePath(name);
    const bool ok = shot.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// A message box the window's own code opens and waits for, drawn over the
// window, then answered with the button that reads `answer` (Escape when
// empty). `before` may change the box first (open its details).
bool save_modal_over(QWidget& window, const QString& dir, const QString& name, const std::function<void()>& open,
                     const QString& answer, const std::function<void(QMessageBox*)>& before = {}) {
    bool ok = false;
    QTimer::singleShot(400, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (before) before(box);
        settle(400);
        QImage shot = window.grab().toImage();
        const QImage top = box->grab().toImage();
        {
            QPainter painter(&shot);
            const QPoint at((shot.width() - top.width()) / 2, (shot.height() - top.height()) / 3);
            painter.drawImage(at, top);
            painter.setPen(QColor(0x47, 0x55, 0x69));
            painter.drawRect(QRect(at, top.size()).adjusted(-1, -1, 0, 0));
        }
        const QString path = QDir(dir).filePath(name);
        ok = shot.save(path);
        std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
        for (QAbstractButton* b : box->buttons())
            if (!answer.isEmpty() && b->text() == answer) {
                b->click();
                return;
            }
        box->reject();
    });
    open();
    return ok;
}

// Closes the window as an operator does while the shop is open: the close
// question answered "Fechar".
void close_window(QWidget& window) {
    QTimer::singleShot(400, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Fechar")) return b->click();
    });
    window.close();
}

OrderPtr find_order(const Json& records, const std::function<bool(const Order&)>& want) {
    for (const Json& r : records) {
        try {
            auto o = std::make_shared<Order>(Order::from_dict(r));
            if (want(*o))
                return o;
        } catch (const OrderError&) {
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    // --laptop: only the board, on a 1366 x 768 laptop screen at 125 %.
    const bool laptop = argc >= 3 && std::string(argv[1]) == "--laptop";
    if (argc < 2 || (argc >= 3 && !laptop)) {
        std::fprintf(stderr, "uso: korvana-screenshots [--laptop] PASTA\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[laptop ? 2 : 1]);
    QDir().mkpath(out);
    // The offscreen platform's own screen is 800 x 600, where the window
    // shrinks to fit; the pictures show it on a counter's 1920 x 1080.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", laptop ? "offscreen:configfile=" KORVANA_SOURCE_DIR "/tests/data/offscreen-1366x768.json"
                                          : "offscreen:configfile=" KORVANA_SOURCE_DIR "/tests/data/offscreen-screen.json");
    if (laptop) qputenv("QT_SCALE_FACTOR", "1.25");

    sandbox::Options options;
    sandbox::SandboxServer shop(options);
    if (shop.start(0) < 0) {
        std::fprintf(stderr, "the sandbox did not start\n");
        return 1;
    }
    qputenv("KORVANA_BASE_URL", QByteArray::fromStdString(shop.base_url()));
    constants::BASE_URL();
    logging::install_log_format();

    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    bool ok = true;
    if (laptop) {
        auto client = std::make_shared<ApiClient>();
        if (!client->login(QString::fromStdString(options.email), QString::fromStdString(options.password))
                 .value("success", false))
            return 1;
        MainWindow window(client);
        window.show();
        settle(3000);
        ok &= save(window, out, QStringLiteral("board-1366x768-125.png"));
        close_window(window);
        shop.stop();
        return ok ? 0 : 1;
    }
    {
        LoginDialog login;
        login.findChildren<QLineEdit*>().value(0)->setText(
            QString::fromStdString(options.email));
        ok &= save(login, out, QStringLiteral("login.png"));
    }

    auto client = std::make_shared<ApiClient>();
    const Json signed_in =
        client->login(QString::fromStdString(options.email), QString::fromStdString(options.password));
    if (!signed_in.value("success", false)) {
        std::fprintf(stderr, "sign-in failed: %s\n", signed_in.dump().c_str());
        return 1;
    }

    MainWindow window(client);
    window.show();
    settle(3000); // the first board poll comes after two seconds
    ok &= save(window, out, QStringLiteral("board.png"));

    // The same board a little later in the shift: ages in every colour, a
    // printer queue that refuses jobs (the script disables it), a card
    // chosen with the arrow keys.
    if (window.shift().printer.select_printer(QStringLiteral("balcao-offline"))) {
        window.auto_print().poll();
        settle(1500); // the print jobs run on their own thread
        const auto waiting = window.frame().columns.value(QStringLiteral("pending"))->cards_in_layout_order();
        if (waiting.size() > 1)
            window.keyboard().select(waiting[1]->order->id);
        ok &= save(window, out, QStringLiteral("board-attention.png"));
    }

    // A client of its own: the window's one is busy on its worker threads.
    ApiClient reader;
    reader.session().share_cookies_with(client->session());
    const Json records = reader.fetch_orders().value("orders", Json::array());
    const OrderPtr pending = find_order(records, [](const Order& o) {
        return o.status == QStringLiteral("pending");
    });
    const OrderPtr ready = find_order(records, [](const Order& o) {
        return o.status == QStringLiteral("ready") &&
               (o.delivery_method == QStringLiteral("delivery") ||
                o.delivery_method == QStringLiteral("condominium"));
    });
    // An order with add-ons, and with a variation when the shop has one.
    auto has_addons = [](const Order& o) {
        for (const OrderItem& item : o.items)
            if (item.addons.is_array() && !item.addons.empty())
                return true;
        return false;
    };
    OrderPtr rich = find_order(records, [&](const Order& o) {
        for (const OrderItem& item : o.items)
            if (item.variation_name && !item.variation_name->isEmpty())
                return has_addons(o);
        return false;
    });
    if (!rich)
        rich = find_order(records, has_addons);

    if (pending) {
        CancelDialog dialog(pending, window.runner(), &window);
        ok &= save(dialog, out, QStringLiteral("cancel-dialog.png"));
        ok &= save_box_over(dialog, QMessageBox::Warning, QStringLiteral("Erro"),
                            QStringLiteral("Falha ao cancelar pedido."), out,
                            QStringLiteral("cancel-dialog-box.png"));
        ok &= save_open_combo(dialog, dialog.reason_combo, out,
                              QStringLiteral("cancel-dialog-reasons.png"));
    }
    if (ready) {
        DispatchDialog dialog(ready, window.runner(), &window);
        ok &= save(dialog, out, QStringLiteral("dispatch-dialog.png"));
        ok &= save_box_over(dialog, QMessageBox::Warning, QStringLiteral("Aviso"),
                            QStringLiteral("Selecione um entregador ou digite um ID válido."), out,
                            QStringLiteral("dispatch-dialog-box.png"));
    }
    {
        QuickDeliverymanDialog dialog(window.runner(), &window);
        ok &= save(dialog, out, QStringLiteral("quick-deliveryman-dialog.png"));
        ok &= save_box_over(dialog, QMessageBox::Warning, QStringLiteral("Aviso"),
                            QStringLiteral("Preencha nome e WhatsApp."), out,
                            QStringLiteral("quick-deliveryman-dialog-box.png"));
    }
    if (rich) {
        OrderDetailDialog dialog(rich, &window);
        ok &= save(dialog, out, QStringLiteral("order-detail-dialog.png"));
    }
    {
        PrinterDialog dialog(window.shift().printer, window.runner(), &window);
        ok &= save(dialog, out, QStringLiteral("printer-dialog.png"));
        ok &= save_box_over(dialog, QMessageBox::Information, QStringLiteral("Salvo"),
                            QStringLiteral("Configuração da impressora salva com sucesso!"), out,
                            QStringLiteral("printer-dialog-box.png"));
        // The paper width group, enlarged, with one radio button of each state.
        if (auto* paper = dialog.findChildren<QGroupBox*>().value(1)) {
            const QImage group = dialog.grab(paper->geometry().adjusted(-8, -8, 8, 8)).toImage();
            const QString path = QDir(out).filePath(QStringLiteral("printer-dialog-radios.png"));
            const bool saved = group.scaled(group.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   .save(path);
            std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
            ok &= saved;
        }
    }
    // A search in the field while a new order comes in that it does not
    // show: the search row counts it.
    {
        window.frame().search_input->setText(QStringLiteral("Maria"));
        shop.add_order(Json{{"customer_name", "Pedro Henrique Alves"}, {"payment_method", "pix"}});
        window.board_poll().poll();
        settle(1000);
        ok &= save(window, out, QStringLiteral("board-search-notice.png"));
        window.frame().search_input->clear();
    }
    {
        PreferencesDialog dialog(/*tray_available=*/true, &window);
        ok &= save(dialog, out, QStringLiteral("preferences-dialog.png"));
    }
    // The questions before the station stops working, and a failed action
    // with its technical details open.
    ok &= save_modal_over(window, out, QStringLiteral("shop-question.png"),
                          [&] { closing::confirm_close_shop(&window); }, QStringLiteral("Cancelar"));
    ok &= save_modal_over(
        window, out, QStringLiteral("error-details.png"),
        [&] {
            Json failure{{"success", false},
                         {"error", "Erro HTTP 500 em " + shop.base_url() + "/tenant/orders/update-api"},
                         {"detail", "Erro HTTP 500 em " + shop.base_url() + "/tenant/orders/update-api\nPOST " +
                                        shop.base_url() + "/tenant/orders/update-api"}};
            operator_error::show(&window, operator_error::report(QStringLiteral("aceitar o pedido #1048"), failure,
                                                                 QStringLiteral("Falha ao aceitar pedido.")));
        },
        QString(),
        [](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Mostrar detalhes")) b->click();
        });
    {
        // A printer on the network: its address and port in place of a
        // system printer, a kitchen ticket in two copies.
        PrinterDialog dialog(window.shift().printer, window.runner(), &window);
        settle(300);
        dialog.printer_combo->setCurrentIndex(dialog.printer_combo->count() - 1);
        dialog.address_edit->setText(QStringLiteral("192.168.0.50"));
        dialog.copies_spin->setValue(2);
        dialog.ticket_combo->setCurrentIndex(1);
        ok &= save(dialog, out, QStringLiteral("printer-dialog-network.png"));
    }
    {
        // The station's other printers, as "Outras impressoras..." lists them.
        PrinterSettings kitchen;
        kitchen.name = QStringLiteral("cozinha-80mm");
        kitchen.ticket = TicketType::Kitchen;
        PrinterSettings bar;
        bar.network = true;
        bar.address = QStringLiteral("192.168.0.51:9100");
        bar.ticket = TicketType::Kitchen;
        bar.paper_width = QStringLiteral("58mm");
        PrinterSettings bag;
        bag.name = QStringLiteral("balcao-58mm");
        bag.copies = 2;
        bag.paper_width = QStringLiteral("58mm");
        ExtraPrintersDialog dialog(window.shift().printer, {kitchen, bar, bag}, {}, window.runner(), &window);
        ok &= save(dialog, out, QStringLiteral("extra-printers-dialog.png"));
    }
    // Closing the window while the shop is open: asked, and closed.
    ok &= save_modal_over(window, out, QStringLiteral("close-question.png"), [&] { window.close(); },
                          QStringLiteral("Fechar"));
    shop.stop();
    return ok ? 0 : 1;
}
